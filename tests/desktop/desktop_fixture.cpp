#include "tests/desktop/desktop_fixture.h"
#include "app/desktop/pacer.h"
#include "app/desktop/padmap.h"
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "app/desktop/statusbar.h"
#include "app/desktop/display.h"
#include "core/emu.h"
#include "core/keypad.h"
#include "core/sched.h"

#include <atomic>
#include <fstream>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QSettings>

namespace fs = std::filesystem;

std::vector<ShownBox> g_shownBoxes;
QString g_nextDialogFile;
QString g_dialogStartPath;
QString g_dialogFilters;
int g_dialogCalls = 0;

namespace {
QString fakeDialog(QWidget*, const QString& startPath, const QString& filters) {
  ++g_dialogCalls;
  g_dialogStartPath = startPath;
  g_dialogFilters = filters;
  return g_nextDialogFile;
}

void recordBox(QWidget*, int icon, const QString& caption, const QString& text, const QString& details) {
  g_shownBoxes.push_back({icon, caption, text, details});
}

constexpr uint32_t defaultKeyMap[KEYPAD_BUTTONS] = {0x46, 0x44, 0x53, 0x41, 0x27,
                                                    0x25, 0x26, 0x28, 0x52, 0x45};
} // namespace

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  old_ = fs::current_path();
  dir_ = fs::temp_directory_path() /
         ("varnel-desktop-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::current_path(old_, ec);
  fs::remove_all(dir_, ec);
}

std::string romPath(const std::string& relative) {
  return std::string(VARNEL_ROM_DIR) + "/" + relative;
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string readText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void DesktopTest::SetUp() {
  g_shownBoxes.clear();
  g_nextDialogFile.clear();
  g_dialogStartPath.clear();
  g_dialogFilters.clear();
  g_dialogCalls = 0;
  g_shellOpenFileDialog = fakeDialog;
  g_shellMessageBox = recordBox;
  g_romFileName.clear();
  g_videoEnabled = 1;
  g_limitFrameRate = 1;
  g_displayIntegerScaling = false;
  statusBarSetVisible(true);
  std::copy(std::begin(defaultKeyMap), std::end(defaultKeyMap), g_keyMap);
  std::copy(std::begin(padDefaultMap), std::end(padDefaultMap), g_padMap);
  g_padDeadZone = PAD_DEAD_ZONE_DEFAULT;
  g_padButtons = 0;
  // Settings of the test's own, never the user's.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString((scratch_.path() / "config").string()));
  prepareSettings();
  shellStartup(options_);
  serveEvents();
}

void DesktopTest::TearDown() {
  shellSetPacerClock(pacerSystemClock());
  shellShutdown();
  serveEvents();
}

void DesktopTest::serveEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QSize DesktopTest::clientSize() {
  return g_hWnd->centralWidget()->size();
}
