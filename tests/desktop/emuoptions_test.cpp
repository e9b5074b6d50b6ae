// Options > Emulation Options: the machine profile dialog, the reload it causes and the
// stored choice.
#include "app/desktop/emuoptions.h"
#include "app/desktop/shell.h"
#include "app/desktop/startup.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/desktop/desktop_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {
class DesktopEmulationOptions : public DesktopTest {
protected:
  void TearDown() override {
    DesktopTest::TearDown();
    machineSetProfile(MACHINE_CLASSIC);
  }
  // Runs the menu command; while its dialog is open, picks item `index` and presses `button`.
  static void chooseInDialog(int index, const char* button) {
    QTimer::singleShot(0, [index, button] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Emulation Options");
      dialog->findChild<QComboBox*>("machine")->setCurrentIndex(index);
      dialog->findChild<QPushButton*>(button)->click();
    });
    shellCommand(CMD_EMULATION_OPTIONS);
  }
};

TEST_F(DesktopEmulationOptions, MenuItemIsEnabledAndShowsTheCurrentProfile) {
  ASSERT_NE(shellAction(CMD_EMULATION_OPTIONS), nullptr);
  EXPECT_TRUE(shellAction(CMD_EMULATION_OPTIONS)->isEnabled());
  EXPECT_EQ(shellAction(CMD_EMULATION_OPTIONS)->text(), "E&mulation Options...");
  for (MachineProfile profile : {MACHINE_CLASSIC, MACHINE_HARDWARE}) {
    machineSetProfile(profile);
    QDialog* dialog = emuOptionsCreate(g_hWnd);
    EXPECT_EQ(emuOptionsChosen(dialog), profile);
    delete dialog;
  }
}

TEST_F(DesktopEmulationOptions, ChangingTheProfilePowersOnAndReloadsTheCartridge) {
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/smoke.bin"))));
  const uint32_t firstWord = memRead32(0x08000000);
  emuStart();
  memRanges[3][0] = 0x5A; // work RAM the power-on clears
  bpWrite8(0x08000000, BP_USER);

  chooseInDialog(1, "ok");
  EXPECT_EQ(g_machineProfile, MACHINE_HARDWARE);
  EXPECT_EQ(memRead32(0x08000000), firstWord);
  EXPECT_EQ(memRanges[3][0], 0);
  EXPECT_EQ(bpRead8(0x08000000), 0);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(emuOptionsStoredMachine(), MACHINE_HARDWARE);
  EXPECT_EQ(QSettings("Varnel", "Varnel").value("emulation/machine").toString(), "hardware");

  // Cancel changes nothing; choosing the same profile does not power on again.
  memRanges[3][0] = 0x5A;
  chooseInDialog(0, "cancel");
  EXPECT_EQ(g_machineProfile, MACHINE_HARDWARE);
  chooseInDialog(1, "ok");
  EXPECT_EQ(memRanges[3][0], 0x5A);

  chooseInDialog(0, "ok");
  EXPECT_EQ(g_machineProfile, MACHINE_CLASSIC);
  EXPECT_EQ(emuOptionsStoredMachine(), MACHINE_CLASSIC);
  EXPECT_EQ(memRead32(0x08000000), firstWord);
}

TEST_F(DesktopEmulationOptions, TheStoredChoiceAndTheCommandLineChooseTheProfileAtStart) {
  shellShutdown();
  emuOptionsStoreMachine(MACHINE_HARDWARE);
  shellStartup(options_);
  EXPECT_EQ(g_machineProfile, MACHINE_HARDWARE);
  shellShutdown();

  options_.machine = "classic";
  shellStartup(options_);
  EXPECT_EQ(g_machineProfile, MACHINE_CLASSIC);
  EXPECT_EQ(emuOptionsStoredMachine(), MACHINE_HARDWARE); // the command line is for one run

  QSettings("Varnel", "Varnel").setValue("emulation/machine", "bogus");
  EXPECT_EQ(emuOptionsStoredMachine(), MACHINE_CLASSIC);
}
} // namespace
