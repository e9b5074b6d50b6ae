// The tile, map, sprite and I/O viewers as drawn and as used, editing and finding in the
// memory viewer, and register editing from the disassembler's panel.
#include "app/desktop/shell.h"
#include "app/desktop/viewers_gfx.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "debugger/disasm_view.h"
#include "debugger/mem_view.h"
#include "debugger/viewer.h"
#include "platform/platform.h"
#include "tests/desktop/desktop_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

QRgb at(const QImage& img, int x, int y) {
  return img.pixel(x, y) & 0xFFFFFF;
}

// A 4-bit tile of one colour index.
void putSolidTile(uint32_t address, uint8_t index) {
  for (uint32_t i = 0; i < 32; ++i) memPoke8(address + i, static_cast<uint8_t>(index | index << 4));
}

// Every label's text in the window, joined.
QString labels(QWidget* w) {
  QString all;
  for (QLabel* l : w->findChildren<QLabel*>()) all += l->text() + QLatin1Char('\n');
  return all;
}

// The viewer's picture (found by name: the class has no meta-object of its own).
ViewerPicture* pictureOf(QWidget* w) {
  return static_cast<ViewerPicture*>(w->findChild<QWidget*>(QStringLiteral("picture")));
}

class DesktopGfxViewers : public DesktopTest {
protected:
  QWidget* open(int command, QWidget** handle) {
    shellCommand(command);
    serveEvents();
    return *handle;
  }
};

TEST_F(DesktopGfxViewers, MenuOpensAndClosesEachViewer) {
  struct Viewer {
    int command;
    QWidget** handle;
    int32_t* flag;
    const char* title;
  } viewers[] = {{CMD_TILE_VIEWER, &g_hTileDlg, &g_tileViewerOpen, "Tile Viewer"},
                 {CMD_MAP_VIEWER, &g_hMapDlg, &g_mapViewerOpen, "Map Viewer"},
                 {CMD_OAM_VIEWER, &g_hOamDlg, &g_oamViewerOpen, "OAM Viewer"},
                 {CMD_IO_VIEWER, &g_hIoDlg, &g_ioViewerOpen, "I/O Viewer"}};
  for (const Viewer& v : viewers) {
    QWidget* w = open(v.command, v.handle);
    ASSERT_NE(w, nullptr) << v.title;
    EXPECT_EQ(w->windowTitle(), QString::fromLatin1(v.title));
    EXPECT_EQ(*v.flag, 1);
    w->close();
    serveEvents();
    EXPECT_EQ(*v.handle, nullptr) << v.title;
    EXPECT_EQ(*v.flag, 0);
  }
}

TEST_F(DesktopGfxViewers, TileViewerDrawsTilesAndNamesTheOneClicked) {
  memWrite16(0x05000000 + 2 * 5, 0x001F); // background colour 5: red
  putSolidTile(0x06000000 + 33 * 32, 5);   // tile 33: second row, second column
  QWidget* w = open(CMD_TILE_VIEWER, &g_hTileDlg);
  ASSERT_NE(w, nullptr);
  auto* picture = pictureOf(w);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->zoom(), 2);
  const QImage img = picture->grab().toImage();
  EXPECT_EQ(at(img, 2 * 8 + 3, 2 * 8 + 3), 0xF80000u);
  EXPECT_NE(at(img, 3, 3), 0xF80000u);
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(2 * 8 + 3, 2 * 8 + 3));
  EXPECT_TRUE(labels(w).contains("Tile 0x021  Address 06000420  Block 0")) << labels(w).toStdString();
  // A view refresh picks up memory changed since.
  putSolidTile(0x06000000, 5);
  emuRefreshViews();
  EXPECT_EQ(at(picture->grab().toImage(), 3, 3), 0xF80000u);
}

TEST_F(DesktopGfxViewers, MapViewerShowsTheMapAndTheCellClicked) {
  memWrite16(0x04000000, 0x0100);          // mode 0, BG0 on
  memWrite16(0x04000008, 0x0004 | 1 << 8); // char block 1, screen block 1
  memWrite16(0x05000000 + 2 * (2 * 16 + 7), 0x03E0); // palette 2, colour 7: green
  putSolidTile(0x06004000 + 9 * 32, 7);
  memWrite16(0x06000800 + (1 * 32 + 2) * 2, 0x2009); // cell (2, 1): tile 9, palette 2
  QWidget* w = open(CMD_MAP_VIEWER, &g_hMapDlg);
  ASSERT_NE(w, nullptr);
  auto* picture = pictureOf(w);
  const QImage img = picture->grab().toImage();
  EXPECT_EQ(img.width(), 256);
  EXPECT_EQ(at(img, 2 * 8 + 4, 8 + 4), 0x00F800u);
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(2 * 8 + 4, 8 + 4));
  EXPECT_TRUE(labels(w).contains("Cell 2,1  Entry 06000844 = 2009  Tile 0x009  Palette 2")) << labels(w).toStdString();
  EXPECT_TRUE(labels(w).contains("Screen base 06000800"));
}

