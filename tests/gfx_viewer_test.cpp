// The logic of the tile, map, sprite and I/O viewers, memory editing and search in the memory
// viewer, and register editing in the disassembler's panel.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/memsystem.h"
#include "debugger/disasm_view.h"
#include "debugger/gfx_decode.h"
#include "debugger/io_view.h"
#include "debugger/map_view.h"
#include "debugger/mem_view.h"
#include "debugger/oam_view.h"
#include "debugger/palette_view.h"
#include "debugger/tile_view.h"
#include "debugger/viewer.h"
#include "tests/test_util.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Stores the value little-endian: 0x3405 puts 0x05 at address and 0x34 at address + 1.
void poke16(uint32_t address, uint16_t value) {
  memPoke8(address, static_cast<uint8_t>(value));
  memPoke8(address + 1, static_cast<uint8_t>(value >> 8));
}
// Each colour takes two bytes, and object colours start 0x200 bytes after background ones, so
// background colour 33 lands at GFX_PALETTE_BASE + 66.
void setColor(bool obj, int index, uint16_t color) {
  poke16(GFX_PALETTE_BASE + (obj ? 0x200u : 0u) + 2u * static_cast<uint32_t>(index), color);
}
// A 4-bit tile whose pixel (x, y) has colour index (x + y) & 15.
void put4bppTile(uint32_t address) {
  // Each row takes 4 bytes with two pixels per byte, the even-x pixel in the low nibble. For
  // example, row 1, x 0 gives 1 | 2 << 4 = 0x21.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; x += 2)
      memPoke8(address + y * 4 + x / 2, static_cast<uint8_t>(((x + y) & 15) | ((x + 1 + y) & 15) << 4));
}

// SetUp calls freshMachine() before every test body, so each case below builds all the memory and
// register state it checks.
class GfxViewers : public ::testing::Test {
protected:
  void SetUp() override { freshMachine(); }
};

// ---- tile viewer ----------------------------------------------------------------------

TEST_F(GfxViewers, TileSheetDrawsFourBitTilesWithTheChosenBank) {
  // Palette bank 2 covers colour indices 32 to 47. Giving index i the colour i + 1 is why the
  // expected pixel adds 1 to the tile's colour index.
  for (int i = 0; i < 16; ++i) setColor(false, 32 + i, static_cast<uint16_t>(i + 1)); // bank 2
  // 4-bit tiles are 32 bytes apart and block 1 starts 0x4000 into VRAM. Tile 3 sits in the sheet's
  // top row at x 24, which the loop below reads.
  put4bppTile(0x06004000 + 3 * 32); // block 1, tile 3
  TileViewSettings s;
  s.block = 1;
  s.bank = 2;
  // A block's 512 four-bit tiles form 32 columns and 16 rows of 8 pixels, so the sheet is 128
  // pixels tall.
  ASSERT_EQ(tileViewHeight(s), 128);
  std::vector<uint32_t> sheet(TILEVIEW_WIDTH * 128);
  tileViewRender(s, sheet.data(), TILEVIEW_WIDTH);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(sheet[y * TILEVIEW_WIDTH + 24 + x], paletteColorRgb(static_cast<uint16_t>(((x + y) & 15) + 1)))
          << x << "," << y;
}

