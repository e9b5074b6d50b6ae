// The key pad from the keyboard: key codes, held state, the key dialog and the key names.
#include "app/desktop/keydialog.h"
#include "app/desktop/keys.h"
#include "app/desktop/shell.h"
#include "core/emu.h"
#include "core/keypad.h"
#include "tests/desktop/desktop_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {
TEST(DesktopKeys, VirtualCodes) {
  struct Case {
    int key;
    bool keypad;
    uint32_t code;
  };
  const Case cases[] = {
      {Qt::Key_A, false, 0x41},       {Qt::Key_Z, false, 0x5A},           {Qt::Key_0, false, 0x30},
      {Qt::Key_9, false, 0x39},       {Qt::Key_Left, false, 0x25},        {Qt::Key_Up, false, 0x26},
      {Qt::Key_Right, false, 0x27},   {Qt::Key_Down, false, 0x28},        {Qt::Key_F1, false, 0x70},
      {Qt::Key_F9, false, 0x78},      {Qt::Key_F12, false, 0x7B},         {Qt::Key_Shift, false, 0x10},
      {Qt::Key_Control, false, 0x11}, {Qt::Key_Space, false, 0x20},       {Qt::Key_Return, false, 0x0D},
      {Qt::Key_Enter, false, 0x0D},   {Qt::Key_Backspace, false, 0x08},   {Qt::Key_Tab, false, 0x09},
      {Qt::Key_Escape, false, 0x1B},  {Qt::Key_Semicolon, false, 0xBA},   {Qt::Key_Colon, false, 0xBA},
      {Qt::Key_Comma, false, 0xBC},   {Qt::Key_Minus, false, 0xBD},       {Qt::Key_Period, false, 0xBE},
      {Qt::Key_Slash, false, 0xBF},   {Qt::Key_BracketLeft, false, 0xDB}, {Qt::Key_Apostrophe, false, 0xDE},
      {Qt::Key_Exclam, false, 0x31},  {Qt::Key_ParenRight, false, 0x30},  {Qt::Key_5, true, 0x65},
      {Qt::Key_Plus, true, 0x6B},     {Qt::Key_Enter, true, 0x0D},        {Qt::Key_unknown, false, 0},
      {Qt::Key_VolumeUp, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyVirtualCodeOf(c.key, c.keypad), c.code) << std::hex << c.key;
}

TEST(DesktopKeys, Names) {
  EXPECT_STREQ(keyNames[0x46], "46 (F)");
  EXPECT_STREQ(keyNames[0x27], "27 (RIGHT)");
  EXPECT_STREQ(keyNames[0x78], "78 (?)");
  EXPECT_STREQ(keyNames[0x00], "00 (?)");
  EXPECT_STREQ(keyNames[0x10], "10 (SHIFT)");
  EXPECT_STREQ(keyNames[0x11], "11 (CTRL)");
  EXPECT_STREQ(keyNames[0x20], "20 (SPACE)");
  EXPECT_STREQ(keyNames[0x30], "30 (0)");
  EXPECT_STREQ(keyNames[0x5A], "5A (Z)");
  EXPECT_STREQ(keyNames[0x70], "70 (F1)");
  EXPECT_STREQ(keyNames[0x77], "77 (F8)");
  EXPECT_STREQ(keyNames[0x7F], "7F (?)");
  // What the dialog shows: the table's names, and Qt's names where the table has none.
  const std::pair<uint32_t, const char*> shown[] = {
      {0x41, "41 (A)"},        {0x27, "27 (RIGHT)"},  {0x10, "10 (SHIFT)"},  {0x78, "78 (F9)"},
      {0x7B, "7B (F12)"},      {0x08, "08 (Backspace)"}, {0x09, "09 (Tab)"}, {0x65, "65 (Num+5)"},
      {0x6B, "6B (Num++)"},    {0xBA, "ba (;)"},      {0xDB, "db ([)"},      {0x90, "90 (NumLock)"},
      {0x80, "80 (F17)"},      {0x88, "88 (?)"},      {0x00, "00 (?)"},      {0x1234, "1234 (?)"},
  };
  for (auto [code, text] : shown)
    EXPECT_EQ(keyNameText(code), text) << std::hex << code;
}

using DesktopKeypad = DesktopTest;

TEST_F(DesktopKeypad, ReadKeypadFromKeyEvents) {
  QWidget* view = g_hWnd->centralWidget();
  EXPECT_EQ(readKeypad(), 0x03FF);
  QTest::keyPress(view, Qt::Key_F);
  QTest::keyPress(view, Qt::Key_Up);
  EXPECT_EQ(readKeypad(), 0x03BE);
  QTest::keyRelease(view, Qt::Key_F);
  EXPECT_EQ(readKeypad(), 0x03BF);
  // Two buttons on one key: both bits clear.
  g_keyMap[8] = 0x26;
  EXPECT_EQ(readKeypad(), 0x02BF);
  QTest::keyRelease(view, Qt::Key_Up);
  EXPECT_EQ(readKeypad(), 0x03FF);

  // Keys held when the program loses the keyboard are released.
  QTest::keyPress(view, Qt::Key_S);
  QTest::keyPress(view, Qt::Key_A);
  EXPECT_EQ(readKeypad(), 0x03F3);
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);
  EXPECT_EQ(readKeypad(), 0x03FF);
}

TEST_F(DesktopKeypad, AutoRepeatReleaseKeepsTheKeyHeld) {
  QWidget* view = g_hWnd->centralWidget();
  QTest::keyPress(view, Qt::Key_D);
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, "d", true);
  QCoreApplication::sendEvent(view, &repeatRelease);
  EXPECT_EQ(readKeypad(), 0x03FD);
  QTest::keyRelease(view, Qt::Key_D);
  EXPECT_EQ(readKeypad(), 0x03FF);
}

