// The GDB stub served in-process on a loopback socket, driven packet by packet while the
// test's loop runs emulation slices as a host does.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/watch.h"
#include "debugger/gdb_packet.h"
#include "debugger/gdb_server.h"
#include "tests/test_util.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Addresses in roms/tests/gdb_target.s.
constexpr uint32_t ROM_MAIN_LOOP = 0x08000018;
constexpr uint32_t ROM_ARM_STORE = 0x08000028;
constexpr uint32_t ROM_THUMB_DOUBLE = 0x08000038;
constexpr uint32_t ROM_INPUT = 0x03000100;
constexpr uint32_t IWRAM = 0x03000000;
constexpr uint32_t ARM_UNDEFINED = 0xE7F000F0;
constexpr uint32_t ARM_MOV_R1_15 = 0xE3A01015;      // MOV r1, #0x15: a mode that does not exist
constexpr uint32_t ARM_MSR_CPSR_FC_R1 = 0xE129F001; // MSR CPSR_fc, r1

// Turns of the test's loop before a reply counts as missing (each waits at most 1 ms).
constexpr int MAX_TURNS = 5000;

std::string clientDecode(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '*' && i + 1 < body.size()) {
      out.append(size_t(body[++i] - 29), out.back());
    } else if (body[i] == '}' && i + 1 < body.size()) {
      out.push_back(char(body[++i] ^ 0x20));
    } else {
      out.push_back(body[i]);
    }
  }
  return out;
}

class GdbServer : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    auto program = readBinary(romPath("tests/gdb_target.bin"));
    ASSERT_FALSE(program.empty());
    memLoadCartridge(program.data(), program.size());
    g_emuStopReason = EMU_IDLE;
    std::string error;
    ASSERT_TRUE(gdbServerOpen("127.0.0.1", 0, &error)) << error;
    ASSERT_NE(gdbServerPort(), 0);
    ASSERT_TRUE(gdbServerLoopbackOnly());
    client_ = connectClient();
    ASSERT_GE(client_, 0);
    for (int i = 0; i < MAX_TURNS && !gdbServerConnected(); ++i)
      turn();
    ASSERT_TRUE(gdbServerConnected());
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    gdbServerClose();
    g_thumbBreakpointsEnabled = 0;
  }

  static int connectClient() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gdbServerPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // One turn of a host's loop: the server's poll, then a slice while the machine runs.
  void turn() {
    EmuState s = g_emuState;
    bool busy = s != EMU_IDLE && s != EMU_BAD_MODE && s != EMU_HALTED;
    GdbServerEvent e = gdbServerPoll(busy ? 0 : 1);
    if (e != GDB_EVENT_NONE) lastEvent_ = e;
    if (busy) emuRunSlice();
  }

  void sendBytes(const std::string& bytes) {
    ASSERT_EQ(send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }

  // Takes what the server has sent so far into in_.
  void receive() {
    char buffer[65536];
    pollfd p{client_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      in_.append(buffer, size_t(n));
    }
  }

  // The next reply packet, run-length encoding and escapes undone; acknowledgement
  // characters before it go to acks_. "<none>" when nothing came.
  std::string reply(int turns = MAX_TURNS) {
    for (int i = 0; i < turns; ++i) {
      turn();
      receive();
      while (!in_.empty() && in_[0] != '$') {
        acks_.push_back(in_[0]);
        in_.erase(0, 1);
      }
      size_t hash = in_.find('#');
      if (hash != std::string::npos && in_.size() >= hash + 3) {
        std::string body = in_.substr(1, hash - 1);
        EXPECT_EQ(std::stoi(in_.substr(hash + 1, 2), nullptr, 16), gdbChecksum(body));
        in_.erase(0, hash + 3);
        if (!noAck_) sendBytes("+");
        return clientDecode(body);
      }
      if (closed_) break;
    }
    return "<none>";
  }

  std::string command(const std::string& payload, int turns = MAX_TURNS) {
    sendBytes(gdbFramePacket(payload, false));
    return reply(turns);
  }

  // Runs the loop for a while without expecting anything.
  void idle(int turns) {
    for (int i = 0; i < turns; ++i)
      turn();
  }

  static std::string hex32(uint32_t v) { return gdbHex32(v); }
  static std::string number(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }
  static uint32_t stopPc(const std::string& stop) {
    size_t at = stop.find(";0f:");
    if (at == std::string::npos) at = stop.find("0f:") - 1;
    uint32_t v = 0;
    gdbParseHex32(stop.substr(at + 4, 8), &v);
    return v;
  }

  int client_ = -1;
  std::string in_;
  std::string acks_;
  bool closed_ = false;
  bool noAck_ = false;
  GdbServerEvent lastEvent_ = GDB_EVENT_NONE;
};
} // namespace

