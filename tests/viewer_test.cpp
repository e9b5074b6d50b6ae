// The debugger windows' logic: disassembler rows and markers, scrolling, breakpoint clicks,
// "Go", following the PC, the memory viewer's dumps and the palette viewer's blocks.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/disasm_view.h"
#include "debugger/symbols.h"
#include "debugger/mem_view.h"
#include "debugger/palette_view.h"
#include "debugger/viewer.h"
#include "tests/test_util.h"

#include <string>

namespace {

constexpr uint32_t ROM = 0x08000000;

void putRom32(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

class Viewers : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    g_disasmTop = 0;
    g_disasmRows = 0;
    g_disasmThumb = 0;
    g_memViewTop = 0;
    g_memViewUnit = 0;
  }
  void setThumb(bool thumb) {
    g_cpuState.cpsr = thumb ? (g_cpuState.cpsr | CPSR_T) : (g_cpuState.cpsr & ~CPSR_T);
  }
  DisasmRow row(int index) {
    DisasmRow r;
    disasmBuildRow(index, r);
    return r;
  }
};

// ---- disassembler window --------------------------------------------------------------

TEST_F(Viewers, OpeningAtResetShowsTheArrowOnTheFourthRowAfterThreeGreyRows) {
  putRom32(ROM, 0xE3A00001); // MOV R0, #0x1
  g_cpuState.r[15] = 0x08000004;
  disasmOpen();
  EXPECT_EQ(g_disasmTop, 0x07FFFFF4u);
  ASSERT_EQ(disasmBeginPaint(300), 20);
  EXPECT_EQ(g_disasmThumb, 0u);
  for (int i = 0; i < 3; ++i) {
    DisasmRow r = row(i);
    EXPECT_EQ(r.address, 0x07FFFFF4u + 4 * i);
    EXPECT_EQ(r.status, 1) << i; // beyond the 1 KiB buffer of region 7: a mirror
    EXPECT_EQ(VIEW_REGION_COLORS[r.status], 0x808080u);
    EXPECT_FALSE(r.arrow) << i;
  }
  DisasmRow r = row(3);
  EXPECT_TRUE(r.arrow);
  EXPECT_FALSE(r.breakpoint);
  EXPECT_EQ(r.status, 0);
  EXPECT_STREQ(r.addressText, "08000000");
  EXPECT_STREQ(r.wordText, "E3A00001");
  EXPECT_STREQ(r.text, "MOV R0, #0x1");
  EXPECT_EQ(r.textX, DISASM_ARM_TEXT_X);
  EXPECT_FALSE(row(4).arrow);
}

TEST_F(Viewers, RowColourFollowsTheKindOfMemory) {
  struct Case {
    uint32_t address;
    int status;
  } cases[] = {
      {0x00000000, 2}, {0x00003FFC, 2}, {0x01FFFFFC, 2}, {0x02000000, 0}, {0x0203FFFC, 0},
      {0x02040000, 1}, {0x03007FFC, 0}, {0x03008000, 1}, {0x050003FC, 0}, {0x05000400, 1},
      {0x08000000, 0}, {0x09FFFFFC, 0}, {0x0E00FFFC, 0}, {0x0E010000, 1},
  };
  disasmBeginPaint(300);
  for (const Case& c : cases) {
    g_disasmTop = c.address;
    EXPECT_EQ(row(0).status, c.status) << std::hex << c.address;
  }
  EXPECT_EQ(VIEW_REGION_COLORS[0], 0x000000u);
  EXPECT_EQ(VIEW_REGION_COLORS[2], 0xFF0000u);
}

TEST_F(Viewers, ThumbStateListsHalfwordsWithTheTextFurtherLeft) {
  std::memcpy(memHostPtr(0x08000100), "\x05\x24\x01\x3C", 4); // MOV R4, #5; SUB R4, #1
  g_cpuState.r[15] = 0x08000102;
  setThumb(true);
  g_disasmTop = 0x08000100;
  disasmBeginPaint(300);
  EXPECT_EQ(g_disasmThumb, 1u);
  DisasmRow r0 = row(0), r1 = row(1);
  EXPECT_TRUE(r0.arrow);
  EXPECT_FALSE(r1.arrow);
  EXPECT_EQ(r1.address, 0x08000102u);
  EXPECT_STREQ(r0.wordText, "2405");
  EXPECT_STREQ(r1.wordText, "3C01");
  EXPECT_EQ(r0.textX, DISASM_THUMB_TEXT_X);
  char expected[DISASM_THUMB_MAX + 1];
  disasmThumb(expected, 0x2405, 0x08000100);
  EXPECT_STREQ(r0.text, expected);
  // Back in ARM state the next paint lists words again.
  setThumb(false);
  disasmBeginPaint(300);
  EXPECT_EQ(row(0).textX, DISASM_ARM_TEXT_X);
  EXPECT_EQ(std::string(row(0).wordText).size(), 8u);
}

