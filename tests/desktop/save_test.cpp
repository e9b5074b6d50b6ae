// The desktop's save memory: the Options > "Save Type" setting and the "Save File" boxes.
#include "app/desktop/savesettings.h"
#include "app/desktop/shell.h"
#include "core/emu.h"
#include "core/profile.h"
#include "tests/desktop/desktop_fixture.h"

#include <cstring>
#include <filesystem>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>

namespace fs = std::filesystem;

namespace {
class DesktopSave : public DesktopTest {
protected:
  void SetUp() override {
    // The settings go to a folder of the test's own, never the user's.
    settings_ = fs::temp_directory_path() / ("varnel-desktop-settings-" + std::to_string(getpid()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings_.string()));
    DesktopTest::SetUp();
  }
  void TearDown() override {
    g_saveForcedType = SAVE_AUTO;
    machineSetProfile(MACHINE_CLASSIC);
    emuPowerOn();
    DesktopTest::TearDown();
    std::error_code ec;
    fs::remove_all(settings_, ec);
  }
  static QMenu* saveMenu() { return g_hWnd->menuBar()->findChild<QMenu*>("saveTypeMenu"); }
  fs::path settings_;
};

TEST_F(DesktopSave, TheMenuChoosesAndRemembersTheType) {
  QMenu* menu = saveMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 7);
  EXPECT_TRUE(menu->actions()[0]->isChecked()) << "Automatic by default";
  menu->actions()[3]->trigger(); // Flash 128 KB
  EXPECT_EQ(g_saveForcedType, SAVE_FLASH128);
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  g_saveForcedType = SAVE_AUTO;
  saveSettingsApply();
  EXPECT_EQ(g_saveForcedType, SAVE_FLASH128) << "read back from the settings";
}

TEST_F(DesktopSave, AFileOfAnotherSizeShowsABox) {
  machineSetProfile(MACHINE_HARDWARE);
  emuPowerOn();
  std::vector<uint8_t> rom(1024, 0);
  std::memcpy(rom.data() + 0x100, "SRAM_V113", 9);
  writeFile("game.gba", rom);
  writeFile("game.sav", std::vector<uint8_t>(100, 7));
  ASSERT_TRUE(shellLoadRom("game.gba"));
  EXPECT_TRUE(g_shownBoxes.empty()) << "not inside the load";
  serveEvents();
  ASSERT_EQ(g_shownBoxes.size(), 1u);
  EXPECT_EQ(g_shownBoxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(g_shownBoxes[0].caption, "Save File");
  EXPECT_TRUE(g_shownBoxes[0].details.contains("'game.sav' holds 100 bytes")) << g_shownBoxes[0].details.toStdString();
  EXPECT_EQ(fs::file_size("game.sav"), 100u);
}
} // namespace