TEST_F(GdbServer, HandshakeAndTargetDescription) {
  std::string supported = command("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386");
  EXPECT_NE(supported.find("PacketSize=4000"), std::string::npos);
  EXPECT_NE(supported.find("swbreak+"), std::string::npos);
  EXPECT_NE(supported.find("qXfer:features:read+"), std::string::npos);
  EXPECT_EQ(acks_, "+");

  // Read in small pieces, as a client with a small buffer would.
  std::string xml;
  for (uint32_t offset = 0;; offset += 100) {
    std::string part = command("qXfer:features:read:target.xml:" + number(offset) + ",64");
    ASSERT_FALSE(part.empty());
    ASSERT_TRUE(part[0] == 'm' || part[0] == 'l') << part;
    xml += part.substr(1);
    if (part[0] == 'l') break;
    // The pieces overlap: go on where this one ended.
    offset = uint32_t(xml.size()) - 100;
  }
  EXPECT_NE(xml.find("<architecture>arm</architecture>"), std::string::npos);
  EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
  EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"), std::string::npos);
  EXPECT_NE(xml.find("</target>"), std::string::npos);
  EXPECT_EQ(command("qXfer:features:read:target.xml:ffff,10"), "l");
  EXPECT_EQ(command("qXfer:features:read:other.xml:0,10")[0], 'E');
  EXPECT_EQ(command("qXfer:features:read:target.xml:zz")[0], 'E');

  std::string stop = command("?");
  EXPECT_EQ(stop.substr(0, 3), "T05");
  EXPECT_EQ(stopPc(stop), 0x08000000u);
  EXPECT_EQ(command("qAttached"), "1");
  EXPECT_EQ(command("Hg0"), "OK");
  EXPECT_EQ(command("Hc-1"), "OK");
  EXPECT_EQ(command("vCont?"), "vCont;c;C;s;S");
  for (const char* unknown : {"qTStatus", "vMustReplyEmpty", "Z5,3000000,4", "!", "bc", "Qbogus", ""})
    EXPECT_EQ(command(unknown), "") << unknown;
}