TEST_F(Viewers, RowCountCountsAPartlyVisibleLastRow) {
  struct Case {
    int height, rows;
  } cases[] = {{0, 0}, {20, 0}, {21, 1}, {34, 1}, {35, 2}, {300, 20}, {301, 21}, {768, 54}};
  for (const Case& c : cases) {
    EXPECT_EQ(disasmBeginPaint(c.height), c.rows) << c.height;
    EXPECT_EQ(g_disasmRows, c.rows);
  }
}

TEST_F(Viewers, ClickInTheMarkerColumnTogglesBitOneOfTheBreakpointByte) {
  g_disasmTop = 0x08000000;
  disasmBeginPaint(300);
  int y = DISASM_LIST_Y + 2 * VIEW_ROW_HEIGHT + 5; // third row
  bpWrite8(0x08000008, 0x01);
  EXPECT_TRUE(disasmClick(0, y));
  EXPECT_EQ(bpRead8(0x08000008), 0x03);
  EXPECT_TRUE(row(2).breakpoint);
  EXPECT_FALSE(row(1).breakpoint);
  bpWrite8(0x08000008, 0x00);
  EXPECT_TRUE(disasmClick(16, y));
  EXPECT_TRUE(row(2).breakpoint);
  EXPECT_TRUE(disasmClick(16, y));
  EXPECT_EQ(bpRead8(0x08000008), 0x00);
  EXPECT_FALSE(row(2).breakpoint);
  // Outside the marker column or on the header strip nothing happens.
  EXPECT_FALSE(disasmClick(17, y));
  EXPECT_FALSE(disasmClick(5, 20));
  EXPECT_FALSE(disasmClick(5, 3));
  EXPECT_EQ(bpRead8(0x08000008), 0x00);
  // The row boundary: y = 34 is still the first row, 35 the second.
  EXPECT_TRUE(disasmClick(5, 33));
  EXPECT_EQ(bpRead8(0x08000000), 0x02);
  EXPECT_TRUE(disasmClick(5, 34));
  EXPECT_EQ(bpRead8(0x08000004), 0x02);
}

TEST_F(Viewers, ThumbClickSetsTheOddByteOfTheHalfword) {
  setThumb(true);
  g_disasmTop = 0x08000100;
  disasmBeginPaint(300);
  EXPECT_TRUE(disasmClick(3, 21));
  EXPECT_EQ(bpRead8(0x08000101), 0x02);
  EXPECT_EQ(bpRead8(0x08000100), 0x00);
  EXPECT_TRUE(row(0).breakpoint);
  EXPECT_TRUE(disasmClick(3, 21 + VIEW_ROW_HEIGHT));
  EXPECT_EQ(bpRead8(0x08000103), 0x02);
}

