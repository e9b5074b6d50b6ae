// The debugger windows as drawn and as used: markers, row colours, palette blocks, Thumb
// rows after a step, the scroll bar, the address box, the unit buttons, the minimum size.
#include "app/desktop/shell.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/watch.h"
#include "debugger/disasm_view.h"
#include "core/debugport.h"
#include "debugger/debug_output.h"
#include "debugger/mem_view.h"
#include "tests/desktop/desktop_fixture.h"

#include <cstring>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

namespace {

constexpr uint32_t ROM = 0x08000000;
constexpr QRgb ARROW_GREEN = 0x00B000;
constexpr QRgb DISC_RED = 0xFF0000;

void putRom32(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

QImage shot(QWidget* w) {
  return w->grab().toImage();
}

QRgb at(const QImage& img, int x, int y) {
  return img.pixel(x, y) & 0xFFFFFF;
}

// Whether any pixel of the 14-pixel row at y, between x0 and x1, has exactly this colour.
bool rowHas(const QImage& img, int y, int x0, int x1, QRgb colour) {
  for (int yy = y; yy < y + 14; ++yy)
    for (int x = x0; x < x1; ++x)
      if (at(img, x, yy) == colour) return true;
  return false;
}

// Whether anything but white is drawn in the row between x0 and x1.
bool rowInked(const QImage& img, int y, int x0, int x1) {
  for (int yy = y; yy < y + 14; ++yy)
    for (int x = x0; x < x1; ++x)
      if (at(img, x, yy) != 0xFFFFFF) return true;
  return false;
}

int rowY(int row) {
  return DISASM_LIST_Y + 14 * row;
}

class DesktopViewers : public DesktopTest {
protected:
  QWidget* openDisassembler() {
    shellCommand(CMD_DISASSEMBLER);
    serveEvents();
    return g_hDisasmDlg;
  }
};

TEST_F(DesktopViewers, ArrowDiscAndGreyRowsAtTheirPlaces) {
  putRom32(ROM, 0xE3A00001); // MOV R0, #0x1
  ASSERT_EQ(g_cpuState.r[15], ROM + 4);
  QWidget* w = openDisassembler();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_disasmTop, ROM - 12);
  QImage img = shot(w);
  // The next instruction, 0x08000000, is the fourth row: the arrow at x 17, no disc.
  EXPECT_EQ(at(img, DISASM_ARROW_X + 5, rowY(3) + 7), ARROW_GREEN);
  EXPECT_EQ(at(img, DISASM_BREAKPOINT_X + 8, rowY(3) + 7), 0xFFFFFFu);
  EXPECT_EQ(at(img, DISASM_ARROW_X + 5, rowY(2) + 7), 0xFFFFFFu);
  // The three rows before it lie beyond the 1 KiB of region 7: grey, never black.
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(rowHas(img, rowY(row), DISASM_ADDRESS_X, 300, 0x808080)) << row;
    EXPECT_FALSE(rowHas(img, rowY(row), DISASM_ADDRESS_X, 300, 0x000000)) << row;
  }
  EXPECT_TRUE(rowHas(img, rowY(3), DISASM_ADDRESS_X, 300, 0x000000));

  // A click in the marker column of the fifth row sets the breakpoint of 0x08000004 and
  // shows the disc; a second click clears both.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, rowY(4) + 3));
  EXPECT_EQ(bpRead8(ROM + 4), 2);
  img = shot(w);
  EXPECT_EQ(at(img, DISASM_BREAKPOINT_X + 8, rowY(4) + 7), DISC_RED);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, rowY(4) + 3));
  EXPECT_EQ(bpRead8(ROM + 4), 0);
  img = shot(w);
  EXPECT_EQ(at(img, DISASM_BREAKPOINT_X + 8, rowY(4) + 7), 0xFFFFFFu);
}

TEST_F(DesktopViewers, RedRowsBelowTheWorkRam) {
  QWidget* w = openDisassembler();
  auto* box = w->findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  box->setEditText("0x01FFFFF8");
  w->findChild<QPushButton*>()->click();
  EXPECT_EQ(g_disasmTop, 0x01FFFFF8u);
  const QImage img = shot(w);
  EXPECT_TRUE(rowHas(img, rowY(1), DISASM_ADDRESS_X, 300, 0xFF0000));
  EXPECT_FALSE(rowHas(img, rowY(2), DISASM_ADDRESS_X, 300, 0xFF0000));
  EXPECT_TRUE(rowHas(img, rowY(2), DISASM_ADDRESS_X, 300, 0x000000));
}