TEST_F(GdbServer, RegistersFollowThePcConventionOfEachState) {
  std::string g = command("g");
  ASSERT_EQ(g.size(), 17u * 8);
  EXPECT_EQ(g.substr(13 * 8, 8), hex32(0x03007F00)); // sp
  EXPECT_EQ(g.substr(15 * 8, 8), hex32(0x08000000)); // pc: the next instruction
  EXPECT_EQ(g.substr(16 * 8, 8), hex32(0x5F));       // cpsr
  EXPECT_EQ(command("p19"), hex32(0x5F));
  EXPECT_EQ(command("pf"), hex32(0x08000000));
  EXPECT_EQ(command("p10")[0], 'E'); // only r0-r15 and cpsr exist
  EXPECT_EQ(command("pzz")[0], 'E');

  EXPECT_EQ(command("P3=" + hex32(0x12345678)), "OK");
  EXPECT_EQ(g_cpuState.r[3], 0x12345678u);
  EXPECT_EQ(command("Pf=" + hex32(ROM_THUMB_DOUBLE)), "OK");
  EXPECT_EQ(g_cpuState.r[15], ROM_THUMB_DOUBLE + 4);
  // Entering Thumb state keeps the PC on the same instruction.
  EXPECT_EQ(command("P19=" + hex32(0x7F)), "OK");
  EXPECT_EQ(g_cpuState.r[15], ROM_THUMB_DOUBLE + 2);
  EXPECT_EQ(command("pf"), hex32(ROM_THUMB_DOUBLE));
  // An invalid mode is refused and changes nothing.
  EXPECT_EQ(command("P19=" + hex32(0x60))[0], 'E');
  EXPECT_EQ(g_cpuState.cpsr, 0x7Fu);
  // A new mode banks: IRQ mode has its own stack pointer.
  EXPECT_EQ(command("P19=" + hex32(0xD2)), "OK");
  EXPECT_EQ(command("pd"), hex32(0x03007FA0));

  // G writes everything; a wrong length or digit is refused.
  std::string all;
  for (uint32_t n = 0; n < 15; ++n)
    all += hex32(n * 0x11111111u);
  all += hex32(ROM_MAIN_LOOP) + hex32(0x1F);
  EXPECT_EQ(command("G" + all), "OK");
  EXPECT_EQ(g_cpuState.r[7], 0x77777777u);
  EXPECT_EQ(g_cpuState.r[15], ROM_MAIN_LOOP + 4);
  EXPECT_EQ(g_cpuState.cpsr, 0x1Fu);
  EXPECT_EQ(command("g"), all);
  EXPECT_EQ(command("G" + all.substr(8))[0], 'E');
  EXPECT_EQ(command("G" + all.substr(0, all.size() - 1) + "x")[0], 'E');
  EXPECT_EQ(command("P3")[0], 'E');
  EXPECT_EQ(command("P3=123")[0], 'E');
}

TEST_F(GdbServer, MemoryReadsAndWritesReachEveryRegionWithoutSideEffects) {
  auto rom = readBinary(romPath("tests/gdb_target.bin"));
  EXPECT_EQ(command("m8000000,8"), gdbToHex(rom.data(), 8));
  // 4 KiB in one reply; a larger request gets a shorter reply.
  EXPECT_EQ(command("m3000000,1000").size(), 0x2000u);
  EXPECT_EQ(command("m3000000,ffffffff").size(), GDB_PACKET_SIZE);
  // Addresses wrap at 4 GB.
  EXPECT_EQ(command("mffffffff,2").size(), 4u);

  EXPECT_EQ(command("M3000010,4:01020304"), "OK");
  EXPECT_EQ(memRead32(0x03000010), 0x04030201u);
  // The cartridge and BIOS take writes from the debugger, so that 'load' works.
  EXPECT_EQ(command("M8000100,2:adde"), "OK");
  EXPECT_EQ(memRead16(0x08000100), 0xDEADu);
  EXPECT_EQ(memRead16(0x0A000100), 0xDEADu);     // one buffer behind the mirrors
  std::string binary("\x23\x24\x7d\x2a\x00", 5); // '#', '$', '}', '*', NUL
  EXPECT_EQ(command("X8000200,5:" + gdbEscapeBinary(binary)), "OK");
  EXPECT_EQ(std::memcmp(memHostPtr(0x08000200), binary.data(), 5), 0);
  EXPECT_EQ(command("X8000200,0:"), "OK");
  // I/O writes are plain stores: a DMA enable does not start a transfer.
  std::memset(memHostPtr(0x02000000), 0, 16);
  EXPECT_EQ(command("M40000d4,c:" + hex32(0x03000010) + hex32(0x02000000) + "0400" + "0080"), "OK");
  EXPECT_EQ(memRead32(0x02000000), 0u);
  EXPECT_EQ(memRead16(0x040000DE), 0x8000u);
  // Palette RAM takes single bytes from the debugger.
  EXPECT_EQ(command("M5000001,1:7f"), "OK");
  EXPECT_EQ(memRead16(0x05000000), 0x7F00u);

  for (const char* bad : {"m", "m8000000", "mzz,4", "m8000000,", "m100000000,4", "M3000000,2:00",
                          "M3000000,1:0g", "M3000000,1", "X3000000,2:a", "M3000000,1:000"})
    EXPECT_EQ(command(bad)[0], 'E') << bad;
  EXPECT_EQ(memRead32(0x03000000), 0u);
}