// The tile number is row * 32 + column, where a cell is 8 * zoom pixels wide. The address is the
// block base plus the cell index times 32 bytes for 4-bit tiles or 64 for 8-bit. For example,
// block 2, 8-bit, zoom 2 at (48, 16) is column 3, row 1, giving 35 and 0x06008000 + 35 * 64 =
// 0x060088C0. In block 4 with 8-bit tiles the number doubles: cell 33 is tile 66, and the address
// is still 33 * 64 past 0x06010000.
TEST_F(GfxViewers, TileHitsNameTheTileAsMapsAndSpritesDo) {
  struct Case {
    int block;
    bool bpp8;
    int zoom, x, y;
    bool valid;
    int tileNumber;
    uint32_t address;
  } cases[] = {
      {0, false, 1, 0, 0, true, 0, 0x06000000},
      {1, false, 1, 8 * 31, 8 * 15, true, 511, 0x06007FE0},
      {1, false, 1, 8 * 31, 8 * 16, false, 0, 0},   // below the block's 512 tiles
      {2, true, 2, 16 * 3, 16 * 1, true, 35, 0x060088C0},
      {4, false, 1, 8, 8, true, 33, 0x06010420},
      {4, true, 1, 8, 8, true, 66, 0x06010840},     // sprites count 8-bit tiles in pairs
      {4, true, 4, 32 * 31 + 31, 32 * 15 + 31, true, 1022, 0x06017FC0},
      {0, false, 1, TILEVIEW_WIDTH, 0, false, 0, 0}, // right of the sheet
      {0, false, 1, -1, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    TileViewSettings s;
    s.block = c.block;
    s.bpp8 = c.bpp8;
    s.zoom = c.zoom;
    const TileViewHit hit = tileViewHitTest(s, c.x, c.y);
    EXPECT_EQ(hit.valid, c.valid) << c.block << " " << c.x << "," << c.y;
    if (!c.valid || !hit.valid) continue;
    EXPECT_EQ(hit.tileNumber, c.tileNumber) << c.block << " " << c.x << "," << c.y;
    EXPECT_EQ(hit.address, c.address) << c.block << " " << c.x << "," << c.y;
  }
  TileViewSettings s;
  s.block = 4;
  // In block 4, the cell at (8, 0) is tile 1, 32 bytes into object VRAM. The text gives the tile
  // number in three hex digits and the address in eight.
  EXPECT_EQ(tileViewHitText(tileViewHitTest(s, 8, 0)), "Tile 0x001  Address 06010020  OBJ");
}

// ---- map viewer -----------------------------------------------------------------------

TEST_F(GfxViewers, TextMapEntriesFollowTheScreenBlockLayouts) {
  // Each 2 KiB screen block holds 32x32 two-byte entries, so an offset within a block is row * 64
  // + column * 2. A 512-wide map puts columns 32 to 63 in the next block, and rows 32 and up
  // follow after those. For example, {512, 33, 34} is in block 3 (0x1800) at row 2, column 1,
  // giving 0x1800 + 0x82.
  struct Case {
    int width, column, row;
    uint32_t offset;
  } cases[] = {
      {256, 0, 0, 0},          {256, 31, 31, 0x7FE},    {512, 32, 0, 0x800},    {512, 63, 31, 0xFFE},
      {256, 0, 32, 0x800},     {512, 0, 32, 0x1000},    {512, 32, 32, 0x1800},  {512, 33, 34, 0x1882},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mapViewTextEntry(0x06008000, c.width, c.column, c.row), 0x06008000 + c.offset)
        << c.width << " " << c.column << "," << c.row;
}

// The mode comes from DISPCNT's low bits and the size from control bits 14 to 15. Text sizes are
// 256 or 512 per axis, and affine maps are 128 << size, so size 3 is 1024. A background the mode
// does not draw gives MAPVIEW_NONE with zero size.
TEST_F(GfxViewers, BackgroundsAreDescribedByModeAndControl) {
  struct Case {
    uint16_t dispcnt, control;
    int bg;
    MapViewKind kind;
    int width, height;
  } cases[] = {
      {0x0100, 0x0000, 0, MAPVIEW_TEXT, 256, 256},   {0x0000, 0x4000, 1, MAPVIEW_TEXT, 512, 256},
      {0x0000, 0x8000, 3, MAPVIEW_TEXT, 256, 512},   {0x0000, 0xC000, 0, MAPVIEW_TEXT, 512, 512},
      {0x0001, 0x0000, 2, MAPVIEW_AFFINE, 128, 128}, {0x0002, 0xC000, 3, MAPVIEW_AFFINE, 1024, 1024},
      {0x0002, 0x0000, 0, MAPVIEW_NONE, 0, 0},       {0x0003, 0x0000, 2, MAPVIEW_BITMAP, 240, 160},
      {0x0005, 0x0000, 2, MAPVIEW_BITMAP, 160, 128}, {0x0004, 0x0000, 1, MAPVIEW_NONE, 0, 0},
      {0x0006, 0x0000, 2, MAPVIEW_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    ioSet16(0x000, c.dispcnt);
    ioSet16(0x008 + 2 * static_cast<uint32_t>(c.bg), c.control);
    const MapViewBg m = mapViewDescribe(c.bg);
    EXPECT_EQ(m.kind, c.kind) << c.dispcnt << " bg" << c.bg;
    EXPECT_EQ(m.width, c.width) << c.dispcnt << " bg" << c.bg;
    EXPECT_EQ(m.height, c.height) << c.dispcnt << " bg" << c.bg;
  }
  // BG1: priority 2, char block 1, 8-bit colour, screen block 31, mosaic, scrolled.
  ioSet16(0x000, 0x0200);
  // 0x1FC6 decodes as priority 2 (bits 0-1) and char block 1 (bits 2-3), which gives 0x06004000.
  // Bit 6 sets mosaic and bit 7 sets 8-bit colour. Screen block 31 is in bits 8-12, giving
  // 0x06000000 + 31 * 0x800 = 0x0600F800.
  ioSet16(0x00A, 0x1FC6);
  // Offsets 0x014 and 0x016 are BG1's horizontal and vertical scroll. They are read back unchanged
  // as scrollX and scrollY.
  ioSet16(0x014, 0x0123);
  ioSet16(0x016, 0x0005);
  const MapViewBg m = mapViewDescribe(1);
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.priority, 2);
  EXPECT_EQ(m.charBase, 0x06004000u);
  EXPECT_EQ(m.screenBase, 0x0600F800u);
  EXPECT_TRUE(m.bpp8);
  EXPECT_TRUE(m.mosaic);
  EXPECT_EQ(m.scrollX, 0x123);
  EXPECT_EQ(m.scrollY, 5);
  // The first line names the mode, the background and whether it is enabled (DISPCNT bit 9 turns
  // BG1 on).
  const std::vector<std::string> lines = mapViewLines(m);
  EXPECT_EQ(lines.front(), "Mode 0  BG1 on");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Screen base 0600F800"), lines.end());
}

TEST_F(GfxViewers, MapCellsAndPictureShowTilePaletteAndFlips) {
  ioSet16(0x000, 0x0100);
  // Char block 1 is at 0x06004000 and screen block 2 at 0x06001000, where the entry below is
  // poked.
  ioSet16(0x008, 0x0004 | 2 << 8); // char block 1, screen block 2
  put4bppTile(0x06004000 + 5 * 32);
  for (int i = 0; i < 16; ++i) setColor(false, 3 * 16 + i, static_cast<uint16_t>(0x20 * i));
  // Entry 0x3405 holds tile 5 in bits 0-9, H-flip in bit 10 (0x400) and palette 3 in bits 12-15.
  // Row 2, column 1 sits (2 * 32 + 1) * 2 = 0x82 bytes into the screen block.
  poke16(0x06001000 + (2 * 32 + 1) * 2, 0x3405); // cell (1, 2): tile 5, H-flip, palette 3
  const MapViewBg m = mapViewDescribe(0);
  // Pixel (15, 16) falls in cell column 15 / 8 = 1 and row 16 / 8 = 2.
  const MapViewCell cell = mapViewCellAt(m, 8 + 7, 16);
  ASSERT_TRUE(cell.valid);
  EXPECT_EQ(cell.column, 1);
  EXPECT_EQ(cell.row, 2);
  EXPECT_EQ(cell.tile, 5);
  EXPECT_EQ(cell.palette, 3);
  EXPECT_TRUE(cell.hflip);
  EXPECT_FALSE(cell.vflip);
  EXPECT_EQ(mapViewCellText(m, cell), "Cell 1,2  Entry 06001082 = 3405  Tile 0x005  Palette 3  H-flip");
  // x 256 is just past the right edge of a 256-wide map, so no cell is returned.
  EXPECT_FALSE(mapViewCellAt(m, 256, 0).valid);
  std::vector<uint32_t> picture(256 * 256);
  mapViewRender(m, picture.data(), 256);
  // Flipped: the tile's right column comes first. Its pixel (7, 1) has index 8.
  EXPECT_EQ(picture[17 * 256 + 8], paletteColorRgb(0x20 * 8));
}

// ---- sprite viewer --------------------------------------------------------------------

TEST_F(GfxViewers, SpriteShapesAndSizes) {
  // The shape comes from attribute 0 bits 14-15 and the size from attribute 1 bits 14-15. Shape 3
  // (0xC000) has no sizes and is reported by validShape.
  struct Case {
    int shape, size, width, height;
  } cases[] = {
      {0, 0, 8, 8},   {0, 1, 16, 16}, {0, 2, 32, 32}, {0, 3, 64, 64}, {1, 0, 16, 8},  {1, 1, 32, 8},
      {1, 2, 32, 16}, {1, 3, 64, 32}, {2, 0, 8, 16},  {2, 1, 8, 32},  {2, 2, 16, 32}, {2, 3, 32, 64},
  };
  for (const Case& c : cases) {
    poke16(GFX_OAM_BASE, static_cast<uint16_t>(c.shape << 14));
    poke16(GFX_OAM_BASE + 2, static_cast<uint16_t>(c.size << 14));
    const OamViewSprite s = oamViewDecode(0);
    EXPECT_TRUE(s.validShape);
    EXPECT_EQ(s.width, c.width) << c.shape << "/" << c.size;
    EXPECT_EQ(s.height, c.height) << c.shape << "/" << c.size;
  }
  poke16(GFX_OAM_BASE, 0xC000);
  EXPECT_FALSE(oamViewDecode(0).validShape);
}

TEST_F(GfxViewers, SpriteAttributesDecode) {
  // Sprite 5: y 250, affine with double size, semi-transparent, 8-bit, wide 32x16; x -1,
  // affine group 3; tile 0x2A, priority 2, palette 9.
  poke16(GFX_OAM_BASE + 40, 0x4000 | 0x2000 | 0x0400 | 0x0300 | 250);
  // Attribute 1 holds size 2 in bits 14-15 and affine group 3 in bits 9-13. The 9-bit x 0x1FF is
  // sign-extended to -1.
  poke16(GFX_OAM_BASE + 42, 0x8000 | 3 << 9 | 0x1FF);
  // Attribute 2 holds palette 9 in bits 12-15, priority 2 in bits 10-11 and tile 0x2A in the low
  // bits.
  poke16(GFX_OAM_BASE + 44, 0x9000 | 0x0800 | 0x2A);
  // Affine group n starts n * 32 bytes into OAM, with PA at byte 6 and PB at byte 14. The values
  // are 8.8 fixed point: 0x0100 is 1.0 and 0xFF80 is -128 / 256 = -0.5.
  poke16(GFX_OAM_BASE + 3 * 32 + 6, 0x0100);  // PA 1.0
  poke16(GFX_OAM_BASE + 3 * 32 + 14, 0xFF80); // PB -0.5
  const OamViewSprite s = oamViewDecode(5);
  EXPECT_EQ(s.x, -1);
  EXPECT_EQ(s.y, 250);
  EXPECT_TRUE(s.affine);
  EXPECT_TRUE(s.doubleSize);
  EXPECT_FALSE(s.hidden);
  EXPECT_EQ(s.mode, 1);
  EXPECT_TRUE(s.bpp8);
  EXPECT_EQ(s.width, 32);
  EXPECT_EQ(s.height, 16);
  EXPECT_EQ(s.affineIndex, 3);
  EXPECT_EQ(s.pa, 0x100);
  EXPECT_EQ(s.pb, -0x80);
  EXPECT_EQ(s.tile, 0x2A);
  EXPECT_EQ(s.priority, 2);
  EXPECT_EQ(s.palette, 9);
  // Double size doubles the 32x16 box to 64x32. Since 250 + 32 passes 256, y is shown as 250 - 256
  // = -6.
  const OamViewRect r = oamViewScreenRect(s);
  EXPECT_EQ(r.x, -1);
  EXPECT_EQ(r.y, 250 - 256); // 32 lines high doubled: wraps to the top
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 32);
  const std::vector<std::string> lines = oamViewLines(s);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PA 1.000  PB -0.500"), lines.end());
  // Not affine: bit 9 hides the sprite and attribute 1 carries the flips.
  poke16(GFX_OAM_BASE, 0x0200);
  poke16(GFX_OAM_BASE + 2, 0x3000);
  const OamViewSprite plain = oamViewDecode(0);
  EXPECT_TRUE(plain.hidden);
  EXPECT_TRUE(plain.hflip && plain.vflip);
  EXPECT_EQ(oamViewScreenRect(plain).y, 0);
}

