#include "debugger/gdb_server.h"

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include "core/watch.h"
#include "debugger/gdb_packet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Signal numbers of the protocol (GDB's own numbering, not the host's).
constexpr int GDB_SIGINT = 2;
constexpr int GDB_SIGILL = 4;
constexpr int GDB_SIGTRAP = 5;
// "Emulation trap": the program switched to an invalid processor mode and cannot go on.
constexpr int GDB_SIGEMT = 7;

// Register numbers: r0-r12, sp, lr, pc, then cpsr at 25, where GDB's ARM core feature
// places it. The 'g' packet carries the seventeen in that order.
constexpr uint32_t GDB_REG_PC = 15;
constexpr uint32_t GDB_REG_CPSR = 25;
constexpr size_t GDB_G_REGISTERS = 17;

// More breakpoints than any debugging session sets; past this a new one is refused.
constexpr size_t GDB_MAX_BREAKPOINTS = 1024;

// Output waiting for the client is bounded: past this much the server reads no more of
// what the client sends (so its requests wait in the socket, not as replies in memory),
// and a client that stays past it for GDB_STALLED_CLIENT is dropped.
constexpr size_t GDB_MAX_PENDING_OUTPUT = 256 << 10;
constexpr auto GDB_STALLED_CLIENT = std::chrono::seconds(5);
// Received bytes are handled this many at a time, so that the output bound is checked
// between a few packets, not after a whole read.
constexpr size_t GDB_INPUT_SLICE = 64;
constexpr size_t GDB_RECEIVE_SIZE = 4096;
// A '-' sends the last reply again only while it is not still queued, and only this many
// times in a row.
constexpr int GDB_MAX_RESENDS = 3;
// Sent bytes are dropped from the front of the queue once this many have gone.
constexpr size_t GDB_COMPACT_AT = 64 << 10;
// Connections made while a client is served wait in the listen queue (not refused) and
// are accepted once it has gone.
constexpr int GDB_LISTEN_BACKLOG = 4;

const char TARGET_XML[] = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.core">
    <reg name="r0" bitsize="32" type="uint32"/>
    <reg name="r1" bitsize="32" type="uint32"/>
    <reg name="r2" bitsize="32" type="uint32"/>
    <reg name="r3" bitsize="32" type="uint32"/>
    <reg name="r4" bitsize="32" type="uint32"/>
    <reg name="r5" bitsize="32" type="uint32"/>
    <reg name="r6" bitsize="32" type="uint32"/>
    <reg name="r7" bitsize="32" type="uint32"/>
    <reg name="r8" bitsize="32" type="uint32"/>
    <reg name="r9" bitsize="32" type="uint32"/>
    <reg name="r10" bitsize="32" type="uint32"/>
    <reg name="r11" bitsize="32" type="uint32"/>
    <reg name="r12" bitsize="32" type="uint32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="cpsr" bitsize="32" regnum="25"/>
  </feature>
</target>
)";

struct GdbBreakpoint {
  uint32_t address;
  uint8_t bit; // BP_GDB or BP_GDB_HARDWARE
};

struct GdbServer {
  int listenFd = -1;
  int clientFd = -1;
  uint16_t port = 0;
  bool loopback = true; // listening on a loopback address only
  GdbPacketReader reader;
  std::string input;     // received bytes not yet handled (held back while output is over the bound)
  size_t inputPos = 0;
  std::string output;    // bytes queued; those from outputPos on are not yet sent
  size_t outputPos = 0;
  uint64_t queuedTotal = 0; // bytes ever queued and sent in this session, to tell whether
  uint64_t sentTotal = 0;   // the last reply is still waiting in the queue
  std::string lastReply;    // the last framed reply, sent again on '-'
  uint64_t lastReplyEnd = 0;
  int resends = 0;
  bool broken = false; // sending failed: the connection is gone
  bool overBound = false;
  std::chrono::steady_clock::time_point overBoundSince;
  bool noAck = false;
  bool clientSwbreak = false;
  bool clientHwbreak = false;
  bool waiting = false; // the client resumed emulation and waits for a stop reply
  bool interruptPending = false; // an interrupt came while stopped: the next resume stops
  int lastSignal = GDB_SIGTRAP;
  std::vector<GdbBreakpoint> breakpoints;
  GdbServerEvent event = GDB_EVENT_NONE;
};
GdbServer g_gdb;
} // namespace

