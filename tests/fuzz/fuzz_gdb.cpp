// Fuzzes the GDB stub's input handling with the machine behind it: each input is the byte
// stream of one client session (packets, acknowledgements, interrupts, junk), sent over a
// loopback connection to the server, which a host loop polls as the programs do. A run
// the client starts is stopped by the host, so that its stop reply goes out too. Then the
// client leaves and the next input gets a fresh machine and session.
#include "core/cartridge.h"
#include "core/cpu.h"
#include "debugger/gdb_server.h"
#include "tests/fuzz/fuzz_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace {
int connectClient() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(gdbServerPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = fd < 0 ? -1 : connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (result != 0 && errno == EINTR) {
    // libFuzzer's timer signal came during the handshake, which goes on regardless: wait
    // for it to finish and take its outcome.
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    result = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
  }
  if (result != 0) {
    std::perror("fuzz_gdb: connect");
    std::abort();
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Takes (and drops) what the server sent.
void drain(int fd) {
  char buffer[65536];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

// One turn of a host's loop; a run the client started is stopped at once by the host.
void turn() {
  gdbServerPoll(0);
  if (g_emuState == EMU_RUN) emuStop();
  if (g_emuState == EMU_STOP) emuRunSlice(); // comes to rest
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzPowerOn();
  std::string error;
  if (!cartLoadFile(VARNEL_FUZZ_GDB_ROM, &error) || !gdbServerOpen("127.0.0.1", 0, &error)) {
    std::fprintf(stderr, "fuzz_gdb: %s\n", error.c_str());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platHeadlessClear();
  fuzzLogBegin();
  emuReset();
  int client = connectClient();
  for (int i = 0; i < 1000 && !gdbServerConnected(); ++i)
    gdbServerPoll(1);
  if (!gdbServerConnected()) std::abort();
  size_t sent = 0;
  for (int i = 0; i < 64 && (sent < size || i < 4); ++i) {
    if (sent < size) {
      ssize_t n = send(client, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
    }
    turn();
    drain(client);
    if (!gdbServerConnected()) break; // the stream killed or detached
  }
  close(client);
  for (int i = 0; i < 1000 && gdbServerConnected(); ++i)
    turn();
  if (gdbServerConnected()) std::abort(); // a client that left must be seen gone
  emuStop();
  emuRunSlice();
  fuzzLogEnd();
  return 0;
}