// Attribute 1 size 1 with shape 0 is 16x16. With 1D mapping the next tile row follows the first
// row's two tiles, at 4 + 2 = 6. With 2D mapping it is 32 tiles on, at 4 + 32 = 36. Bytes 0x11 and
// 0x22 fill those tiles with colour 1 and colour 2.
TEST_F(GfxViewers, SpriteTilesFollowOneOrTwoDimensionalMapping) {
  // A 16x16 4-bit sprite at tile 4: its lower-left tile is 6 with 1D mapping, 36 with 2D.
  for (int i = 1; i < 16; ++i) setColor(true, i, static_cast<uint16_t>(i));
  for (uint32_t b = 0; b < 32; ++b) {
    memPoke8(GFX_OBJ_VRAM_BASE + 6 * 32 + b, 0x11);
    memPoke8(GFX_OBJ_VRAM_BASE + 36 * 32 + b, 0x22);
  }
  poke16(GFX_OAM_BASE + 2, 0x4000);
  poke16(GFX_OAM_BASE + 4, 4);
  const OamViewSprite s = oamViewDecode(0);
  for (bool oneD : {true, false}) {
    std::vector<uint32_t> pixels(16 * 16, 0xDEAD);
    oamViewRender(s, oneD, pixels.data(), 16);
    // Pixel (0, 8) is the first pixel of the lower-left tile. Tile 4 itself is left zero, so pixel
    // 0 must keep its 0xDEAD fill.
    EXPECT_EQ(pixels[8 * 16], paletteColorRgb(oneD ? 1 : 2)) << oneD;
    EXPECT_EQ(pixels[0], 0xDEADu) << oneD; // colour 0 is transparent
  }
}

