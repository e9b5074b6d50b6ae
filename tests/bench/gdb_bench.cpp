#include <benchmark/benchmark.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "debugger/gdb_packet.h"
#include "debugger/gdb_server.h"
#include "tests/test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// Round trips of the GDB stub over loopback TCP, client and server in this one thread: the
// client sends a packet, the server's poll answers it, the client reads the whole reply
// and acknowledges it, as gdb does.
namespace {
struct GdbBenchSession {
  int client = -1;
  bool ok = false;

  GdbBenchSession() {
    freshMachine();
    auto program = readBinary(romPath("tests/gdb_target.bin"));
    memLoadCartridge(program.data(), program.size());
    std::string error;
    if (!gdbServerOpen("127.0.0.1", 0, &error)) return;
    client = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gdbServerPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    for (int i = 0; i < 1000 && !gdbServerConnected(); ++i)
      gdbServerPoll(1);
    ok = gdbServerConnected();
  }
  ~GdbBenchSession() {
    if (client >= 0) close(client);
    gdbServerClose();
  }

  // Sends one packet and returns the size of its reply's body.
  size_t roundTrip(const std::string& framed) {
    send(client, framed.data(), framed.size(), MSG_NOSIGNAL);
    std::string in;
    char buffer[65536];
    for (int turns = 0; turns < 100000; ++turns) {
      gdbServerPoll(0);
      ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) in.append(buffer, size_t(n));
      size_t hash = in.find('#');
      if (hash != std::string::npos && in.size() >= hash + 3) {
        send(client, "+", 1, MSG_NOSIGNAL);
        return hash - in.find('$') - 1;
      }
    }
    return 0;
  }
};
} // namespace

// 'm' of 4 KiB of work RAM: 8 KiB of hex back.
static void BM_GdbMemoryRead4K(benchmark::State& state) {
  GdbBenchSession s;
  if (!s.ok) return state.SkipWithError("no loopback session");
  std::string packet = gdbFramePacket("m3000000,1000", false);
  for (auto _ : state)
    if (s.roundTrip(packet) == 0) return state.SkipWithError("no reply");
  state.counters["round_trips/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdbMemoryRead4K)->UseRealTime();

// A single step and the register read gdb makes after each one.
static void BM_GdbStepAndRegisters(benchmark::State& state) {
  GdbBenchSession s;
  if (!s.ok) return state.SkipWithError("no loopback session");
  std::string step = gdbFramePacket("vCont;s:1", false);
  std::string registers = gdbFramePacket("g", false);
  for (auto _ : state) {
    s.roundTrip(step);
    s.roundTrip(registers);
  }
  state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdbStepAndRegisters)->UseRealTime();