TEST_F(GdbServer, ChecksumErrorsOversizeAndRetransmission) {
  sendBytes("$g#00");
  EXPECT_EQ(reply(50), "<none>");
  EXPECT_EQ(acks_, "-");
  acks_.clear();
  std::string first = command("pf");
  // '-' from the client asks for the same reply again.
  sendBytes("-");
  EXPECT_EQ(reply(), first);
  // An oversize packet is acknowledged and refused; the session goes on.
  EXPECT_EQ(command("M3000000,1:" + std::string(GDB_PACKET_SIZE, '0'))[0], 'E');
  EXPECT_EQ(command("X3000000,1:}")[0], 'E');
  EXPECT_EQ(command("pf"), first);

  EXPECT_EQ(command("QStartNoAckMode"), "OK");
  noAck_ = true;
  acks_.clear();
  EXPECT_EQ(command("pf"), first);
  EXPECT_EQ(acks_, "");
}

TEST_F(GdbServer, BreakpointsStopArmAndThumbCodeAndSteppingMovesOn) {
  command("qSupported:swbreak+");
  EXPECT_EQ(command("Z0," + number(ROM_THUMB_DOUBLE) + ",2"), "OK");
  EXPECT_EQ(g_thumbBreakpointsEnabled, 1u);
  EXPECT_EQ(bpRead8(ROM_THUMB_DOUBLE), BP_GDB);
  std::string stop = command("c");
  EXPECT_EQ(stop.substr(0, 12), "T05swbreak:;") << stop;
  EXPECT_EQ(stopPc(stop), ROM_THUMB_DOUBLE);
  EXPECT_TRUE(g_cpuState.cpsr & CPSR_T);

  // A step from the breakpoint runs the instruction under it.
  stop = command("s");
  EXPECT_EQ(stop.substr(0, 3), "T05");
  EXPECT_EQ(stop.find("swbreak"), std::string::npos);
  EXPECT_EQ(stopPc(stop), ROM_THUMB_DOUBLE + 2);
  EXPECT_EQ(g_emuState, EMU_IDLE);

  EXPECT_EQ(command("Z1," + number(ROM_ARM_STORE) + ",4"), "OK");
  EXPECT_EQ(command("z0," + number(ROM_THUMB_DOUBLE) + ",2"), "OK");
  EXPECT_EQ(bpRead8(ROM_THUMB_DOUBLE), 0);
  stop = command("vCont;c");
  EXPECT_EQ(stopPc(stop), ROM_ARM_STORE);
  EXPECT_EQ(g_cpuState.r[0], 11u); // 5 * 2 + 1 from the Thumb function
  EXPECT_EQ(stopPc(command("vCont;s:1;c")), ROM_ARM_STORE + 4);
  EXPECT_EQ(command("z1," + number(ROM_ARM_STORE) + ",4"), "OK");
  EXPECT_EQ(g_thumbBreakpointsEnabled, 0u);
  EXPECT_EQ(bpRead8(ROM_ARM_STORE), 0);
  // Continue and step at a given address.
  EXPECT_EQ(stopPc(command("s" + number(ROM_MAIN_LOOP))), ROM_MAIN_LOOP + 4);
  // A flood of breakpoints (sent in one go) is cut off; removing them leaves no bit behind.
  std::string flood, unflood;
  for (uint32_t i = 0; i < 1100; ++i) {
    flood += gdbFramePacket("Z0," + number(0x02000000 + 4 * i) + ",4", false);
    unflood += gdbFramePacket("z0," + number(0x02000000 + 4 * i) + ",4", false);
  }
  sendBytes(flood);
  std::string replies;
  for (int i = 0; i < 1100; ++i)
    replies += reply() + " ";
  EXPECT_NE(replies.find("OK E"), std::string::npos);
  sendBytes(unflood);
  for (int i = 0; i < 1100; ++i)
    EXPECT_EQ(reply(), "OK");
  EXPECT_EQ(g_thumbBreakpointsEnabled, 0u);
  EXPECT_EQ(bpRead8(0x02000000), 0);
  for (const char* bad : {"Z0,zz,4", "Z0,8000000", "Z0", "vCont;x", "czz", "S"})
    EXPECT_EQ(command(bad)[0], 'E') << bad;
}