// ---- I/O viewer -----------------------------------------------------------------------

TEST_F(GfxViewers, IoRegisterTableIsOrderedAndEveryFieldRoundTrips) {
  // The checks across the table are: registers in ascending, non-overlapping offsets; unique
  // names; ioViewFind returning that same entry; and fields that fit the register without
  // overlapping.
  std::set<std::string> names;
  int lastEnd = 0;
  for (int i = 0; i < IO_VIEW_REGISTER_COUNT; ++i) {
    const IoViewRegister& r = ioViewRegisters[i];
    EXPECT_GE(r.offset, lastEnd) << r.name;
    lastEnd = r.offset + r.size;
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    EXPECT_EQ(ioViewFind(r.offset), &r);
    uint32_t covered = 0;
    for (int f = 0; f < r.fieldCount; ++f) {
      const IoViewField& field = r.fields[f];
      EXPECT_LE(field.shift + field.width, r.size * 8) << r.name << " " << field.name;
      // A width of 32 would make 1u << 32 undefined, so a full-width field takes every bit
      // directly.
      const uint32_t mask = field.width >= 32 ? ~0u : ((1u << field.width) - 1) << field.shift;
      EXPECT_EQ(covered & mask, 0u) << r.name << " " << field.name << " overlaps";
      covered |= mask;
      const uint32_t max = field.width >= 32 ? ~0u : (1u << field.width) - 1;
      // Setting the field's maximum into 0xA5A5A5A5 must change only the field's bits. The
      // alternating pattern shows any stray change outside the mask.
      const uint32_t value = ioViewFieldSet(0xA5A5A5A5u, field, max);
      EXPECT_EQ(ioViewFieldGet(value, field), max) << r.name << " " << field.name;
      EXPECT_EQ(value & ~mask, 0xA5A5A5A5u & ~mask) << r.name << " " << field.name;
      EXPECT_EQ(ioViewFieldGet(ioViewFieldSet(value, field, 0), field), 0u);
    }
  }
  EXPECT_EQ(ioViewFind(0x002), nullptr);
  const IoViewRegister* dispcnt = ioViewFind(0x000);
  ASSERT_NE(dispcnt, nullptr);
  // The row text holds the full address, the padded name and a four-digit value. 0x0403 has mode 3
  // in the low bits and bit 10 set, which is the BG2 field.
  EXPECT_EQ(ioViewRowText(*dispcnt, 0x0403), "04000000 DISPCNT      0403");
  EXPECT_EQ(ioViewFieldText(dispcnt->fields[0], 0x0403), "BG mode: 3");
  EXPECT_EQ(ioViewFieldText(dispcnt->fields[8], 0x0403), "BG2: on");
  // The screen base field of the register at 0x008 is bits 8-12 of 0x1F00 and is shown in both hex
  // and decimal.
  EXPECT_EQ(ioViewFieldText(ioViewFind(0x008)->fields[4], 0x1F00), "Screen base: 0x1F (31)");
}