TEST_F(Viewers, ScrollRequests) {
  struct Case {
    const char* what;
    bool thumb;
    uint32_t top;
    int request;
    int32_t track;
    uint32_t expected;
    bool moved;
  } cases[] = {
      {"line down, ARM", false, 0x08000000, VIEW_SCROLL_LINE_DOWN, 0, 0x08000004, true},
      {"line down, Thumb: still 4 bytes", true, 0x08000000, VIEW_SCROLL_LINE_DOWN, 0, 0x08000004, true},
      {"line up", false, 0x08000000, VIEW_SCROLL_LINE_UP, 0, 0x07FFFFFC, true},
      {"page down", false, 0x08000000, VIEW_SCROLL_PAGE_DOWN, 0, 0x08000050, true},
      {"page down, Thumb", true, 0x08000000, VIEW_SCROLL_PAGE_DOWN, 0, 0x08000050, true},
      {"page up", false, 0x08000050, VIEW_SCROLL_PAGE_UP, 0, 0x08000000, true},
      {"line up at 0 stays", false, 0, VIEW_SCROLL_LINE_UP, 0, 0, false},
      {"page up near 0 clamps", false, 0x10, VIEW_SCROLL_PAGE_UP, 0, 0, true},
      {"top request does nothing", false, 0x08000000, VIEW_SCROLL_TOP, 0, 0x08000000, false},
      {"bottom", false, 0x08000000, VIEW_SCROLL_BOTTOM, 0, 0x0FFFFFFC, true},
      {"thumb dragged", false, 0, VIEW_SCROLL_THUMB_TRACK, 0x03000007, 0x03000004, true},
      {"thumb released", false, 0, VIEW_SCROLL_THUMB_POSITION, 0x0FFFFFFF, 0x0FFFFFFC, true},
      {"end aligns an unaligned top", false, 0x08000002, VIEW_SCROLL_END, 0, 0x08000000, true},
      {"end on an aligned top", false, 0x08000000, VIEW_SCROLL_END, 0, 0x08000000, false},
      {"line down past the range clamps", false, 0x0FFFFFFC, VIEW_SCROLL_LINE_DOWN, 0, 0x0FFFFFFF, true},
      {"above the range clamps", false, 0x80000000, VIEW_SCROLL_LINE_DOWN, 0, 0x0FFFFFFF, true},
      {"unknown request", false, 0x08000000, 9, 0, 0x08000000, false},
  };
  for (const Case& c : cases) {
    setThumb(c.thumb);
    disasmBeginPaint(300);
    g_disasmTop = c.top;
    EXPECT_EQ(disasmScroll(c.request, c.track), c.moved) << c.what;
    EXPECT_EQ(g_disasmTop, c.expected) << c.what;
  }
}

TEST_F(Viewers, GoParsesHexadecimalWithItsPrefixes) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"0x08000000", 0x08000000},
      {"$8000000", 0x08000000},
      {"#8000000", 0x08000000},
      {"08000000", 0x08000000},
      {"0x03000000", 0x03000000},
      {"0x0800 0000", 0x80000000}, // the space counts as a digit 0
      {"0x8000002", 0x08000002},   // neither aligned nor clamped
      {"0xabcdef01", 0xABCDEF01},
      {"123456789", 0x23456789}, // the leading digit is shifted out
      {"12$34", 0x34},
      {"", 0},
      {"zz", 0},
  };
  for (const Case& c : cases) {
    g_disasmTop = 0x1234;
    disasmGo(c.text);
    EXPECT_EQ(g_disasmTop, c.expected) << c.text;
  }
  // Only the first 59 characters are read.
  std::string text(58, '0');
  EXPECT_EQ(viewParseAddress((text + "12").c_str()), 0x1u);
}

TEST_F(Viewers, FollowMovesOnceTheNextInstructionReachesTheLastRow) {
  g_disasmTop = 0x08000000;
  disasmBeginPaint(300);      // 20 rows: 0x08000000..0x0800004C
  disasmFollowPc(0x0800004C); // next instruction on row 18
  EXPECT_EQ(g_disasmTop, 0x08000000u);
  disasmFollowPc(0x08000050); // next instruction on the last row
  EXPECT_EQ(g_disasmTop, 0x08000048u);
  // The next instruction now stands in the second row.
  g_cpuState.r[15] = 0x08000050;
  disasmBeginPaint(300);
  EXPECT_TRUE(row(1).arrow);
  disasmFollowPc(0x08000047); // below the top
  EXPECT_EQ(g_disasmTop, 0x0800003Fu);

  setThumb(true);
  g_disasmTop = 0x08000100;
  disasmFollowPc(0x08000126); // 20 Thumb rows end at 0x08000128
  EXPECT_EQ(g_disasmThumb, 1u);
  EXPECT_EQ(g_disasmTop, 0x08000100u);
  disasmFollowPc(0x08000128);
  EXPECT_EQ(g_disasmTop, 0x08000124u);
}

TEST_F(Viewers, FollowWithoutAPaintAlwaysMoves) {
  g_disasmRows = 0;
  g_disasmTop = 0x08000000;
  disasmFollowPc(0x08000004);
  EXPECT_EQ(g_disasmTop, 0x07FFFFFCu);
  disasmFollowPc(0x08000010);
  EXPECT_EQ(g_disasmTop, 0x08000008u);
}