void (*g_gdbMachineReset)() = nullptr;

namespace {

bool isThumb() {
  return g_cpuState.cpsr & CPSR_T;
}
// The address of the next instruction: r15 runs 4 (ARM) or 2 (Thumb) ahead of it.
uint32_t cpuPc() {
  return g_cpuState.r[15] - (isThumb() ? 2 : 4);
}
void setCpuPc(uint32_t pc) {
  g_cpuState.r[15] = pc + (isThumb() ? 2 : 4);
}

bool readRegister(uint32_t n, uint32_t* value) {
  if (n < GDB_REG_PC)
    *value = g_cpuState.r[n];
  else if (n == GDB_REG_PC)
    *value = cpuPc();
  else if (n == GDB_REG_CPSR)
    *value = g_cpuState.cpsr;
  else
    return false;
  return true;
}

bool writeRegister(uint32_t n, uint32_t value) {
  if (n < GDB_REG_PC)
    g_cpuState.r[n] = value;
  else if (n == GDB_REG_PC)
    setCpuPc(value);
  else if (n == GDB_REG_CPSR)
    return cpuSetCpsrKeepingPc(value);
  else
    return false;
  return true;
}

bool isRunning(EmuState s) {
  return s == EMU_RUN || s == EMU_RUN_CYCLES || s == EMU_TRACE || s == EMU_LOG_TRACE || s == EMU_REGCMP_TRACE;
}

// ---- Output ---------------------------------------------------------------------------

size_t pendingOutput() {
  return g_gdb.output.size() - g_gdb.outputPos;
}

void flushOutput() {
  while (pendingOutput() > 0 && g_gdb.clientFd >= 0) {
    ssize_t n = send(g_gdb.clientFd, g_gdb.output.data() + g_gdb.outputPos, pendingOutput(), MSG_NOSIGNAL);
    if (n > 0) {
      g_gdb.outputPos += size_t(n);
      g_gdb.sentTotal += uint64_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) g_gdb.broken = true;
      break;
    }
  }
  if (g_gdb.outputPos == g_gdb.output.size()) {
    g_gdb.output.clear();
    g_gdb.outputPos = 0;
  } else if (g_gdb.outputPos >= GDB_COMPACT_AT) {
    g_gdb.output.erase(0, g_gdb.outputPos);
    g_gdb.outputPos = 0;
  }
}

void sendRaw(std::string_view bytes) {
  g_gdb.output.append(bytes);
  g_gdb.queuedTotal += bytes.size();
}

// Hex replies (registers, memory) are run-length encoded; binary ones are escaped instead.
void sendPacket(std::string_view payload, bool runLength = false) {
  g_gdb.lastReply = gdbFramePacket(payload, runLength);
  sendRaw(g_gdb.lastReply);
  g_gdb.lastReplyEnd = g_gdb.queuedTotal;
  g_gdb.resends = 0;
}

// A '-' asks for the last reply again: queued once more only when the earlier copy has
// left, and a few times in a row at most, so that a stream of '-' cannot multiply it.
void resendLastReply() {
  if (g_gdb.lastReply.empty() || g_gdb.sentTotal < g_gdb.lastReplyEnd || g_gdb.resends >= GDB_MAX_RESENDS)
    return;
  ++g_gdb.resends;
  sendRaw(g_gdb.lastReply);
  g_gdb.lastReplyEnd = g_gdb.queuedTotal;
}

void sendError(int code) {
  char text[4];
  std::snprintf(text, sizeof text, "E%02X", code & 0xFF);
  sendPacket(text);
}

constexpr int GDB_ERROR_SYNTAX = 1;
constexpr int GDB_ERROR_VALUE = 2;

std::string stopReply(int signal, const char* reason) {
  char head[4];
  std::snprintf(head, sizeof head, "T%02x", signal);
  std::string s = head;
  s += reason;
  s += "0f:" + gdbHex32(cpuPc()) + ";19:" + gdbHex32(g_cpuState.cpsr) + ";";
  return s;
}

void sendStop(int signal, const char* reason = "") {
  g_gdb.lastSignal = signal;
  g_gdb.waiting = false;
  sendPacket(stopReply(signal, reason));
}

// ---- Breakpoints ----------------------------------------------------------------------

const uint8_t* breakpointByte(uint32_t address) {
  uint32_t region = memRegionOf(address);
  return bpRanges[region] + (address & memMasks[region]);
}