TEST_F(GdbServer, TheEmulatorsOwnBreakpointsKeepTheirBitsAndStopOnlyArmCode) {
  bpWrite8(ROM_THUMB_DOUBLE, BP_USER); // never stops: Thumb code
  bpWrite8(ROM_ARM_STORE, BP_USER);
  EXPECT_EQ(command("Z0," + number(ROM_ARM_STORE) + ",4"), "OK");
  EXPECT_EQ(command("Z0," + number(ROM_MAIN_LOOP + 0x02000000) + ",4"), "OK"); // a mirror
  EXPECT_EQ(command("z0," + number(ROM_MAIN_LOOP + 0x02000000) + ",4"), "OK");
  EXPECT_EQ(bpRead8(ROM_MAIN_LOOP), 0);
  EXPECT_EQ(bpRead8(ROM_ARM_STORE), BP_USER | BP_GDB);
  std::string stop = command("c");
  EXPECT_EQ(stopPc(stop), ROM_ARM_STORE);
  EXPECT_EQ(memRead32(0x03000108), 1u); // the Thumb function ran once, past its breakpoint
  EXPECT_EQ(command("z0," + number(ROM_ARM_STORE) + ",4"), "OK");
  EXPECT_EQ(bpRead8(ROM_ARM_STORE), BP_USER);
  EXPECT_EQ(bpRead8(ROM_THUMB_DOUBLE), BP_USER);
}

TEST_F(GdbServer, InterruptAndFaultsGiveTheirSignals) {
  EXPECT_EQ(command("c", 50), "<none>"); // waits: no breakpoint
  EXPECT_TRUE(gdbServerClientWaiting());
  sendBytes("\x03");
  std::string stop = reply();
  EXPECT_EQ(stop.substr(0, 3), "T02");
  idle(5);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_GT(memRead32(0x03000108), 1u);
  EXPECT_EQ(command("?").substr(0, 3), "T02");

  // An undefined instruction, met by a run and by a step. The machine has moved past it,
  // so the PC names the instruction after it.
  EXPECT_EQ(command("M3000000,8:" + hex32(0xE1A00000) + hex32(ARM_UNDEFINED)), "OK");
  EXPECT_EQ(command("Pf=" + hex32(IWRAM)), "OK");
  EXPECT_EQ(command("P19=" + hex32(0x1F)), "OK");
  EXPECT_EQ(command("c").substr(0, 3), "T04");
  EXPECT_EQ(stopPc(command("?")), IWRAM + 8);
  EXPECT_EQ(command("Pf=" + hex32(IWRAM + 4)), "OK");
  EXPECT_EQ(command("s").substr(0, 3), "T04");

  // A switch to an invalid mode, then a branch to itself.
  EXPECT_EQ(command("M3000010,c:" + hex32(ARM_MOV_R1_15) + hex32(ARM_MSR_CPSR_FC_R1) + hex32(0xEAFFFFFE)),
            "OK");
  EXPECT_EQ(command("Pf=" + hex32(IWRAM + 0x10)), "OK");
  EXPECT_EQ(command("c").substr(0, 3), "T07");
  EXPECT_EQ(g_emuState, EMU_BAD_MODE);
}