TEST_F(DesktopGfxViewers, OamViewerOutlinesTheChosenSprite) {
  memWrite16(0x07000000 + 8 * 3, 40);          // sprite 3: y 40, square
  memWrite16(0x07000000 + 8 * 3 + 2, 0x4000 | 100); // 16x16 at x 100
  QWidget* w = open(CMD_OAM_VIEWER, &g_hOamDlg);
  ASSERT_NE(w, nullptr);
  auto* list = w->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 128);
  EXPECT_EQ(list->item(3)->text(), "  3  100, 40 16x16");
  list->setCurrentRow(3);
  serveEvents();
  EXPECT_TRUE(labels(w).contains("Position 100,40"));
  auto* picture = pictureOf(w);
  const QImage img = picture->grab().toImage();
  const int zoom = picture->zoom();
  EXPECT_EQ(at(img, 100 * zoom + 5, 40 * zoom), 0xFFFF00u); // the yellow outline's top edge
}

TEST_F(DesktopGfxViewers, IoViewerEditsFieldsAndValuesThroughTheWritePath) {
  QWidget* w = open(CMD_IO_VIEWER, &g_hIoDlg);
  ASSERT_NE(w, nullptr);
  auto* list = w->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ioSet16(0x000, 0x0080);
  emuRefreshViews();
  EXPECT_EQ(list->item(0)->text(), "04000000 DISPCNT      0080");
  list->setCurrentRow(0);
  auto* fields = w->findChild<QTableWidget*>();
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->item(0, 0)->text(), "BG mode");
  fields->item(0, 1)->setText("3");
  EXPECT_EQ(ioGet16(0x000), 0x0083);
  EXPECT_EQ(list->item(0)->text(), "04000000 DISPCNT      0083");
  // IF by value: writing 1 acknowledges the flag.
  ioSet16(0x202, 0x0009);
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().contains("IF ")) list->setCurrentRow(i);
  auto* value = w->findChild<QLineEdit*>();
  value->setText("8");
  QTest::keyClick(value, Qt::Key_Return);
  EXPECT_EQ(ioGet16(0x202), 0x0001);
  value->setText("10000");
  QTest::keyClick(value, Qt::Key_Return);
  EXPECT_TRUE(labels(w).contains("Not a 16-bit value"));
  EXPECT_EQ(ioGet16(0x202), 0x0001);
}

TEST_F(DesktopGfxViewers, MemoryViewerTypesOverTheDumpAndFinds) {
  QWidget* w = open(CMD_MEMORY_VIEWER, &g_hMemoryDlg);
  ASSERT_NE(w, nullptr);
  memViewGo("0x02000000");
  g_memViewUnit = 0;
  w->update();
  serveEvents();
  // Click the second byte's first digit, then type "C4".
  const int advance = 7;
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(MEMVIEW_DUMP_X + 3 * advance + 2, MEMVIEW_LIST_Y + 3));
  ASSERT_TRUE(g_memViewCursor.active);
  QTest::keyClicks(w, "c4");
  EXPECT_EQ(memRead8(0x02000001), 0xC4);
  EXPECT_EQ(memRead8(0x02000000), 0x00);
  // While editing, a held digit is text for the viewer, not a key of the key pad.
  w->activateWindow();
  if (QTest::qWaitForWindowActive(w) && QApplication::focusWidget() == w) {
    QTest::keyPress(w, Qt::Key_D);
    EXPECT_FALSE(platKeyDown('D'));
    QTest::keyRelease(w, Qt::Key_D);
  }
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(g_memViewCursor.active);

  memWrite32(0x02000400, 0x11223344);
  QLineEdit* find = nullptr;
  for (QLineEdit* e : w->findChildren<QLineEdit*>())
    if (e->placeholderText() == "Find") find = e;
  ASSERT_NE(find, nullptr);
  find->setText("44 33 22");
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(w->windowTitle(), "Memory Viewer - found at 02000400");
  EXPECT_EQ(g_memViewCursor.rowAddress, 0x02000400u);
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(w->windowTitle(), "Memory Viewer - not found");
  g_memViewCursor = MemViewCursor();
}

TEST_F(DesktopGfxViewers, RegisterDoubleClickSetsTheValueWhileStopped) {
  shellCommand(CMD_DISASSEMBLER);
  serveEvents();
  QWidget* w = g_hDisasmDlg;
  ASSERT_NE(w, nullptr);
  // Answer the value box with a new value for r2.
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QInputDialog*>(top)) {
        dialog->setTextValue("0x1234ABCD");
        dialog->accept();
      }
  });
  const int x = w->width() - DISASM_PANEL_RIGHT + 10, y = DISASM_LIST_Y + 2 * VIEW_ROW_HEIGHT + 5;
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  EXPECT_EQ(g_cpuState.r[2], 0x1234ABCDu);
}

} // namespace