void updateThumbBreakpoints() {
  g_thumbBreakpointsEnabled = g_gdb.breakpoints.empty() ? 0 : 1;
}

bool insertBreakpoint(uint32_t address, uint8_t bit) {
  for (const GdbBreakpoint& b : g_gdb.breakpoints)
    if (b.address == address && b.bit == bit) return true;
  if (g_gdb.breakpoints.size() >= GDB_MAX_BREAKPOINTS) return false;
  g_gdb.breakpoints.push_back({address, bit});
  bpWrite8(address, uint8_t(bpRead8(address) | bit));
  updateThumbBreakpoints();
  return true;
}

void removeBreakpoint(uint32_t address, uint8_t bit) {
  std::erase_if(g_gdb.breakpoints,
                [&](const GdbBreakpoint& b) { return b.address == address && b.bit == bit; });
  // Mirrors share breakpoint bytes: the bit stays while another address still names it.
  for (const GdbBreakpoint& b : g_gdb.breakpoints)
    if (b.bit == bit && breakpointByte(b.address) == breakpointByte(address)) return updateThumbBreakpoints();
  bpWrite8(address, uint8_t(bpRead8(address) & ~bit));
  updateThumbBreakpoints();
}

void removeAllBreakpoints() {
  for (const GdbBreakpoint& b : g_gdb.breakpoints)
    bpWrite8(b.address, uint8_t(bpRead8(b.address) & ~b.bit));
  g_gdb.breakpoints.clear();
  updateThumbBreakpoints();
  watchClear(WATCH_OWNER_GDB);
}

// The stop reply's reason for a watchpoint hit: watch, rwatch or awatch by the kind of the
// watchpoint, with the first watched byte the access touched. A hit of one of the
// emulator's own watchpoints, which the client does not know, is a plain trap.
std::string watchReason() {
  const WatchHit& h = g_watchHit;
  if (h.watch.owner != WATCH_OWNER_GDB) return "";
  const char* name = h.watch.kind == WATCH_WRITE ? "watch" : h.watch.kind == WATCH_READ ? "rwatch" : "awatch";
  char address[12];
  std::snprintf(address, sizeof address, "%x", h.watched);
  return std::string(name) + ":" + address + ";";
}

// ---- Running --------------------------------------------------------------------------

void resume() {
  g_emuStopReason = EMU_IDLE; // tells a stop of our own from one the host made
  emuStart();
  g_gdb.waiting = true;
}

int signalOf(EmuState reason) {
  switch (reason) {
  case EMU_UNDEFINED: return GDB_SIGILL;
  case EMU_BAD_MODE:
  case EMU_HALTED: return GDB_SIGEMT;
  case EMU_BREAKPOINT:
  case EMU_WATCHPOINT:
  case EMU_RUN_CYCLES: return GDB_SIGTRAP;
  default: return GDB_SIGINT; // stopped by the host or by an interrupt from the client
  }
}

// One instruction, at once: the instruction at the PC runs even when it has a breakpoint.
void step() {
  g_cpu = &g_cpuState;
  g_stepOverBreakpoint = 1;
  g_stepCycles = 1;
  g_emuState = EMU_RUN_CYCLES;
  int32_t used = emuRunPass(1);
  g_stepCycles -= used;
  schedAdvance(used);
  EmuState s = g_emuState;
  if (s == EMU_RUN_CYCLES || s == EMU_BREAKPOINT) s = EMU_RUN_CYCLES;
  g_emuStopReason = s;
  g_emuState = (s == EMU_BAD_MODE || s == EMU_HALTED) ? s : EMU_IDLE;
  emuRefreshViews();
  if (s == EMU_WATCHPOINT) return sendStop(GDB_SIGTRAP, watchReason().c_str());
  sendStop(signalOf(s));
}

// An interrupt kept while the machine was stopped: the resume that follows stops at once.
bool deliverPendingInterrupt() {
  if (!g_gdb.interruptPending) return false;
  g_gdb.interruptPending = false;
  g_emuStopReason = EMU_STOP;
  sendStop(GDB_SIGINT);
  return true;
}

