#include "app/desktop/quitsignal.h"
#include "app/desktop/shell.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

namespace {
int g_quitPipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_quitWatch;

void onQuitSignal(int) {
  const int saved = errno;
  shellQuit();
  if (g_quitPipe[1] >= 0) {
    const char byte = 'q';
    (void)!write(g_quitPipe[1], &byte, 1); // a full pipe already holds a quit
  }
  errno = saved;
}

void onQuitByte() {
  char bytes[64];
  while (read(g_quitPipe[0], bytes, sizeof bytes) > 0) {
  }
  shellQuit();
  quitCloseModals();
}
} // namespace

void quitCloseModals() {
  // Each turn closes one; the bound guards against a window that refuses to close.
  for (int i = 0; i < 64; ++i) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    } else {
      return;
    }
  }
}

void quitSignalsInstall() {
  quitSignalsRemove();
  if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_quitPipe[0] = g_quitPipe[1] = -1;
  } else {
    g_quitWatch = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(g_quitWatch.get(), &QSocketNotifier::activated, [] { onQuitByte(); });
  }
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void quitSignalsRemove() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_quitWatch.reset();
  for (int& fd : g_quitPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