TEST_F(GdbServer, WatchpointsStopAfterTheAccessWithTheirReason) {
  constexpr uint32_t OUTPUT = 0x03000104, COUNTER = 0x03000108;
  struct Case {
    char type;
    uint32_t address;
    const char* reason;
    uint32_t pcAfter; // the instruction after the access
  };
  // From reset: the start-up code's store of 0 into the result, the Thumb function's load
  // of its counter, then its store of the counter.
  for (const Case& c : {Case{'2', OUTPUT, "watch", 0x08000014}, Case{'3', COUNTER, "rwatch", 0x08000040},
                        Case{'4', COUNTER + 2, "awatch", 0x08000044}}) {
    SCOPED_TRACE(c.reason);
    std::string z = std::string(1, c.type) + "," + number(c.address) + ",2";
    EXPECT_EQ(command("Z" + z), "OK");
    std::string stop = command("c");
    EXPECT_EQ(stop.substr(0, 3), "T05") << stop;
    EXPECT_NE(stop.find(std::string(c.reason) + ":" + number(c.address) + ";"), std::string::npos) << stop;
    EXPECT_EQ(stopPc(stop), c.pcAfter);
    EXPECT_EQ(command("z" + z), "OK");
    EXPECT_EQ(g_watchAnySet, 0u);
  }
  // A step that makes the access reports it as well.
  EXPECT_EQ(command("Z2," + number(OUTPUT) + ",4"), "OK");
  EXPECT_EQ(command("Pf=" + hex32(ROM_ARM_STORE)), "OK");
  EXPECT_EQ(command("P19=" + hex32(0x1F)), "OK");
  EXPECT_NE(command("s").find("watch:3000104;"), std::string::npos);
  // One of the emulator's own watchpoints stops the client's run as a plain trap.
  EXPECT_EQ(command("z2," + number(OUTPUT) + ",4"), "OK");
  watchAdd(COUNTER, 4, WATCH_READ, WATCH_OWNER_USER);
  std::string stop = command("c");
  EXPECT_EQ(stop.substr(0, 3), "T05");
  EXPECT_EQ(stop.find("watch"), std::string::npos) << stop;
  // A client that leaves takes its watchpoints with it; the emulator's own stay.
  EXPECT_EQ(command("Z2," + number(OUTPUT) + ",4"), "OK");
  close(client_);
  client_ = -1;
  idle(50);
  ASSERT_EQ(watchList().size(), 1u);
  EXPECT_EQ(watchList()[0].owner, WATCH_OWNER_USER);
  watchClearAll();
}

TEST_F(GdbServer, AnInterruptWhileStoppedStopsTheNextResume) {
  // Between two steps (as in a 'next' or an 'until'): kept, and the next resume stops at
  // once with SIGINT instead of running on.
  EXPECT_EQ(command("s").substr(0, 3), "T05");
  sendBytes("\x03");
  idle(5);
  uint32_t pc = g_cpuState.r[15];
  std::string stop = command("vCont;c");
  EXPECT_EQ(stop.substr(0, 3), "T02") << stop;
  EXPECT_EQ(g_cpuState.r[15], pc);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  // Delivered once: the resume after it runs.
  EXPECT_EQ(command("c", 50), "<none>");
  sendBytes("\x03");
  EXPECT_EQ(reply().substr(0, 3), "T02");
  // Kept for a step too.
  sendBytes("\x03");
  idle(5);
  EXPECT_EQ(command("s").substr(0, 3), "T02");
  EXPECT_EQ(command("s").substr(0, 3), "T05");
}