TEST_F(Viewers, RegisterPanel) {
  for (int i = 0; i < 16; ++i)
    g_cpuState.r[i] = 0x11111111u * static_cast<uint32_t>(i);
  g_cpuState.r[15] = 0x0800001C;
  g_cpuState.cpsr = 0x6000005F;
  g_cpuState.spsr = 0xABCDEF01;
  const char* expected[DISASM_PANEL_LINES] = {
      "R0=00000000",  "R1=11111111",   "R2=22222222",   "R3=33333333",  "R4=44444444",
      "R5=55555555",  "R6=66666666",   "R7=77777777",   "R8=88888888",  "R9=99999999",
      "R10=AAAAAAAA", "R11=BBBBBBBB",  "R12=CCCCCCCC",  "R13=DDDDDDDD", "R14=EEEEEEEE",
      "R15=0800001C", "CPSR=6000005F", "SPSR=ABCDEF01", "flags -ZC-", "CPU mode SYS"};
  for (int line = 0; line < DISASM_PANEL_LINES; ++line) {
    char text[DISASM_PANEL_TEXT_MAX];
    disasmPanelLine(line, text);
    EXPECT_STREQ(text, expected[line]);
  }
}

TEST_F(Viewers, PaintReadsWithoutChangingMemoryOrRegisters) {
  // A PC-relative load reads its literal for the text; I/O registers read as they stand.
  putRom32(ROM, 0xE59F0000); // LDR R0, [PC, #0]
  ioSet16(IO_IF, 0x0001);
  CpuState before = g_cpuState;
  g_disasmTop = ROM;
  int rows = disasmBeginPaint(768);
  for (int i = 0; i < rows; ++i)
    row(i);
  g_disasmTop = 0x04000200;
  for (int i = 0; i < rows; ++i)
    row(i);
  EXPECT_EQ(std::memcmp(&before, &g_cpuState, sizeof before), 0);
  EXPECT_EQ(ioGet16(IO_IF), 0x0001);
}

TEST_F(Viewers, SteppingIntoThumbCodeSwitchesTheListingToThumbRows) {
  putRom32(ROM, 0xE28F0001);                       // ADD R0, PC, #1: the Thumb code below, odd
  putRom32(ROM + 4, 0xE12FFF10);                   // BX R0
  std::memcpy(memHostPtr(ROM + 8), "\x05\x24", 2); // MOV R4, #5
  g_cpuState.r[15] = ROM + 4;
  g_disasmFollowPc = disasmFollowPc;
  disasmOpen();
  disasmBeginPaint(300);
  for (int step = 0; step < 2; ++step) {
    emuStepInto(1);
    emuRunSlice();
  }
  g_disasmFollowPc = nullptr;
  ASSERT_EQ(g_cpuState.r[15], ROM + 10);
  disasmBeginPaint(300);
  EXPECT_EQ(g_disasmThumb, 1u);
  DisasmRow r = row(static_cast<int>((ROM + 8 - g_disasmTop) / 2));
  EXPECT_EQ(r.address, ROM + 8);
  EXPECT_TRUE(r.arrow);
  EXPECT_STREQ(r.wordText, "2405");
  EXPECT_EQ(r.textX, DISASM_THUMB_TEXT_X);
}

TEST(ViewerLayout, DialogUnitsUseTheEightPointDialogFont) {
  EXPECT_EQ(viewDluToPixelsX(299), 449);
  EXPECT_EQ(viewDluToPixelsY(184), 299);
  EXPECT_EQ(viewDluToPixelsX(72), 108);
  EXPECT_EQ(viewDluToPixelsX(20), 30);
  EXPECT_EQ(viewDluToPixelsY(11), 18);
  EXPECT_EQ(viewDluToPixelsX(102), 153);
  EXPECT_EQ(viewDluToPixelsY(2), 3);
}

// ---- memory viewer --------------------------------------------------------------------