TEST_F(DesktopViewers, SteppingIntoThumbCodeSwitchesToThumbRows) {
  putRom32(ROM, 0xE28F0001);                       // ADD R0, PC, #1
  putRom32(ROM + 4, 0xE12FFF10);                   // BX R0
  std::memcpy(memHostPtr(ROM + 8), "\x05\x24", 2); // MOV R4, #5
  QWidget* w = openDisassembler();
  const int wordEnd = DISASM_WORD_X + 8 * 7, textStart = DISASM_THUMB_TEXT_X;
  QImage img = shot(w);
  // ARM rows: eight digits of the word run past x = 174.
  EXPECT_TRUE(rowInked(img, rowY(3), wordEnd - 14, wordEnd));
  for (int step = 0; step < 2; ++step) {
    shellCommand(CMD_STEP_INTO);
    emuRunSlice();
  }
  ASSERT_EQ(g_cpuState.cpsr & CPSR_T, CPSR_T);
  serveEvents();
  img = shot(w);
  EXPECT_EQ(g_disasmThumb, 1u);
  const int row = static_cast<int>((ROM + 8 - g_disasmTop) / 2);
  ASSERT_GE(row, 0);
  ASSERT_LT(row, g_disasmRows);
  // The arrow on the Thumb instruction, its word four digits, its text from x = 174.
  EXPECT_EQ(at(img, DISASM_ARROW_X + 5, rowY(row) + 7), ARROW_GREEN);
  EXPECT_FALSE(rowInked(img, rowY(row), DISASM_WORD_X + 4 * 7 + 1, textStart));
  EXPECT_TRUE(rowInked(img, rowY(row), textStart, textStart + 7));
}

TEST_F(DesktopViewers, ScrollBarActionsAndListPicks) {
  QWidget* w = openDisassembler();
  auto* bar = w->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 0x0FFFFFFF);
  g_disasmTop = ROM;
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(g_disasmTop, ROM + 4);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(g_disasmTop, ROM + 84);
  bar->triggerAction(QAbstractSlider::SliderToMinimum); // the top request does nothing
  EXPECT_EQ(g_disasmTop, ROM + 84);
  EXPECT_EQ(bar->value(), static_cast<int>(ROM + 84));
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(g_disasmTop, 0x0FFFFFFCu);
  bar->setSliderPosition(0x03000002); // dragging the thumb
  EXPECT_EQ(g_disasmTop, 0x03000000u);

  // Picking a region base from the list jumps there without "Go".
  auto* box = w->findChild<QComboBox*>();
  ASSERT_EQ(box->count(), 11);
  EXPECT_EQ(box->itemText(7), "0x08000000");
  box->showPopup();
  QAbstractItemView* list = box->view();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(box->model()->index(7, 0)).center());
  serveEvents();
  EXPECT_EQ(g_disasmTop, ROM);
}

TEST_F(DesktopViewers, RowsFromTheWindowHeightAndTheMinimumSize) {
  QWidget* w = openDisassembler();
  w->resize(500, 300);
  shot(w);
  EXPECT_EQ(g_disasmRows, 20);
  w->resize(500, 301);
  shot(w);
  EXPECT_EQ(g_disasmRows, 21);
  w->resize(100, 100);
  EXPECT_GE(w->width(), 400);
  EXPECT_GE(w->height(), 200);
}

TEST_F(DesktopViewers, RunKeysReachTheMainWindowFromTheAddressBox) {
  QWidget* w = openDisassembler();
  w->activateWindow();
  if (!QTest::qWaitForWindowActive(w)) GTEST_SKIP() << "this display cannot activate a window";
  QLineEdit* edit = w->findChild<QComboBox*>()->lineEdit();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F9);
  EXPECT_EQ(g_emuState, EMU_RUN);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(g_emuState, EMU_STOP);
  QTest::keyClick(edit, Qt::Key_F7);
  EXPECT_EQ(g_emuState, EMU_RUN_CYCLES);
}

TEST_F(DesktopViewers, MemoryViewerGoUnitsAndColours) {
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  QWidget* w = g_hMemoryDlg;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_memViewTop & ~15u, 0x07FFFFF0u);
  auto* box = w->findChild<QComboBox*>();
  box->setEditText("0x03007FF8");
  w->findChild<QPushButton*>()->click();
  EXPECT_EQ(g_memViewTop, 0x03007FF0u);

  const auto buttons = w->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 5);
  EXPECT_EQ(buttons[3]->text(), "64bit");
  buttons[3]->click();
  EXPECT_EQ(g_memViewUnit, 3u);
  EXPECT_TRUE(buttons[3]->isChecked());
  EXPECT_FALSE(buttons[0]->isChecked());

  // A BIOS row is red, a cartridge row black.
  box->setEditText("0x01FFFFF0");
  w->findChild<QPushButton*>()->click();
  const QImage img = shot(w);
  EXPECT_TRUE(rowHas(img, 21, 4, 300, 0xFF0000));
  EXPECT_TRUE(rowHas(img, 21 + 14, 4, 300, 0x000000));
  EXPECT_FALSE(rowHas(img, 21 + 14, 4, 300, 0xFF0000));

  // The unit survives closing and reopening.
  shellCommand(CMD_MEMORY_VIEWER);
  shellCommand(CMD_MEMORY_VIEWER);
  serveEvents();
  EXPECT_TRUE(g_hMemoryDlg->findChildren<QRadioButton*>()[3]->isChecked());
  g_memViewUnit = 0;
}