// Sends the stop reply once emulation the client resumed has stopped.
void checkStop() {
  if (!g_gdb.waiting) return;
  EmuState s = g_emuState;
  if (isRunning(s)) return;
  EmuState reason = s == EMU_IDLE ? g_emuStopReason : s;
  if (reason == EMU_BREAKPOINT) {
    uint8_t byte = bpRead8(cpuPc());
    // The emulator's own breakpoints stop ARM code only: one met in Thumb code because the
    // client's breakpoints switched the Thumb test on is passed over.
    if (isThumb() && !(byte & (BP_GDB | BP_GDB_HARDWARE))) {
      resume();
      return;
    }
    const char* why = "";
    if ((byte & BP_GDB) && g_gdb.clientSwbreak)
      why = "swbreak:;";
    else if ((byte & BP_GDB_HARDWARE) && g_gdb.clientHwbreak)
      why = "hwbreak:;";
    sendStop(GDB_SIGTRAP, why);
    return;
  }
  if (reason == EMU_WATCHPOINT) return sendStop(GDB_SIGTRAP, watchReason().c_str());
  sendStop(signalOf(reason));
}

// ---- Packets --------------------------------------------------------------------------

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "ADDR,LENGTH" followed by the separator sep (or the end when sep is 0); *rest gets what
// follows the separator.
bool parseAddressLength(std::string_view s, char sep, uint32_t* address, uint32_t* length,
                        std::string_view* rest) {
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  size_t end = sep ? s.find(sep, comma + 1) : s.size();
  if (end == std::string_view::npos) return false;
  if (!gdbParseNumber(s.substr(0, comma), address) ||
      !gdbParseNumber(s.substr(comma + 1, end - comma - 1), length))
    return false;
  if (rest) *rest = end < s.size() ? s.substr(end + 1) : std::string_view();
  return true;
}