TEST_F(DesktopKeypad, TypingIntoAnAddressBoxLeavesTheGameAlone) {
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  QWidget* viewer = g_hMemoryDlg;
  ASSERT_NE(viewer, nullptr);
  viewer->activateWindow();
  if (!QTest::qWaitForWindowActive(viewer)) GTEST_SKIP() << "this display cannot activate a window";
  // The address box's line edit hands its focus to the box, which passes the keys on.
  auto* box = viewer->findChild<QComboBox*>();
  QLineEdit* edit = box->lineEdit();
  edit->setFocus();
  ASSERT_TRUE(QApplication::focusWidget() == edit || QApplication::focusWidget() == box);
  edit->clear();
  // A (Start), F (A), E (L) and D (B) typed as an address: held, yet no button.
  for (Qt::Key k : {Qt::Key_0, Qt::Key_A, Qt::Key_F, Qt::Key_E, Qt::Key_D}) {
    QTest::keyPress(edit, k);
    EXPECT_EQ(readKeypad(), 0x03FF) << k;
  }
  EXPECT_EQ(edit->text().toUpper(), "0AFED");
  // A key held in the game counts until it is released, wherever the focus has gone.
  for (Qt::Key k : {Qt::Key_A, Qt::Key_F, Qt::Key_E, Qt::Key_D})
    QTest::keyRelease(edit, k);
  g_keysDown[0x46] = true;
  EXPECT_EQ(readKeypad(), 0x03FE);
  QTest::keyRelease(edit, Qt::Key_F);
  EXPECT_EQ(readKeypad(), 0x03FF);
  // Outside a text field the same keys are buttons.
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  QWidget* picture = g_hWnd->centralWidget();
  g_hWnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(g_hWnd));
  picture->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), picture);
  QTest::keyPress(picture, Qt::Key_A);
  EXPECT_EQ(readKeypad(), 0x03F7);
  QTest::keyRelease(picture, Qt::Key_A);
}

class DesktopKeyDialog : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    dialog_ = keyDialogCreate(g_hWnd);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
    QApplication::setActiveWindow(dialog_);
  }
  void TearDown() override {
    delete dialog_;
    DesktopTest::TearDown();
  }
  QLineEdit* box(int index) {
    return dialog_->findChild<QLineEdit*>(QStringLiteral("key%1").arg(KEY_DIALOG_FIRST_BOX + index));
  }
  QDialog* dialog_ = nullptr;
};

TEST_F(DesktopKeyDialog, ShowsTheMapAndAssignsPressedKeys) {
  EXPECT_EQ(dialog_->windowTitle(), "Configure Keys");
  const char* shown[] = {"46 (F)",    "44 (D)",  "53 (S)",    "41 (A)", "27 (RIGHT)",
                         "25 (LEFT)", "26 (UP)", "28 (DOWN)", "52 (R)", "45 (E)"};
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    ASSERT_NE(box(i), nullptr) << i;
    EXPECT_EQ(box(i)->text().toStdString(), shown[i]) << i;
  }
  // The right arrow in the Select box.
  QTest::keyClick(box(2), Qt::Key_Right);
  EXPECT_EQ(g_keyMap[2], 0x27u);
  EXPECT_EQ(box(2)->text(), "27 (RIGHT)");
  // F9 is a key like any other here, and does not start emulation.
  QTest::keyClick(box(2), Qt::Key_F9);
  EXPECT_EQ(g_keyMap[2], 0x78u);
  EXPECT_EQ(box(2)->text(), "78 (F9)");
  EXPECT_EQ(g_emuState, EMU_IDLE);
  // A code of 0x80 or above in lower-case hexadecimal.
  QTest::keyClick(box(0), Qt::Key_Semicolon);
  EXPECT_EQ(g_keyMap[0], 0xBAu);
  EXPECT_EQ(box(0)->text(), "ba (;)");
  // Typing changes nothing but through an assignment.
  QTest::keyClicks(box(9), "x");
  EXPECT_EQ(g_keyMap[9], 0x58u);
  EXPECT_EQ(box(9)->text(), "58 (X)");
  // Alt combinations are left to the window system.
  QTest::keyClick(box(9), Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(g_keyMap[9], 0x58u);
}

TEST_F(DesktopKeyDialog, EscAndCloseBoxLeaveItOpenOkClosesIt) {
  emuStart();
  QTest::keyClick(box(4), Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(g_emuState, EMU_RUN); // Esc is no accelerator under the dialog
  EXPECT_EQ(g_keyMap[4], 0x27u);
  dialog_->close();
  EXPECT_TRUE(dialog_->isVisible());
  dialog_->reject();
  EXPECT_TRUE(dialog_->isVisible());

  QTest::keyClick(box(4), Qt::Key_L);
  auto* ok = dialog_->findChild<QPushButton*>("ok");
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(g_keyMap[4], 0x4Cu);
}

TEST_F(DesktopKeyDialog, CancelKeepsTheOldBindings) {
  QTest::keyClick(box(0), Qt::Key_Z);
  QTest::keyClick(box(6), Qt::Key_W);
  EXPECT_EQ(g_keyMap[0], 0x5Au);
  auto* cancel = dialog_->findChild<QPushButton*>("cancel");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_EQ(g_keyMap[0], 0x46u);
  EXPECT_EQ(g_keyMap[6], 0x26u);
}

TEST_F(DesktopKeyDialog, EnterPressesOk) {
  QTest::keyClick(box(1), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(g_keyMap[1], 0x44u);
}
} // namespace