TEST_F(Viewers, MemoryRowInEachUnit) {
  for (int i = 0; i < 16; ++i)
    memRanges[2][i] = static_cast<uint8_t>(0x11 * i);
  const char* expected[MEMVIEW_UNIT_COUNT] = {
      "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ", "1100 3322 5544 7766 9988 BBAA DDCC FFEE ",
      "33221100 77665544 BBAA9988 FFEEDDCC ", "7766554433221100 FFEEDDCCBBAA9988 ",
      "FFEEDDCCBBAA99887766554433221100"};
  for (uint32_t unit = 0; unit < MEMVIEW_UNIT_COUNT; ++unit) {
    MemViewRow r;
    memViewBuildRow(0x02000000, unit, r);
    EXPECT_STREQ(r.dumpText, expected[unit]) << memViewUnitNames[unit];
    EXPECT_STREQ(r.addressText, "02000000");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Viewers, MemoryCharacterColumn) {
  struct Case {
    uint8_t byte;
    char16_t shown;
  } cases[] = {{0x00, '.'},    {0x1F, '.'},    {0x20, ' '},    {0x41, 'A'},    {0x7E, '~'},
               {0x7F, 0x7F},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x92, 0x2019}, {0x9F, 0x0178},
               {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (int i = 0; i < 13; ++i)
    memRanges[3][i] = cases[i].byte;
  MemViewRow r;
  memViewBuildRow(0x03000000, 0, r);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(memViewChar(cases[i].byte), cases[i].shown) << std::hex << int(cases[i].byte);
    EXPECT_EQ(r.chars[i], cases[i].shown);
  }
}

TEST_F(Viewers, MemoryViewOpensBelowThePcAndColoursRows) {
  g_cpuState.r[15] = 0x08000004;
  memViewOpen();
  EXPECT_EQ(memViewBeginPaint(300), 20);
  EXPECT_EQ(g_memViewTop, 0x07FFFFF0u);
  MemViewRow r;
  memViewBuildRow(g_memViewTop, g_memViewUnit, r);
  EXPECT_EQ(r.status, 1);
  memViewBuildRow(0x00000000, 0, r);
  EXPECT_EQ(r.status, 2);
  memViewBuildRow(0x08000000, 0, r);
  EXPECT_EQ(r.status, 0);
}

TEST_F(Viewers, MemoryViewRowCount) {
  struct Case {
    int height, rows;
  } cases[] = {{0, 0}, {21, 0}, {22, 1}, {35, 1}, {36, 2}, {301, 20}, {302, 21}};
  for (const Case& c : cases)
    EXPECT_EQ(memViewBeginPaint(c.height), c.rows) << c.height;
}

TEST_F(Viewers, MemoryViewScrollAndGo) {
  struct Case {
    const char* what;
    uint32_t top;
    int request;
    int32_t track;
    uint32_t expected; // after the next paint's rounding
    bool moved;
  } cases[] = {
      {"line down", 0x02000000, VIEW_SCROLL_LINE_DOWN, 0, 0x02000010, true},
      {"page down", 0x02000010, VIEW_SCROLL_PAGE_DOWN, 0, 0x02000150, true},
      {"line up at 0", 0, VIEW_SCROLL_LINE_UP, 0, 0, false},
      {"top does nothing", 0x02000000, VIEW_SCROLL_TOP, 0, 0x02000000, false},
      {"bottom", 0x02000000, VIEW_SCROLL_BOTTOM, 0, 0x0FFFFFF0, true},
      {"thumb position is a row", 0, VIEW_SCROLL_THUMB_TRACK, 0x300000, 0x03000000, true},
      {"line down at the end", 0x0FFFFFF0, VIEW_SCROLL_LINE_DOWN, 0, 0x0FFFFFF0, true},
  };
  for (const Case& c : cases) {
    g_memViewTop = c.top;
    EXPECT_EQ(memViewScroll(c.request, c.track), c.moved) << c.what;
    memViewBeginPaint(300);
    EXPECT_EQ(g_memViewTop, c.expected) << c.what;
  }
  memViewGo("0x03007FF8");
  EXPECT_EQ(g_memViewTop, 0x03007FF0u);
  memViewGo("$0800 0000");
  EXPECT_EQ(g_memViewTop, 0x80000000u);
}

TEST_F(Viewers, MemoryUnitChoice) {
  memViewSetUnit(3);
  EXPECT_EQ(g_memViewUnit, 3u);
  memViewSetUnit(5);
  EXPECT_EQ(g_memViewUnit, 3u);
}

// ---- palette viewer -------------------------------------------------------------------

TEST(PaletteView, ColourConversion) {
  struct Case {
    uint16_t color;
    uint32_t rgb;
  } cases[] = {{0x001F, 0xF80000}, {0x03E0, 0x00F800}, {0x7C00, 0x0000F8}, {0x7FFF, 0xF8F8F8},
               {0xFFFF, 0xF8F8F8}, {0x8000, 0x000000}, {0x0421, 0x080808}, {0x801F, 0xF80000}};
  for (const Case& c : cases)
    EXPECT_EQ(paletteColorRgb(c.color), c.rgb) << std::hex << c.color;
}

TEST(PaletteView, BlockPositions) {
  struct Case {
    int entry, x, y;
  } cases[] = {{0, 16, 16},     {1, 24, 16},    {15, 136, 16},  {16, 16, 24},
               {255, 136, 136}, {256, 184, 16}, {257, 192, 16}, {511, 304, 136}};
  for (const Case& c : cases) {
    PaletteBlockPos p = paletteBlockPos(c.entry);
    EXPECT_EQ(p.x, c.x) << c.entry;
    EXPECT_EQ(p.y, c.y) << c.entry;
  }
}

TEST_F(Viewers, PaletteEntriesComeFromPaletteMemory) {
  memWrite16(0x05000000, 0x001F);
  memWrite16(0x050003FE, 0xFFFF);
  EXPECT_EQ(paletteEntryRgb(0), 0xF80000u);
  EXPECT_EQ(paletteEntryRgb(511), 0xF8F8F8u);
  EXPECT_EQ(paletteEntryRgb(256), 0u);
  memReset();
  for (int entry = 0; entry < PALETTE_ENTRY_COUNT; ++entry)
    ASSERT_EQ(paletteEntryRgb(entry), 0u) << entry;
}

} // namespace