TEST_F(GdbServer, MonitorHelpAndReset) {
  auto hex = [](const std::string& text) {
    return gdbToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  auto console = [&](const std::string& reply) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(reply[0], 'O') << reply;
    gdbFromHex(reply.substr(1), &bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_NE(console(command("qRcmd," + hex("help"))).find("reset"), std::string::npos);
  EXPECT_EQ(reply(), "OK");
  EXPECT_EQ(command("c", 50), "<none>");
  sendBytes("\x03");
  EXPECT_EQ(reply().substr(0, 3), "T02");
  EXPECT_GT(memRead32(0x03000108), 0u);
  EXPECT_NE(console(command("qRcmd," + hex("reset"))).find("reset"), std::string::npos);
  EXPECT_EQ(reply(), "OK");
  EXPECT_EQ(memRead32(0x03000108), 0u); // work RAM cleared
  EXPECT_EQ(g_cpuState.r[15], 0x08000004u);
  EXPECT_NE(console(command("qRcmd," + hex("bogus"))).find("monitor help"), std::string::npos);
  EXPECT_EQ(reply(), "OK");
  EXPECT_EQ(command("qRcmd,zz")[0], 'E');
}

TEST_F(GdbServer, HostStopReachesTheClientAsAnInterrupt) {
  EXPECT_EQ(command("c", 50), "<none>");
  emuStop(); // the desktop's Stop command
  EXPECT_EQ(reply().substr(0, 3), "T02");
  // A step the host makes while the client waits is a trap.
  EXPECT_EQ(command("c", 50), "<none>");
  emuStepInto(1);
  EXPECT_EQ(reply().substr(0, 3), "T05");
}

TEST_F(GdbServer, ADisconnectMidRunStopsTheMachineAndTheNextClientIsServed) {
  EXPECT_EQ(command("Z0,8000100,4"), "OK");
  EXPECT_EQ(command("c", 50), "<none>");
  // A second client waits, unanswered, while one is served: it is neither refused nor
  // mixed into the first one's session.
  int second = connectClient();
  ASSERT_GE(second, 0);
  ASSERT_EQ(send(second, "$?#3f", 5, MSG_NOSIGNAL), 5);
  idle(20);
  pollfd p{second, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);

  close(client_);
  client_ = -1;
  for (int i = 0; i < MAX_TURNS && lastEvent_ != GDB_EVENT_DISCONNECTED; ++i)
    turn();
  EXPECT_EQ(lastEvent_, GDB_EVENT_DISCONNECTED);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(bpRead8(0x08000100), 0);
  EXPECT_EQ(g_thumbBreakpointsEnabled, 0u);

  // Then it is served, and its question, asked while it waited, is answered.
  client_ = second;
  EXPECT_EQ(reply().substr(0, 3), "T05");
  EXPECT_TRUE(gdbServerConnected());
  EXPECT_EQ(command("D"), "OK");
  for (int i = 0; i < MAX_TURNS && gdbServerConnected(); ++i)
    turn();
  EXPECT_EQ(lastEvent_, GDB_EVENT_DETACHED);
  EXPECT_FALSE(gdbServerConnected());
  EXPECT_EQ(g_emuState, EMU_RUN); // a detached program runs on
}

TEST_F(GdbServer, KillEndsTheSession) {
  EXPECT_EQ(command("Z0,8000100,4"), "OK");
  sendBytes(gdbFramePacket("k", false));
  for (int i = 0; i < MAX_TURNS && gdbServerConnected(); ++i)
    turn();
  EXPECT_EQ(lastEvent_, GDB_EVENT_KILLED);
  EXPECT_FALSE(gdbServerConnected());
  EXPECT_EQ(bpRead8(0x08000100), 0);
  EXPECT_NE(g_emuState, EMU_RUN);
}

// A client that floods the server and reads nothing: '-' after '-' asking for a 16 KiB
// reply again, or memory reads pipelined without reading the replies. The server's memory
// stays bounded, it keeps the machine's loop turning, and once the client has gone the
// next one, already waiting, is served within a second with the buffers given back.
TEST_F(GdbServer, FloodingClientsStayBoundedAndTheNextOneIsServedPromptly) {
  const std::string read = gdbFramePacket("m8000000,2000", false);
  std::string pipeline;
  while (pipeline.size() < (256 << 10))
    pipeline += read;
  const std::string floods[] = {read + std::string(64 << 10, '-'), pipeline};
  for (const std::string& flood : floods) {
    fcntl(client_, F_SETFL, fcntl(client_, F_GETFL) | O_NONBLOCK);
    size_t sent = 0, peak = 0;
    for (int i = 0; i < 2000 && sent < flood.size(); ++i) {
      ssize_t n = send(client_, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
      turn();
      peak = std::max(peak, gdbServerBufferedBytes());
    }
    idle(200);
    peak = std::max(peak, gdbServerBufferedBytes());
    EXPECT_LT(peak, size_t(2 << 20));
    EXPECT_TRUE(gdbServerConnected());

    int next = connectClient();
    ASSERT_GE(next, 0);
    ASSERT_EQ(send(next, "$?#3f", 5, MSG_NOSIGNAL), 5);
    close(client_);
    client_ = next;
    in_.clear();
    auto left = std::chrono::steady_clock::now();
    std::string stop = reply();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
    EXPECT_EQ(stop.substr(0, 3), "T05");
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(gdbServerBufferedBytes(), size_t(64 << 10));
  }
}

// Reconnecting at once, many times over: every connection is served, none is reset.
TEST_F(GdbServer, QuickReconnectsAreAllServed) {
  for (int i = 0; i < 50; ++i) {
    close(client_);
    client_ = connectClient();
    ASSERT_GE(client_, 0);
    in_.clear();
    acks_.clear();
    ASSERT_EQ(command("?").substr(0, 3), "T05") << "connection " << i;
  }
}

TEST(GdbServerOpen, BadAddressesAreReported) {
  std::string error;
  EXPECT_FALSE(gdbServerOpen("no.such.host.invalid", 0, &error));
  EXPECT_NE(error.find("no.such.host.invalid"), std::string::npos);
  EXPECT_FALSE(gdbServerOpen("192.0.2.1", 0, &error)); // not an address of this machine
  EXPECT_NE(error.find("cannot listen"), std::string::npos);
  EXPECT_EQ(gdbServerPort(), 0);
}

// Packets of random protocol characters, framed correctly, then raw random bytes: the
// server answers or drops each, never crashes, and still serves afterwards. A packet that
// ends the session (k, D, vKill) is followed by a new connection.
TEST_F(GdbServer, RandomPacketsAreAnsweredOrRefused) {
  const std::string alphabet = "0123456789abcdefABCDEFgGmMXpPzZqQvcsSCkDHT?,:;=#$}*-+\x03 ";
  const char* prefixes[] = {
      "m",      "M", "X", "p", "P", "G", "Z0,", "z1,", "qXfer:features:read:target.xml:",
      "vCont;", "H", "q", "Q", ""};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int i = 0; i < 1500; ++i) {
    if (!gdbServerConnected() || closed_) {
      if (client_ >= 0) close(client_);
      client_ = connectClient();
      in_.clear();
      closed_ = false;
      noAck_ = false;
      for (int t = 0; t < MAX_TURNS && !gdbServerConnected(); ++t)
        turn();
    }
    std::string body = prefixes[next() % std::size(prefixes)];
    for (uint32_t n = next() % 40; n > 0; --n)
      body.push_back(alphabet[next() % alphabet.size()]);
    if (body == "QStartNoAckMode") continue;
    std::string framed = gdbFramePacket(body, false);
    if (next() % 8 == 0) framed[next() % framed.size()] = char(next()); // now and then a corrupt byte
    sendBytes(framed);
    idle(2);
    receive();
    in_.clear();
    if (gdbServerClientWaiting()) {
      sendBytes("\x03");
      idle(3);
    }
  }
  if (!gdbServerConnected()) {
    close(client_);
    client_ = connectClient();
    for (int t = 0; t < MAX_TURNS && !gdbServerConnected(); ++t)
      turn();
  }
  in_.clear();
  std::string stop = command("?");
  EXPECT_EQ(stop[0], 'T') << stop;
}
