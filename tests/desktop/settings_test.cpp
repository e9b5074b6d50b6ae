// Settings kept between runs: the round trip through a restart, a damaged file, and the
// Recent ROMs list.
#include "app/desktop/display.h"
#include "app/desktop/settings.h"
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "app/desktop/statusbar.h"
#include "core/keypad.h"
#include "core/memsystem.h"
#include "core/log.h"
#include "core/sched.h"
#include "tests/desktop/desktop_fixture.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace fs = std::filesystem;

namespace {
class DesktopSettings : public DesktopTest {
protected:
  fs::path confFile() const { return scratch_.path() / "config" / "Varnel" / "Varnel.conf"; }
  // Ends the program as at exit and starts it again with the default globals.
  void restart() {
    shellShutdown();
    serveEvents();
    g_videoEnabled = 1;
    g_limitFrameRate = 1;
    g_displayIntegerScaling = false;
    statusBarSetVisible(true);
    for (int i = 0; i < KEYPAD_BUTTONS; ++i)
      g_keyMap[i] = 0x41;
    shellStartup(options_);
    serveEvents();
  }
};

TEST_F(DesktopSettings, ChoicesComeBackAtTheNextStart) {
  EXPECT_EQ(settingsFileName().toStdString(), confFile().string());
  const uint32_t keys[KEYPAD_BUTTONS] = {0x5A, 0x58, 0x10, 0x0D, 0x27, 0x25, 0x26, 0x28, 0x53, 0x41};
  std::copy(std::begin(keys), std::end(keys), g_keyMap);
  shellCommand(CMD_SCALE_3X);
  shellCommand(CMD_LIMIT_FRAME_RATE);
  shellCommand(CMD_ENABLE_VIDEO);
  shellCommand(CMD_INTEGER_SCALING);
  shellCommand(CMD_STATUS_BAR);
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  g_hMemoryDlg->resize(500, 420);
  serveEvents();
  restart();
  EXPECT_TRUE(std::equal(std::begin(keys), std::end(keys), g_keyMap));
  EXPECT_EQ(clientSize(), QSize(720, 480));
  EXPECT_TRUE(shellAction(CMD_SCALE_3X)->isChecked());
  EXPECT_EQ(g_limitFrameRate, 0);
  EXPECT_EQ(g_videoEnabled, 0u);
  EXPECT_TRUE(g_displayIntegerScaling);
  EXPECT_FALSE(statusBarVisible());
  EXPECT_FALSE(shellAction(CMD_STATUS_BAR)->isChecked());
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  EXPECT_EQ(g_hMemoryDlg->size(), QSize(500, 420));
  // The command line goes over the settings.
  options_.scale = 2;
  options_.unthrottled = true;
  restart();
  EXPECT_EQ(clientSize(), QSize(480, 320));
  EXPECT_EQ(g_limitFrameRate, 0);
  options_.scale = 1;
  options_.scaleGiven = true;
  restart();
  EXPECT_EQ(clientSize(), QSize(240, 160));
}

class DesktopDamagedSettings : public DesktopSettings {
protected:
  void prepareSettings() override {
    fs::create_directories(confFile().parent_path());
    writeFile(confFile(), {'[', 'v', 'i', 'd', 'e', 'o', '\n', 's', 'c', 'a', 'l', 'e', '=', '3', '\n', 0xFF, 0x00, '=', '\n'});
    logStartup();
  }
  void TearDown() override {
    DesktopSettings::TearDown();
    logShutdown();
  }
};

TEST_F(DesktopDamagedSettings, FallBackToDefaultsWithOneLogLine) {
  EXPECT_EQ(clientSize(), QSize(240, 160));
  EXPECT_EQ(g_limitFrameRate, 1);
  EXPECT_TRUE(statusBarVisible());
  logFlush();
  const std::string log = readText(scratch_.path() / LOG_FILE_NAME);
  size_t lines = 0;
  for (size_t at = log.find("Settings file"); at != std::string::npos; at = log.find("Settings file", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
  // The damaged file is kept aside and a sound one takes its place.
  EXPECT_TRUE(fs::exists(confFile().string() + ".bad"));
  EXPECT_TRUE(settingsUsable());
  shellCommand(CMD_SCALE_2X);
  restart();
  EXPECT_EQ(clientSize(), QSize(480, 320));
}

class DesktopUnreadableSettings : public DesktopSettings {
protected:
  void prepareSettings() override { fs::create_directories(confFile()); } // a folder in its place
};

TEST_F(DesktopUnreadableSettings, RunOnDefaults) {
  EXPECT_FALSE(settingsUsable());
  EXPECT_EQ(clientSize(), QSize(240, 160));
  shellCommand(CMD_SCALE_2X);
  restart();
  EXPECT_EQ(clientSize(), QSize(240, 160));
}

QStringList recentMenuTexts() {
  QStringList texts;
  for (int i = 0; i < SETTINGS_RECENT_MAX; ++i)
    if (QAction* a = shellAction(CMD_RECENT_FIRST + i)) texts << a->text();
  return texts;
}

TEST_F(DesktopSettings, RecentRomsNewestFirstTenAtMostWithClear) {
  EXPECT_FALSE(shellAction(CMD_RECENT_CLEAR)->isEnabled());
  std::vector<QString> paths;
  for (int i = 0; i < 12; ++i) {
    const fs::path p = scratch_.path() / ("game" + std::to_string(i) + ".gba");
    writeFile(p, {static_cast<uint8_t>(i), 0, 0, 0});
    paths.push_back(QString::fromStdString(p.string()));
    ASSERT_TRUE(shellLoadRom(paths.back()));
  }
  // A file that fails to load is not remembered.
  EXPECT_FALSE(shellLoadRom(QString::fromStdString((scratch_.path() / "missing.gba").string())));
  QStringList recent = settingsRecentRoms();
  ASSERT_EQ(recent.size(), SETTINGS_RECENT_MAX);
  for (int i = 0; i < SETTINGS_RECENT_MAX; ++i)
    EXPECT_EQ(recent[i], paths[static_cast<size_t>(11 - i)]) << i;
  // Loading one again moves it to the front, once.
  ASSERT_TRUE(shellLoadRom(paths[5]));
  recent = settingsRecentRoms();
  EXPECT_EQ(recent.size(), SETTINGS_RECENT_MAX);
  EXPECT_EQ(recent[0], paths[5]);
  EXPECT_EQ(recent.count(paths[5]), 1);
  EXPECT_EQ(recent[1], paths[11]);

  // The menu follows, and keeps the list at the next start.
  restart();
  const QStringList texts = recentMenuTexts();
  ASSERT_EQ(texts.size(), SETTINGS_RECENT_MAX);
  EXPECT_EQ(texts[0], "&1 " + paths[5]);
  EXPECT_EQ(texts[9], "&0 " + paths[2]);
  shellAction(CMD_RECENT_FIRST + 1)->trigger();
  EXPECT_EQ(memRanges[8][0], 11);
  EXPECT_EQ(g_romFileName, paths[11].toStdString());
  EXPECT_EQ(settingsRecentRoms()[0], paths[11]);
  shellAction(CMD_RECENT_CLEAR)->trigger();
  EXPECT_TRUE(settingsRecentRoms().isEmpty());
  EXPECT_TRUE(recentMenuTexts().isEmpty());
  EXPECT_FALSE(shellAction(CMD_RECENT_CLEAR)->isEnabled());
}

TEST_F(DesktopSettings, OpenDialogStartsInTheLastFolder) {
  const fs::path folder = scratch_.path() / "roms";
  fs::create_directories(folder);
  writeFile(folder / "a.gba", {1, 2, 3, 4});
  g_nextDialogFile = QString::fromStdString((folder / "a.gba").string());
  shellCommand(CMD_OPEN_ROM);
  g_romFileName.clear();
  restart();
  g_romFileName.clear();
  g_nextDialogFile.clear();
  shellCommand(CMD_OPEN_ROM);
  EXPECT_EQ(g_dialogStartPath.toStdString(), folder.string());
}
} // namespace