// Text for the client's console: an O packet, hex-encoded.
void sendConsole(std::string_view text) {
  sendPacket("O" + gdbToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

constexpr const char* MONITOR_HELP = "monitor commands:\n"
                                     "  help   list these commands\n"
                                     "  reset  reset the machine (the cartridge stays; the program starts again)\n";

// "monitor CMD": the command comes hex-encoded.
void handleMonitor(std::string_view hex) {
  std::vector<uint8_t> bytes;
  if (!gdbFromHex(hex, &bytes)) return sendError(GDB_ERROR_SYNTAX);
  std::string command(bytes.begin(), bytes.end());
  while (!command.empty() && (command.back() == ' ' || command.back() == '\n')) command.pop_back();
  while (!command.empty() && command.front() == ' ') command.erase(0, 1);
  if (command == "help") {
    sendConsole(MONITOR_HELP);
  } else if (command == "reset") {
    if (g_gdbMachineReset)
      g_gdbMachineReset();
    else
      emuReset();
    g_gdb.lastSignal = GDB_SIGTRAP;
    sendConsole("machine reset; the registers changed (\"maint flush register-cache\" shows them)\n");
  } else {
    sendConsole("unknown monitor command '" + command.substr(0, 64) + "'; \"monitor help\" lists them\n");
  }
  sendPacket("OK");
}

void handleQuery(std::string_view p) {
  if (startsWith(p, "qSupported")) {
    g_gdb.clientSwbreak = p.find("swbreak+") != std::string_view::npos;
    g_gdb.clientHwbreak = p.find("hwbreak+") != std::string_view::npos;
    char reply[160];
    std::snprintf(reply, sizeof reply,
                  "PacketSize=%zx;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+",
                  GDB_PACKET_SIZE);
    sendPacket(reply);
  } else if (startsWith(p, "qXfer:features:read:")) {
    std::string_view args = p.substr(20);
    size_t colon = args.find(':');
    uint32_t offset, length;
    if (colon == std::string_view::npos ||
        !parseAddressLength(args.substr(colon + 1), 0, &offset, &length, nullptr))
      return sendError(GDB_ERROR_SYNTAX);
    if (args.substr(0, colon) != "target.xml") return sendError(0);
    std::string_view xml(TARGET_XML, sizeof TARGET_XML - 1);
    if (offset >= xml.size()) return sendPacket("l");
    size_t chunk = std::min<size_t>({length, xml.size() - offset, GDB_PACKET_SIZE / 2});
    std::string reply(1, offset + chunk == xml.size() ? 'l' : 'm');
    reply += gdbEscapeBinary(xml.substr(offset, chunk));
    sendPacket(reply);
  } else if (p == "qAttached") {
    sendPacket("1");
  } else if (startsWith(p, "qRcmd,")) {
    handleMonitor(p.substr(6));
  } else {
    sendPacket("");
  }
}

void handleMemoryRead(std::string_view args) {
  uint32_t address, length;
  std::string_view rest;
  if (!parseAddressLength(args, 0, &address, &length, &rest)) return sendError(GDB_ERROR_SYNTAX);
  // A shorter reply than asked for is allowed; the client asks again for the rest.
  length = std::min<uint32_t>(length, GDB_PACKET_SIZE / 2);
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i)
    bytes[i] = memRead8(address + i);
  sendPacket(gdbToHex(bytes.data(), bytes.size()), true);
}

void writeMemory(uint32_t address, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    memPoke8(address + uint32_t(i), data[i]);
}

void handleMemoryWrite(std::string_view args, bool binary) {
  uint32_t address, length;
  std::string_view data;
  if (!parseAddressLength(args, ':', &address, &length, &data)) return sendError(GDB_ERROR_SYNTAX);
  if (binary) {
    // The reader has already undone the escapes of the whole packet.
    if (data.size() != length) return sendError(GDB_ERROR_SYNTAX);
    writeMemory(address, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  } else {
    std::vector<uint8_t> bytes;
    if (!gdbFromHex(data, &bytes) || bytes.size() != length) return sendError(GDB_ERROR_SYNTAX);
    writeMemory(address, bytes.data(), bytes.size());
  }
  sendPacket("OK");
}

void handleRegisters() {
  std::string hex;
  for (uint32_t n = 0; n < GDB_G_REGISTERS; ++n) {
    uint32_t v;
    readRegister(n < 16 ? n : GDB_REG_CPSR, &v);
    hex += gdbHex32(v);
  }
  sendPacket(hex, true);
}

void handleWriteRegisters(std::string_view hex) {
  if (hex.size() != GDB_G_REGISTERS * 8) return sendError(GDB_ERROR_SYNTAX);
  uint32_t values[GDB_G_REGISTERS];
  for (size_t i = 0; i < GDB_G_REGISTERS; ++i)
    if (!gdbParseHex32(hex.substr(i * 8, 8), &values[i])) return sendError(GDB_ERROR_SYNTAX);
  if (!cpuModeValid(values[16])) return sendError(GDB_ERROR_VALUE);
  cpuSetCpsrKeepingPc(values[16]); // first, so that the PC is placed for the new state
  for (uint32_t n = 0; n < 16; ++n)
    writeRegister(n, values[n]);
  sendPacket("OK");
}

void handleReadRegister(std::string_view args) {
  uint32_t n, v;
  if (!gdbParseNumber(args, &n)) return sendError(GDB_ERROR_SYNTAX);
  if (!readRegister(n, &v)) return sendError(GDB_ERROR_VALUE);
  sendPacket(gdbHex32(v));
}

void handleWriteRegister(std::string_view args) {
  size_t eq = args.find('=');
  uint32_t n, v;
  if (eq == std::string_view::npos || !gdbParseNumber(args.substr(0, eq), &n) ||
      !gdbParseHex32(args.substr(eq + 1), &v))
    return sendError(GDB_ERROR_SYNTAX);
  if (!writeRegister(n, v)) return sendError(GDB_ERROR_VALUE);
  sendPacket("OK");
}

// 'c'/'s' [ADDR], 'C'/'S' SIG[;ADDR]: the signal is not delivered (the machine has none).
void handleResume(char action, std::string_view args) {
  if (action == 'C' || action == 'S') {
    size_t semi = args.find(';');
    uint32_t signal;
    if (!gdbParseNumber(args.substr(0, semi), &signal)) return sendError(GDB_ERROR_SYNTAX);
    args = semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1);
  }
  if (!args.empty()) {
    uint32_t address;
    if (!gdbParseNumber(args, &address)) return sendError(GDB_ERROR_SYNTAX);
    setCpuPc(address);
  }
  if (deliverPendingInterrupt()) return;
  if (action == 's' || action == 'S')
    step();
  else
    resume();
}

void handleV(std::string_view p) {
  if (p == "vCont?") return sendPacket("vCont;c;C;s;S");
  if (startsWith(p, "vCont;")) {
    // One thread: the first action is the one for it.
    std::string_view action = p.substr(6);
    action = action.substr(0, action.find(';'));
    action = action.substr(0, action.find(':'));
    if (action == "c" || action == "s") return handleResume(action[0], {});
    if (action.size() == 3 && (action[0] == 'C' || action[0] == 'S')) {
      uint32_t signal;
      if (!gdbParseNumber(action.substr(1), &signal)) return sendError(GDB_ERROR_SYNTAX);
      return handleResume(char(action[0] + ('a' - 'A')), {});
    }
    return sendError(GDB_ERROR_SYNTAX);
  }
  sendPacket(""); // vMustReplyEmpty and everything not offered
}

// Z2/z2 write, Z3/z3 read, Z4/z4 access watchpoints: TYPE,ADDR,LENGTH.
void handleWatchpoint(bool insert, char type, uint32_t address, uint32_t length) {
  WatchKind kind = type == '2' ? WATCH_WRITE : type == '3' ? WATCH_READ : WATCH_ACCESS;
  if (insert) {
    if (!watchAdd(address, length, kind, WATCH_OWNER_GDB)) return sendError(GDB_ERROR_VALUE);
  } else {
    watchRemove(address, length, kind, WATCH_OWNER_GDB);
  }
  sendPacket("OK");
}

void handleBreakpoint(bool insert, std::string_view args) {
  // TYPE,ADDR,KIND; the kind (2 Thumb, 4 ARM) does not matter: the byte marks the address.
  size_t comma = args.find(',');
  if (comma == std::string_view::npos) return sendError(GDB_ERROR_SYNTAX);
  std::string_view type = args.substr(0, comma);
  bool watch = type == "2" || type == "3" || type == "4";
  if (type != "0" && type != "1" && !watch) return sendPacket(""); // not offered
  uint32_t address, kind;
  std::string_view tail = args.substr(comma + 1);
  tail = tail.substr(0, tail.find(';'));
  if (!parseAddressLength(tail, 0, &address, &kind, nullptr)) return sendError(GDB_ERROR_SYNTAX);
  if (watch) return handleWatchpoint(insert, type[0], address, kind);
  uint8_t bit = type == "0" ? BP_GDB : BP_GDB_HARDWARE;
  if (insert) {
    if (!insertBreakpoint(address, bit)) return sendError(GDB_ERROR_VALUE);
  } else {
    removeBreakpoint(address, bit);
  }
  sendPacket("OK");
}

void dropClient();
void resetSession();

void handlePacket(const std::string& packet) {
  std::string_view p = packet;
  if (p.empty()) return sendPacket("");
  std::string_view args = p.substr(1);
  switch (p[0]) {
  case '?': return sendStop(g_gdb.lastSignal);
  case 'q': return handleQuery(p);
  case 'Q':
    if (p == "QStartNoAckMode") {
      sendPacket("OK");
      g_gdb.noAck = true;
      return;
    }
    return sendPacket("");
  case 'g': return handleRegisters();
  case 'G': return handleWriteRegisters(args);
  case 'p': return handleReadRegister(args);
  case 'P': return handleWriteRegister(args);
  case 'm': return handleMemoryRead(args);
  case 'M': return handleMemoryWrite(args, false);
  case 'X': return handleMemoryWrite(args, true);
  case 'c':
  case 's':
  case 'C':
  case 'S': return handleResume(p[0], args);
  case 'v':
    if (startsWith(p, "vKill")) {
      sendPacket("OK");
      emuStop();
      g_gdb.event = GDB_EVENT_KILLED;
      return dropClient();
    }
    return handleV(p);
  case 'Z': return handleBreakpoint(true, args);
  case 'z': return handleBreakpoint(false, args);
  case 'H': return sendPacket("OK"); // one thread: any thread is it
  case 'T': return sendPacket("OK"); // and it is alive
  case 'k':
    // No reply: the client closes the connection.
    emuStop();
    g_gdb.event = GDB_EVENT_KILLED;
    return dropClient();
  case 'D':
    sendPacket("OK");
    removeAllBreakpoints();
    emuStart();
    g_gdb.waiting = false;
    g_gdb.event = GDB_EVENT_DETACHED;
    return dropClient();
  default: return sendPacket("");
  }
}

void handleInput(const GdbInput& in) {
  switch (in.kind) {
  case GDB_INPUT_PACKET:
    if (!g_gdb.noAck) sendRaw("+");
    return handlePacket(in.body);
  case GDB_INPUT_BAD_CHECKSUM:
    if (!g_gdb.noAck) sendRaw("-");
    return;
  case GDB_INPUT_OVERSIZE:
  case GDB_INPUT_MALFORMED:
    if (!g_gdb.noAck) sendRaw("+");
    return sendError(GDB_ERROR_SYNTAX);
  case GDB_INPUT_INTERRUPT:
    // While the machine is stopped (between the steps of a "next" or an "until", say) the
    // interrupt waits for the next resume.
    if (g_gdb.waiting)
      emuStop();
    else
      g_gdb.interruptPending = true;
    return;
  case GDB_INPUT_NAK:
    if (!g_gdb.noAck) resendLastReply();
    return;
  case GDB_INPUT_ACK: return;
  }
}

// Ends the session: the client's breakpoints go, a run it started stops (unless it
// detached, which resumed emulation on purpose), and the server listens for the next one.
void dropClient() {
  if (g_gdb.clientFd < 0) return;
  removeAllBreakpoints();
  if (g_gdb.event != GDB_EVENT_DETACHED && isRunning(g_emuState)) emuStop();
  g_gdb.waiting = false;
  // What is still queued (the OK of a detach) gets a short chance to leave.
  for (int tries = 0; tries < 10 && pendingOutput() > 0 && !g_gdb.broken; ++tries) {
    flushOutput();
    if (pendingOutput() == 0) break;
    pollfd out{g_gdb.clientFd, POLLOUT, 0};
    if (::poll(&out, 1, 10) < 0 && errno != EINTR) break;
  }
  close(g_gdb.clientFd);
  g_gdb.clientFd = -1;
  resetSession();
  if (g_gdb.event == GDB_EVENT_NONE || g_gdb.event == GDB_EVENT_CONNECTED)
    g_gdb.event = GDB_EVENT_DISCONNECTED;
}

// Empties the buffers and gives their memory back: a client that made them large leaves
// nothing behind.
void resetSession() {
  std::string().swap(g_gdb.input);
  std::string().swap(g_gdb.output);
  std::string().swap(g_gdb.lastReply);
  g_gdb.inputPos = g_gdb.outputPos = 0;
  g_gdb.queuedTotal = g_gdb.sentTotal = g_gdb.lastReplyEnd = 0;
  g_gdb.resends = 0;
  g_gdb.broken = g_gdb.overBound = false;
  g_gdb.reader.reset();
  g_gdb.noAck = false;
  g_gdb.interruptPending = false;
}

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void acceptClient() {
  int fd = accept(g_gdb.listenFd, nullptr, nullptr);
  if (fd < 0) return;
  if (g_gdb.clientFd >= 0) {
    close(fd); // one client at a time
    return;
  }
  setNonBlocking(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  g_gdb.clientFd = fd;
  resetSession();
  g_gdb.waiting = false;
  g_gdb.clientSwbreak = g_gdb.clientHwbreak = false;
  // The client expects a stopped target.
  if (isRunning(g_emuState)) emuStop();
  g_gdb.lastSignal = g_emuState == EMU_BAD_MODE || g_emuState == EMU_HALTED ? GDB_SIGEMT : GDB_SIGTRAP;
  g_gdb.event = GDB_EVENT_CONNECTED;
}

bool readingPaused() {
  return pendingOutput() >= GDB_MAX_PENDING_OUTPUT;
}

// Handles received bytes a slice at a time while the output stays under its bound; what
// is left waits in g_gdb.input until the client has read its replies.
void handleReceived() {
  std::vector<GdbInput> inputs;
  while (g_gdb.inputPos < g_gdb.input.size() && !readingPaused()) {
    size_t n = std::min(GDB_INPUT_SLICE, g_gdb.input.size() - g_gdb.inputPos);
    inputs.clear();
    g_gdb.reader.feed(g_gdb.input.data() + g_gdb.inputPos, n, &inputs);
    g_gdb.inputPos += n;
    for (const GdbInput& in : inputs) {
      handleInput(in);
      if (g_gdb.clientFd < 0) return; // the packet ended the session
    }
  }
  if (g_gdb.inputPos == g_gdb.input.size()) {
    g_gdb.input.clear();
    g_gdb.inputPos = 0;
  }
}

void readClient() {
  char buffer[GDB_RECEIVE_SIZE];
  for (;;) {
    handleReceived();
    if (g_gdb.clientFd < 0 || !g_gdb.input.empty()) return;
    ssize_t n = recv(g_gdb.clientFd, buffer, sizeof buffer, 0);
    if (n > 0) {
      g_gdb.input.assign(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    dropClient(); // closed by the client, or broken
    return;
  }
}

// A client whose replies stay over the bound (it sends and never reads) is dropped after
// a while, so that it cannot keep the server from the next one.
void checkStalled() {
  if (g_gdb.clientFd < 0) return;
  if (!readingPaused()) {
    g_gdb.overBound = false;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (!g_gdb.overBound) {
    g_gdb.overBound = true;
    g_gdb.overBoundSince = now;
  } else if (now - g_gdb.overBoundSince >= GDB_STALLED_CLIENT) {
    g_gdb.broken = true; // nothing more is sent to it
    dropClient();
  }
}
bool isLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  if (a.ss_family != AF_INET6) return false;
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}
} // namespace

bool gdbServerOpen(const char* host, uint16_t port, std::string* error) {
  gdbServerClose();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  char service[8];
  std::snprintf(service, sizeof service, "%u", unsigned(port));
  if (int rc = getaddrinfo(host, service, &hints, &list); rc != 0) {
    *error = std::string("cannot resolve '") + host + "': " + gai_strerror(rc);
    return false;
  }
  std::string reason = "no address";
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, GDB_LISTEN_BACKLOG) == 0) {
      sockaddr_storage bound{};
      socklen_t size = sizeof bound;
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
      g_gdb.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      setNonBlocking(fd);
      g_gdb.listenFd = fd;
      g_gdb.loopback = isLoopback(bound);
      break;
    }
    reason = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(list);
  if (g_gdb.listenFd < 0) {
    *error = std::string("cannot listen on ") + host + " port " + service + ": " + reason;
    return false;
  }
  return true;
}

bool gdbServerLoopbackOnly() {
  return g_gdb.listenFd < 0 || g_gdb.loopback;
}

uint16_t gdbServerPort() {
  return g_gdb.listenFd >= 0 ? g_gdb.port : 0;
}

void gdbServerClose() {
  dropClient();
  if (g_gdb.listenFd >= 0) close(g_gdb.listenFd);
  g_gdb.listenFd = -1;
  g_gdb.port = 0;
  g_gdb.event = GDB_EVENT_NONE;
}

GdbServerEvent gdbServerPoll(int waitMs) {
  g_gdb.event = GDB_EVENT_NONE;
  if (g_gdb.listenFd < 0) return GDB_EVENT_NONE;
  checkStop();
  flushOutput();
  if (g_gdb.broken) dropClient();
  // Held-back input goes on once the client has taken enough of its replies.
  if (g_gdb.clientFd >= 0 && !g_gdb.input.empty() && !readingPaused()) readClient();
  // One client at a time: the next one is accepted only once this one is seen gone, so
  // that a quick reconnect waits in the listen queue instead of being turned away.
  pollfd p{};
  if (g_gdb.clientFd >= 0) {
    short events = short((readingPaused() || !g_gdb.input.empty() ? 0 : POLLIN) | (pendingOutput() ? POLLOUT : 0));
    p = {g_gdb.clientFd, events, 0};
  } else {
    p = {g_gdb.listenFd, POLLIN, 0};
  }
  if (::poll(&p, 1, waitMs < 0 ? 0 : waitMs) > 0) {
    if (p.fd == g_gdb.listenFd) {
      acceptClient();
    } else {
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) readClient();
      // Gone while its input was held back: nothing more can reach it.
      if (g_gdb.clientFd >= 0 && (p.revents & (POLLHUP | POLLERR))) {
        g_gdb.broken = true;
        dropClient();
      }
    }
  }
  if (g_gdb.clientFd >= 0) {
    checkStop();
    flushOutput();
    if (g_gdb.broken) dropClient();
    checkStalled();
  }
  return g_gdb.event;
}

void gdbServerSockets(int* listenFd, int* clientFd) {
  // Only the socket whose activity the next poll handles: the listening one while no client
  // is served, the client's while its input is read.
  *listenFd = g_gdb.clientFd < 0 ? g_gdb.listenFd : -1;
  *clientFd = g_gdb.clientFd >= 0 && !readingPaused() ? g_gdb.clientFd : -1;
}

size_t gdbServerBufferedBytes() {
  return g_gdb.input.capacity() + g_gdb.output.capacity() + g_gdb.lastReply.capacity();
}

bool gdbServerConnected() {
  return g_gdb.clientFd >= 0;
}

bool gdbServerClientWaiting() {
  return g_gdb.waiting;
}
