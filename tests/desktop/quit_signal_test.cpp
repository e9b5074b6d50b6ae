// SIGTERM and SIGINT quit the desktop program from inside a message box, a dialog or a
// menu: each closes at once and the main loop is told to end.
#include "app/desktop/keydialog.h"
#include "app/desktop/quitsignal.h"
#include "app/desktop/shell.h"
#include "tests/desktop/desktop_fixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class DesktopQuitSignal : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    quitSignalsInstall();
  }
  void TearDown() override {
    quitSignalsRemove();
    DesktopTest::TearDown();
  }
};

// The signal comes once the modal loop is running; a modal loop that does not end hangs
// the test (the harness's time limit catches it).
TEST_F(DesktopQuitSignal, SignalsCloseMessageBoxesDialogsAndMenus) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QMessageBox box(QMessageBox::Warning, "Load Error", "Error Reading File.", QMessageBox::Ok, g_hWnd);
    QTimer::singleShot(0, &box, [signal] { ::raise(signal); });
    box.exec();
    EXPECT_TRUE(shellQuitRequested());
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(shellLoopOnce());
    shellCreateMainWindow(); // a fresh window for the next round resets the quit request
    shellDestroyMainWindow();
  }

  // A box opened on top of a dialog: both close.
  QDialog dialog(g_hWnd);
  QTimer::singleShot(0, &dialog, [&dialog] {
    QMessageBox inner(QMessageBox::Information, "Varnel", "text", QMessageBox::Ok, &dialog);
    QTimer::singleShot(0, &inner, [] { ::raise(SIGTERM); });
    inner.exec();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(shellQuitRequested());

  // A menu's popup loop.
  QMenu menu;
  menu.addAction("item");
  QTimer::singleShot(0, &menu, [] { ::raise(SIGINT); });
  EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr);
}

// The program itself: its start shows "Load Error" for a named pipe given as the ROM; a
// SIGTERM then ends it with status 0 and the log's shutdown banner.
TEST(DesktopQuitProcess, SigtermEndsTheProgramWhileALoadErrorBoxIsOpen) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo("rom.gba", 0600), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(VARNEL_DESKTOP, VARNEL_DESKTOP, "rom.gba", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the handler is in place (the kernel lists SIGTERM as caught), the start goes on
  // to the box within moments; the signal may come a little before the box or while it is
  // open, and either way must end the program.
  int status = 0;
  bool exited = false;
  auto caught = [pid] {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return 0ull;
  };
  for (int i = 0; i < 2000 && !exited && !caught(); ++i) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    usleep(10000);
  }
  ASSERT_FALSE(exited) << "the program ended on its own";
  usleep(300000);
  kill(pid, SIGTERM);
  for (int i = 0; i < 3000 && !exited; ++i) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited) usleep(10000);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited) << "still running 30 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(readText("Varnel.log").find("Varnel shutdown"), std::string::npos);
}
} // namespace