TEST_F(GfxViewers, IoEditsGoThroughTheWritePathInBothProfiles) {
  for (MachineProfile profile : {MACHINE_CLASSIC, MACHINE_HARDWARE}) {
    ProfileScope scope(profile);
    const IoViewRegister* iflags = ioViewFind(0x202);
    ASSERT_NE(iflags, nullptr);
    ioSet16(0x202, 0x0005);
    // Writing 1 to a flag acknowledges it, as a program's store does.
    ioViewWrite(*iflags, 0x0001);
    EXPECT_EQ(ioViewRead(*iflags), 0x0004u) << profile;
    const IoViewRegister* bg2x = ioViewFind(0x028);
    // A 32-bit register takes the whole value and reads it back as written.
    ioViewWrite(*bg2x, 0x0ABCDEF1);
    EXPECT_EQ(ioViewRead(*bg2x), 0x0ABCDEF1u) << profile;
    // The memory viewer's byte edits: a byte of IF acknowledges its own flags only.
    ioSet16(0x202, 0x0303);
    // Writing 0x01 to IF's high byte clears only bit 8 of 0x0303, so the low byte's flags stay and
    // IF reads 0x0203.
    memViewPokeByte(0x04000203, 0x01);
    EXPECT_EQ(ioGet16(0x202), 0x0203) << profile;
  }
}

