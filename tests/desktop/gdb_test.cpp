// The desktop program with --gdb: a client is served from the message loop while the
// window works, and the menu's run commands and the client's stops agree.
#include "app/desktop/shell.h"
#include "core/emu.h"
#include "debugger/gdb_packet.h"
#include "debugger/gdb_server.h"
#include "tests/desktop/desktop_fixture.h"

#include <QAction>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int MAX_TURNS = 5000;

class DesktopGdb : public DesktopTest {
protected:
  DesktopGdb() {
    options_.rom = romPath("tests/gdb_target.bin");
    options_.gdbPort = 0;
  }
  void SetUp() override {
    DesktopTest::SetUp();
    shellCommand(CMD_LIMIT_FRAME_RATE); // no real-time pacing in a test
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    DesktopTest::TearDown();
  }

  bool connectClient() {
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gdbServerPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    for (int i = 0; i < MAX_TURNS && !gdbServerConnected(); ++i)
      shellLoopOnce();
    return gdbServerConnected();
  }

  // Sends a packet (unless empty) and runs the message loop until a reply has come.
  std::string exchange(const std::string& payload, int turns = MAX_TURNS) {
    if (!payload.empty()) {
      std::string framed = gdbFramePacket(payload, false);
      send(client_, framed.data(), framed.size(), MSG_NOSIGNAL);
    }
    for (int i = 0; i < turns; ++i) {
      shellLoopOnce();
      char buffer[4096];
      ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) in_.append(buffer, size_t(n));
      size_t start = in_.find('$');
      size_t hash = in_.find('#', start == std::string::npos ? 0 : start);
      if (start != std::string::npos && hash != std::string::npos && in_.size() >= hash + 3) {
        std::string body = in_.substr(start + 1, hash - start - 1);
        in_.erase(0, hash + 3);
        send(client_, "+", 1, MSG_NOSIGNAL);
        return body;
      }
    }
    return "<none>";
  }

  int client_ = -1;
  std::string in_;
};
} // namespace

TEST_F(DesktopGdb, ServesAClientFromTheMessageLoop) {
  ASSERT_NE(gdbServerPort(), 0);
  // With a debugger to wait for, the cartridge does not start by itself.
  EXPECT_EQ(g_emuState, EMU_IDLE);
  ASSERT_TRUE(connectClient());
  exchange("qSupported:swbreak+");
  EXPECT_EQ(exchange("Z0,8000038,2"), "OK");
  std::string stop = exchange("c");
  EXPECT_EQ(stop.substr(0, 12), "T05swbreak:;") << stop;
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(exchange("z0,8000038,2"), "OK");

  // The menu's Stop ends a run the client started; the client sees an interrupt.
  EXPECT_EQ(exchange("c", 20), "<none>");
  EXPECT_EQ(g_emuState, EMU_RUN);
  shellAction(CMD_STOP)->trigger();
  EXPECT_EQ(exchange("").substr(0, 3), "T02");
  EXPECT_EQ(g_emuState, EMU_IDLE);

  // The menu's Step Into while the client waits is a step for it too.
  EXPECT_EQ(exchange("c", 20), "<none>");
  shellAction(CMD_STEP_INTO)->trigger();
  EXPECT_EQ(exchange("").substr(0, 3), "T05");
  EXPECT_EQ(exchange("D"), "OK");
}

TEST_F(DesktopGdb, ClientDisconnectLeavesTheMachineStopped) {
  ASSERT_TRUE(connectClient());
  EXPECT_EQ(exchange("c", 20), "<none>");
  close(client_);
  client_ = -1;
  for (int i = 0; i < MAX_TURNS && gdbServerConnected(); ++i)
    shellLoopOnce();
  for (int i = 0; i < 3; ++i)
    shellLoopOnce();
  EXPECT_FALSE(gdbServerConnected());
  EXPECT_EQ(g_emuState, EMU_IDLE);
  ASSERT_TRUE(connectClient()); // the next one is welcome
}