TEST_F(DesktopViewers, PaletteBlocksAtTheirPlaces) {
  memWrite16(0x05000000, 0x001F);
  memWrite16(0x05000002, 0x83E0); // bit 15 is ignored
  memWrite16(0x050003FE, 0x7FFF);
  shellCommand(CMD_PALETTE_VIEWER);
  serveEvents();
  const QImage img = shot(g_hPaletteDlg);
  EXPECT_EQ(at(img, 16, 16), 0xF80000u);
  EXPECT_EQ(at(img, 23, 23), 0xF80000u);
  EXPECT_EQ(at(img, 24, 16), 0x00F800u);
  EXPECT_EQ(at(img, 16, 24), 0x000000u);
  EXPECT_EQ(at(img, 304, 136), 0xF8F8F8u);
  EXPECT_EQ(at(img, 311, 143), 0xF8F8F8u);
  EXPECT_EQ(at(img, 303, 136), 0x000000u);
}

TEST_F(DesktopViewers, BreakpointsAndWatchpointsAreAddedAndRemovedInTheirWindow) {
  shellCommand(CMD_BREAKPOINT_LIST);
  serveEvents();
  ASSERT_TRUE(g_hBpListDlg);
  EXPECT_TRUE(shellAction(CMD_BREAKPOINT_LIST)->isChecked());
  auto* kind = g_hBpListDlg->findChild<QComboBox*>("bpKind");
  auto* address = g_hBpListDlg->findChild<QLineEdit*>("bpAddress");
  auto* length = g_hBpListDlg->findChild<QLineEdit*>("bpLength");
  auto* list = g_hBpListDlg->findChild<QAbstractItemView*>("bpList");
  ASSERT_TRUE(kind && address && length && list);
  kind->setCurrentIndex(1); // a write watchpoint
  address->setText("0x03000010");
  length->setText("2");
  g_hBpListDlg->findChild<QPushButton*>("bpAdd")->click();
  kind->setCurrentIndex(0);
  address->setText("8000100");
  QTest::keyClick(address, Qt::Key_Return);
  serveEvents();
  EXPECT_EQ(bpRead8(0x08000100), BP_USER);
  ASSERT_EQ(watchList().size(), 1u);
  EXPECT_EQ(watchList()[0].length, 2u);
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Watchpoint  0x03000010  2 bytes  write");
  list->setCurrentIndex(list->model()->index(1, 0));
  g_hBpListDlg->findChild<QPushButton*>("bpRemove")->click();
  serveEvents();
  EXPECT_TRUE(watchList().empty());
  EXPECT_EQ(list->model()->rowCount(), 1);
  // A bad length is refused with its reason.
  kind->setCurrentIndex(3);
  address->setText("3000000");
  length->setText("0");
  g_hBpListDlg->findChild<QPushButton*>("bpAdd")->click();
  EXPECT_TRUE(watchList().empty());
  EXPECT_NE(g_hBpListDlg->findChild<QLabel*>("bpError")->text().indexOf("length"), -1);
  shellCommand(CMD_BREAKPOINT_LIST);
  EXPECT_FALSE(g_hBpListDlg);
  bpClearAll();
}

// The Debug Output window: the cartridge's messages as they come, kept while it is closed,
// emptied by Clear; it opens and closes from the Debugging menu like the viewers.
TEST_F(DesktopViewers, DebugOutputShowsTheCartridgesMessages) {
  debugOutputClear();
  ASSERT_TRUE(shellLoadRom(QString::fromStdString(romPath("tests/debug_print.bin"))));
  emuStart();
  for (int i = 0; i < 20 && g_emuState == EMU_RUN; ++i)
    emuRunSlice();
  ASSERT_EQ(debugOutputLineCount(), 3u) << "kept with the window closed";

  shellCommand(CMD_DEBUG_OUTPUT);
  ASSERT_TRUE(g_debugOutputOpen);
  EXPECT_TRUE(shellAction(CMD_DEBUG_OUTPUT)->isChecked());
  auto* text = g_hDebugOutputDlg->findChild<QPlainTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), "INFO: hello, world\nWARN: warn\nDEBUG: say \"hi\"\\");

  // A message while it is open appears once the events are served.
  g_debugPrintSink(DEBUG_LEVEL_ERROR, "late");
  serveEvents();
  EXPECT_TRUE(text->toPlainText().endsWith("\nERROR: late"));

  QPushButton* clear = nullptr;
  for (QPushButton* b : g_hDebugOutputDlg->findChildren<QPushButton*>())
    if (b->text() == "Clear") clear = b;
  ASSERT_NE(clear, nullptr);
  clear->click();
  EXPECT_TRUE(text->toPlainText().isEmpty());
  EXPECT_EQ(debugOutputLineCount(), 0u);

  shellCommand(CMD_DEBUG_OUTPUT);
  EXPECT_FALSE(g_debugOutputOpen);
  EXPECT_FALSE(shellAction(CMD_DEBUG_OUTPUT)->isChecked());
}

} // namespace