// A bare value, "0x" or "$" means hex and "#" means decimal. Surrounding spaces are allowed. The
// value must fit in the given bit count, so "#256" fails for 8 bits and "#1A" fails as decimal.
TEST_F(GfxViewers, IoValuesParse) {
  struct Case {
    const char* text;
    int bits;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"1F", 16, true, 0x1F},   {"0x1f", 16, true, 0x1F}, {"$FFFF", 16, true, 0xFFFF}, {"#31", 8, true, 31},
      {"10000", 16, false, 0},  {"#256", 8, false, 0},    {"", 16, false, 0},          {"1G", 16, false, 0},
      {"#1A", 16, false, 0},    {" 7 ", 3, true, 7},      {"FFFFFFFF", 32, true, 0xFFFFFFFF},
      {"100000000", 32, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ioViewParseValue(c.text, c.bits, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// ---- memory viewer: editing and search ------------------------------------------------

TEST_F(GfxViewers, TypingOverTheDumpWritesTheDigitsBytes) {
  // Per unit: the column clicked and the byte and nibble it edits.
  struct Case {
    // Each unit of 2^unit bytes takes its digits plus one space: 3 columns for bytes, 5 for
    // halfwords, 9 for words. Digits run from the most significant byte down, so halfword column 0
    // edits offset 1's high nibble and column 3 edits offset 0's low nibble.
    uint32_t unit;
    int column;
    uint32_t offset;
    bool high;
  } cases[] = {
      {0, 0, 0, true},   {0, 1, 0, false},  {0, 3, 1, true},   {0, 45, 15, true}, {1, 0, 1, true},
      {1, 3, 0, false},  {1, 5, 3, true},   {2, 0, 3, true},   {2, 9, 7, true},   {3, 0, 7, true},
      {3, 15, 0, false}, {3, 17, 15, true}, {4, 0, 15, true},  {4, 31, 0, false},
  };
  for (const Case& c : cases) {
    uint32_t offset;
    bool high;
    ASSERT_TRUE(memViewColumnByte(c.unit, c.column, offset, high)) << c.unit << " " << c.column;
    EXPECT_EQ(offset, c.offset) << c.unit << " " << c.column;
    EXPECT_EQ(high, c.high) << c.unit << " " << c.column;
  }
  uint32_t offset;
  bool high;
  // Column 2 of a byte dump is the separating space, and column 8 of the word dump is the space
  // after a word. Column 32 in 16-byte units is past the 32 digits, so none of these edit
  // anything.
  EXPECT_FALSE(memViewColumnByte(0, 2, offset, high));  // the space after a byte
  EXPECT_FALSE(memViewColumnByte(2, 8, offset, high));
  EXPECT_FALSE(memViewColumnByte(4, 32, offset, high));

  // Typing "1234" at the last halfword of a row writes 0x1234 there and goes on to the next row.
  g_memViewTop = 0x02000000;
  g_memViewUnit = 1;
  // With 7-pixel characters this clicks column 35 of the second row, which is halfword 7 (35 / 5)
  // of row 0x02000010. Its first digit edits address 0x0200001F, so the halfword written is at
  // 0x0200001E.
  ASSERT_TRUE(memViewEditClick(MEMVIEW_DUMP_X + 35 * 7, MEMVIEW_LIST_Y + VIEW_ROW_HEIGHT, 7));
  for (char c : std::string("1234")) EXPECT_TRUE(memViewEditType(c));
  EXPECT_EQ(memRead16(0x0200001E), 0x1234);
  EXPECT_EQ(g_memViewCursor.rowAddress, 0x02000020u);
  EXPECT_EQ(g_memViewCursor.column, 0);
  // 'g' is not a hex digit, so it is refused.
  EXPECT_FALSE(memViewEditType('g'));
  // The cartridge takes the debugger's store; I/O registers their write path (IF acknowledges).
  g_memViewUnit = 0;
  g_memViewTop = 0x08000000;
  ASSERT_TRUE(memViewEditClick(MEMVIEW_DUMP_X, MEMVIEW_LIST_Y, 7));
  memViewEditType('A');
  // Digits are taken in either case: 'A' then 'b' makes the byte 0xAB.
  memViewEditType('b');
  EXPECT_EQ(memRead8(0x08000000), 0xAB);
  ioSet16(0x000, 0x1234);
  // A byte poke to DISPCNT's low byte replaces 0x34 with 0x80 and keeps the high byte 0x12.
  memViewPokeByte(0x04000000, 0x80);
  EXPECT_EQ(ioGet16(0x000), 0x1280);
  // A click one pixel left of the dump starts no edit.
  EXPECT_FALSE(memViewEditClick(MEMVIEW_DUMP_X - 1, MEMVIEW_LIST_Y, 7));
}

TEST_F(GfxViewers, FindStaysInsideItsRegionAndHonoursAlignment) {
  MemFindPattern p;
  // Spaces separate groups of hex digit pairs, in either case, giving 4 bytes here.
  ASSERT_TRUE(memFindParse("de ad BEEF", MEMFIND_BYTES, p));
  ASSERT_EQ(p.length, 4);
  // At the very start and the very end of IWRAM; one crossing the end is never found.
  const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
  for (uint32_t i = 0; i < 4; ++i) {
    memPoke8(0x03000000 + i, bytes[i]);
    memPoke8(0x03007FFC + i, bytes[i]);
    // These four bytes start two bytes before EWRAM's end, so a match there would cross the
    // region's end.
    memPoke8(0x02000000 + MEM_EWRAM_SIZE - 2 + i, bytes[i]); // the last 2 bytes of EWRAM and beyond
  }
  EXPECT_EQ(memFind(p, 0x02FFFFFF, true), -1); // an address past EWRAM's first copy
  EXPECT_EQ(memFind(p, 0x03000000 - 1 + 0x01000000, true), -1);
  // The search begins after the start address, so the match at 0x03000000 itself is skipped and
  // the next one, at IWRAM's last word, is found.
  EXPECT_EQ(memFind(p, 0x03000000, true), 0x03007FFC);
  EXPECT_EQ(memFind(p, 0x03007FFC, true), -1);
  EXPECT_EQ(memFind(p, 0x03007FFC, false), 0x03000000);
  EXPECT_EQ(memFind(p, 0x03000000, false), -1);
  // The match crossing EWRAM's end is not reported, and the search does not go on into IWRAM.
  EXPECT_EQ(memFind(p, 0x02000000, true), -1);
  // A 32-bit value is looked for at word addresses only.
  ASSERT_TRUE(memFindParse("0x11223344", MEMFIND_32, p));
  EXPECT_EQ(p.align, 4u);
  // 0x11223344 is placed at 0x02000102, which is not word aligned, and again at 0x02000108. Only
  // the aligned copy is found, in either direction.
  poke16(0x02000102, 0x3344);
  poke16(0x02000104, 0x1122);
  poke16(0x02000108, 0x3344);
  poke16(0x0200010A, 0x1122);
  EXPECT_EQ(memFind(p, 0x02000000, true), 0x02000108);
  EXPECT_EQ(memFind(p, 0x0200010A, false), 0x02000108);
  // Decimal 513 is 0x0201, stored little-endian as 01 02.
  ASSERT_TRUE(memFindParse("#513", MEMFIND_16, p));
  EXPECT_EQ(p.bytes[0], 0x01);
  EXPECT_EQ(p.bytes[1], 0x02);
  struct Bad {
    const char* text;
    MemFindKind kind;
  } bad[] = {{"", MEMFIND_BYTES}, {"A", MEMFIND_BYTES}, {"A BC", MEMFIND_BYTES}, {"XY", MEMFIND_BYTES},
             {"100", MEMFIND_8}, {"10000", MEMFIND_16}, {"#9A", MEMFIND_32}, {"", MEMFIND_32}};
  // Rejected inputs: empty text; a group with an odd digit count; non-hex digits; values too wide
  // for 8 or 16 bits; and "#" followed by non-decimal digits.
  for (const Bad& b : bad) EXPECT_FALSE(memFindParse(b.text, b.kind, p)) << b.text;
}

// ---- register editing -----------------------------------------------------------------

TEST_F(GfxViewers, RegisterEditsBankModesAndRefuseWhatCannotBe) {
  // Indices 0-15 are r0-r15, 16 is CPSR and 17 is SPSR. Index 20 is refused. In ARM state r15 is
  // the next instruction plus 4.
  g_cpuState.cpsr = CPU_MODE_SYSTEM;
  g_cpuState.r[13] = 0x03007F00;
  g_cpuState.r[15] = 0x08000104; // next instruction 0x08000100
  EXPECT_TRUE(disasmEditRegister(3, 0xCAFEF00D));
  EXPECT_EQ(g_cpuState.r[3], 0xCAFEF00Du);
  EXPECT_FALSE(disasmEditRegister(17, 1)); // System mode has no SPSR
  // 0x05 is not a mode, so the edit fails and CPSR stays System.
  EXPECT_FALSE(disasmEditRegister(16, 0x00000005)); // not a mode
  EXPECT_EQ(g_cpuState.cpsr, CPU_MODE_SYSTEM);
  // Into IRQ mode: r13 is IRQ's own; back in System mode the old one returns.
  ASSERT_TRUE(disasmEditRegister(16, CPU_MODE_IRQ));
  g_cpuState.r[13] = 0x03007FA0;
  EXPECT_TRUE(disasmEditRegister(17, 0x1F));
  EXPECT_EQ(g_cpuState.spsr, 0x1Fu);
  // Back in System mode the System r13 returns. Setting T moves to Thumb state, where r15 is the
  // next instruction plus 2: 0x08000100 + 2.
  ASSERT_TRUE(disasmEditRegister(16, CPU_MODE_SYSTEM | CPSR_T | CPSR_Z));
  EXPECT_EQ(g_cpuState.r[13], 0x03007F00u);
  // Into Thumb state: r15 still names the same next instruction.
  EXPECT_EQ(g_cpuState.r[15], 0x08000102u);
  char text[DISASM_PANEL_TEXT_MAX];
  disasmPanelLine(18, text);
  EXPECT_STREQ(text, "flags -Z--");
  disasmPanelLine(19, text);
  EXPECT_STREQ(text, "CPU mode SYS");
  EXPECT_FALSE(disasmEditRegister(20, 0));
}

} // namespace