// With the program's symbols: label rows before functions, branch targets named, "Go" by
// name, clicks and the follow test counting instruction rows only.
TEST_F(Viewers, SymbolsAddLabelRowsAndNameBranchTargets) {
  putRom32(ROM + 0x08, 0xEB000002); // BL $08000018
  symbolsSet({{"main", ROM + 0x04, 0x10, true, false, true}, {"helper", ROM + 0x18, 8, true, false, true}});
  g_disasmTop = ROM;
  ASSERT_EQ(disasmBeginPaint(DISASM_LIST_Y + 9 * VIEW_ROW_HEIGHT), 9);
  struct Case {
    int row;
    bool label;
    uint32_t address;
    const char* text; // the label, or the end of the instruction's text
  } cases[] = {
      {0, false, ROM, nullptr},          {1, true, ROM + 4, "main:"},      {2, false, ROM + 4, nullptr},
      {3, false, ROM + 8, "$08000018 <helper>"}, {7, true, ROM + 0x18, "helper:"}, {8, false, ROM + 0x18, nullptr},
  };
  for (const Case& c : cases) {
    DisasmRow r = row(c.row);
    EXPECT_EQ(r.label, c.label) << c.row;
    EXPECT_EQ(r.address, c.address) << c.row;
    if (c.label) {
      EXPECT_STREQ(r.text, c.text);
      EXPECT_EQ(r.textX, DISASM_ADDRESS_X);
      EXPECT_STREQ(r.addressText, "");
    } else if (c.text) {
      const std::string text = r.text;
      EXPECT_EQ(text.substr(text.size() - std::strlen(c.text)), c.text) << text;
    }
  }
  // A click on a label row sets nothing; on the row after it, the function's first word.
  const int labelY = DISASM_LIST_Y + 1 * VIEW_ROW_HEIGHT + 2;
  EXPECT_FALSE(disasmClick(3, labelY));
  EXPECT_TRUE(disasmClick(3, labelY + VIEW_ROW_HEIGHT));
  EXPECT_EQ(bpRead8(ROM + 4), BP_USER);
  // Seven instruction rows (0x08000000-0x08000018): the follow moves once the next
  // instruction passes them.
  g_disasmTop = ROM;
  disasmFollowPc(ROM + 0x18);
  EXPECT_EQ(g_disasmTop, ROM);
  disasmFollowPc(ROM + 0x1C);
  EXPECT_EQ(g_disasmTop, ROM + 0x14);
  // "Go" by name, with an offset; names win over hexadecimal of the same spelling.
  disasmGo(" helper+0x4 ");
  EXPECT_EQ(g_disasmTop, ROM + 0x1C);
  memViewGo("main");
  EXPECT_EQ(g_memViewTop, ROM);
  disasmGo("0x123");
  EXPECT_EQ(g_disasmTop, 0x123u);
  symbolsClear();
  disasmGo("main");
  EXPECT_EQ(g_disasmTop, 0xA00u) << "the hexadecimal reading without symbols";
}
