// Background layer renderers: text, affine and bitmap backgrounds and their mosaic.
#include <gtest/gtest.h>

#include <random>

#include "tests/video_test_util.h"

namespace {
constexpr uint16_t T = PIXEL_TRANSPARENT;
// Colours stay inside 15 bits after the renderer's mask.
constexpr uint16_t bg(uint32_t i) {
  return BG_COLOR(i) & 0x7FFF;
}

class VideoBg : public ::testing::Test {
protected:
  void SetUp() override {
    videoMachine();
    paletteMarkEntries();
  }
  uint16_t out[SCREEN_WIDTH];
};

// BGxCNT fields.
constexpr uint16_t cnt(uint32_t charBlock, uint32_t screenBlock, uint32_t size, uint16_t flags = 0) {
  return static_cast<uint16_t>(charBlock << 2 | screenBlock << 8 | size << 14 | flags);
}
constexpr uint16_t CNT_MOSAIC = 0x40, CNT_256 = 0x80, CNT_WRAP = 0x2000;

// Tile t of a 256-colour character block: every pixel index (u, r) is r * 8 + u + 1, so that
// the colour names the pixel that was read.
void coordinateTile256(uint32_t charBase, uint32_t t) {
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t u = 0; u < 8; ++u)
      tileSet8(charBase + t * 64, u, r, static_cast<uint8_t>(r * 8 + u + 1));
}
void solidTile256(uint32_t charBase, uint32_t t, uint8_t index) {
  std::memset(memRanges[6] + charBase + t * 64, index, 64);
}
} // namespace

// ---- text backgrounds -------------------------------------------------------------------

// The tile-at-a-time path (no mosaic) and the pixel-at-a-time path (mosaic on, block 1 x 1)
// are two ways to draw the same line; on random video RAM they must agree for every map
// size, colour depth, scroll and line.
TEST_F(VideoBg, TextTilePathMatchesPixelPathOnRandomMaps) {
  std::mt19937 rng(1234);
  for (uint32_t i = 0; i < MEM_VRAM_SIZE; ++i)
    memRanges[6][i] = static_cast<uint8_t>(rng());
  for (uint32_t i = 0; i < 512; ++i)
    paletteSet(i, static_cast<uint16_t>(rng()));
  ioSet16(IO_MOSAIC, 0);
  const uint16_t offsets[] = {0, 1, 7, 8, 0xFF, 0x100, 0x1F8, 0x1FF, 0x3FF, 0xFFFF};
  uint16_t fast[SCREEN_WIDTH], slow[SCREEN_WIDTH];
  for (uint32_t size = 0; size < 4; ++size)
    for (uint16_t depth : {uint16_t(0), CNT_256})
      for (uint16_t hofs : offsets)
        for (int line : {0, 3, 159}) {
          uint16_t vofs = static_cast<uint16_t>(hofs * 3 + 5);
          uint16_t control = cnt(size == 3 ? 3 : 1, 28 + size / 2, size, depth);
          renderTextBg(line, control, fast, hofs, vofs);
          renderTextBg(line, control | CNT_MOSAIC, slow, hofs, vofs);
          ASSERT_EQ(0, std::memcmp(fast, slow, sizeof fast))
              << "size " << size << " depth " << depth << " hofs " << hofs << " line " << line;
        }
}

TEST_F(VideoBg, TextIndexZeroIsTransparentInEveryBank) {
  // Screen entry 0: tile 1, palette bank 5. Pixel 0 has index 0, pixel 1 index 3.
  vramSet16(0x800, 0x5001);
  tileSet4(32, 0, 0, 0);
  tileSet4(32, 1, 0, 3);
  for (uint16_t c = 0; c < 2; ++c) { // both drawing paths
    ioSet16(IO_MOSAIC, 0);
    renderTextBg(0, cnt(0, 1, 0, c ? CNT_MOSAIC : 0), out, 0, 0);
    EXPECT_EQ(out[0], T);
    EXPECT_EQ(out[1], bg(5 * 16 + 3));
  }
}

// Where the map entry of a screen pixel lies: each case stores tile 1 (solid index 9) at
// one halfword of the screen map and looks at the screen pixel that must read it.
TEST_F(VideoBg, TextMapLayoutAndWrap) {
  struct Case {
    const char* what;
    uint32_t size;
    uint16_t hofs, vofs;
    uint32_t entryIndex; // halfword index from the screen base
    int line, x;         // the screen pixel showing it
  };
  const Case cases[] = {
      {"offset 0x1F8 on a 256-wide map shows column 31 at the left edge", 0, 0x1F8, 0, 31, 0, 0},
      {"...and column 0 eight pixels later", 0, 0x1F8, 0, 0, 0, 8},
      {"512x256: x 256 reads the second 2 KB block", 1, 200, 0, 1024, 0, 56},
      {"512x256: column 63 then wraps to column 0", 1, 0x1F8, 0, 1024 + 31, 0, 0},
      {"256x512: y 256 reads the second block", 2, 0, 256, 1024, 0, 0},
      {"256x512: row 63", 2, 0, 504, 1024 + 31 * 32, 0, 0},
      {"512x512: x 256, y 256 reads the fourth block", 3, 56, 256 - 3, 3072, 3, 200},
      {"512x512: x 0, y 256 reads the third block", 3, 0, 256, 2048, 0, 0},
      {"vertical offset wraps at 512 on a 256-high map", 0, 0, 0xFFF8, 31 * 32, 0, 0},
      {"unmasked large offsets wrap", 3, 0xFE00, 0xFE00 + 8, 32, 0, 0},
  };
  solidTile256(0, 1, 9);
  for (const Case& c : cases) {
    std::memset(memRanges[6] + 0x800, 0, 0x2000);
    vramSet16(0x800 + c.entryIndex * 2, 1);
    renderTextBg(c.line, cnt(0, 1, c.size, CNT_256), out, c.hofs, c.vofs);
    EXPECT_EQ(out[c.x], bg(9)) << c.what;
    EXPECT_EQ(out[c.x == 0 ? 239 : c.x - 1], T) << c.what;
  }
}

TEST_F(VideoBg, TextFlipsAndColourDepths) {
  struct Case {
    const char* what;
    uint16_t entryFlags;
    int line;
    uint16_t expect0, expect7; // screen pixels 0 and 7
  };
  // Coordinate tile: pixel (u, r) has index r * 8 + u + 1.
  const Case cases[] = {
      {"plain", 0, 0, bg(1), bg(8)},
      {"horizontal flip", 0x400, 0, bg(8), bg(1)},
      {"vertical flip on a line with y & 7 = 0 reads row 7", 0x800, 0, bg(57), bg(64)},
      {"both flips on row 2", 0xC00, 2, bg(48), bg(41)},
      {"256 colours ignore the palette bank", 0xF000, 1, bg(9), bg(16)},
  };
  coordinateTile256(0, 1);
  for (const Case& c : cases) {
    vramSet16(0x800, static_cast<uint16_t>(1 | c.entryFlags));
    renderTextBg(c.line, cnt(0, 1, 0, CNT_256), out, 0, 0);
    EXPECT_EQ(out[0], c.expect0) << c.what;
    EXPECT_EQ(out[7], c.expect7) << c.what;
  }
  // 16 colours: the low nibble is the even pixel, the bank picks 16 entries.
  vramSet16(0x800, 0x3401); // tile 1, bank 3, horizontal flip
  memRanges[6][32] = 0x21;  // pixels 0 and 1 of tile 1: indices 1 and 2
  renderTextBg(0, cnt(0, 1, 0), out, 0, 0);
  EXPECT_EQ(out[7], bg(3 * 16 + 1));
  EXPECT_EQ(out[6], bg(3 * 16 + 2));
  EXPECT_EQ(out[0], T);
}

TEST_F(VideoBg, TextColoursAreMaskedTo15Bits) {
  paletteSet(7, 0xFFFF);
  solidTile256(0, 1, 7);
  vramSet16(0x800, 1);
  renderTextBg(0, cnt(0, 1, 0, CNT_256), out, 0, 0);
  EXPECT_EQ(out[0], 0x7FFF);
}

TEST_F(VideoBg, TextMosaicFetchesBlockStartsAndRepeats) {
  coordinateTile256(0, 1);
  for (int e = 0; e < 32; ++e)
    vramSet16(0x800 + e * 2, 1);
  ioSet16(IO_MOSAIC, 0x0033);
  renderTextBg(5, cnt(0, 1, 0, CNT_256 | CNT_MOSAIC), out, 0, 0);
  // Line 5 fetches line 4 (row 4, indices 33-40); entries 0, 4, 8, ... are computed.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out[i], bg(33)) << i;
  for (int i = 4; i < 8; ++i)
    EXPECT_EQ(out[i], bg(37)) << i;
  EXPECT_EQ(out[8], bg(33));
  EXPECT_EQ(out[239], bg(37));
  // Without the control bit the same register changes nothing.
  renderTextBg(5, cnt(0, 1, 0, CNT_256), out, 0, 0);
  EXPECT_EQ(out[1], bg(42));
  // A width of 16 leaves a partial block at the right edge (240 = 15 * 16).
  ioSet16(IO_MOSAIC, 0x000F);
  renderTextBg(0, cnt(0, 1, 0, CNT_256 | CNT_MOSAIC), out, 3, 0);
  for (int i = 224; i < 240; ++i)
    EXPECT_EQ(out[i], bg(4)) << i;
}

// ---- affine backgrounds -----------------------------------------------------------------

namespace {
// A 128-pixel (size 0) affine map whose map column c, row 0 holds tile c + 1, and tile t
// has pixel index t * 8 + u, so that the colour names the map pixel column read.
void affineColumnMap(uint32_t screenBase, uint32_t tiles) {
  for (uint32_t c = 0; c < tiles && c < 31; ++c) {
    vramSet8(screenBase + c, static_cast<uint8_t>(c + 1));
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t u = 0; u < 8; ++u)
        tileSet8((c + 1) * 64, u, r, static_cast<uint8_t>((c + 1) * 8 + u));
  }
}
// Pixel column c of the map above (tiles 0 to 15).
constexpr uint16_t affineColumn(uint32_t c) {
  return bg((c / 8 + 1) * 8 + c % 8);
}

void affineParams(int bgIndex, int16_t pa, int16_t pb, int16_t pc, int16_t pd, uint32_t x, uint32_t y) {
  uint32_t base = bgIndex == 2 ? IO_BG2PA : IO_BG3PA;
  ioSet16(base, static_cast<uint16_t>(pa));
  ioSet16(base + 2, static_cast<uint16_t>(pb));
  ioSet16(base + 4, static_cast<uint16_t>(pc));
  ioSet16(base + 6, static_cast<uint16_t>(pd));
  ioSet32(base + 8, x);
  ioSet32(base + 12, y);
}
} // namespace

TEST_F(VideoBg, AffineEdgeOfTheMapWithAndWithoutWrap) {
  affineColumnMap(0x800, 16);
  struct Case {
    const char* what;
    uint32_t refX; // raw register value
    uint16_t flags;
    uint16_t expect0, expect1;
  };
  const Case cases[] = {
      {"X = -1.0 without wrap: outside, then column 0", 0xFFFFFF00, 0, T, affineColumn(0)},
      {"X = -1.0 with wrap: column 127, then column 0", 0xFFFFFF00, CNT_WRAP, affineColumn(127),
       affineColumn(0)},
      {"bit 27 is the sign: 0x0FFFFF00 is -1.0", 0x0FFFFF00, 0, T, affineColumn(0)},
      {"bits 28-31 are ignored", 0x5FFFFF00, 0, T, affineColumn(0)},
      {"0x07FFFF00 is a large positive X", 0x07FFFF00, 0, T, T},
      {"fractions: X = 126.5 reads column 126 then 127", 0x7E80, 0, affineColumn(126), affineColumn(127)},
      {"X = 127.0 reads the last column, then leaves the map", 0x7F00, 0, affineColumn(127), T},
  };
  for (const Case& c : cases) {
    for (int bgIndex : {2, 3}) {
      affineParams(bgIndex, 256, 0, 0, 256, c.refX, 0);
      affineParams(5 - bgIndex, 0, 0, 0, 0, 0x3000, 0x3000); // the other layer's set is not used
      renderAffineBg(0, cnt(0, 1, 0, c.flags), out, bgIndex);
      EXPECT_EQ(out[0], c.expect0) << c.what << " (background " << bgIndex << ")";
      EXPECT_EQ(out[1], c.expect1) << c.what << " (background " << bgIndex << ")";
    }
  }
}

TEST_F(VideoBg, AffineReferencePointIsReadAfreshForEveryLine) {
  affineColumnMap(0x800, 16);
  // PB = 1.0: each line starts one map pixel further right; PD = 0 keeps map row 0.
  affineParams(2, 256, 256, 0, 0, 0, 0);
  for (int line : {0, 3, 3, 100}) {
    renderAffineBg(line, cnt(0, 1, 0), out, 2);
    EXPECT_EQ(out[0], affineColumn(line)) << line;
  }
  // A changed reference point takes effect on the next line, with nothing accumulated.
  ioSet32(IO_BG2X, 10 << 8);
  renderAffineBg(4, cnt(0, 1, 0), out, 2);
  EXPECT_EQ(out[0], affineColumn(14));
}

TEST_F(VideoBg, AffineMapSizesAndRows) {
  // Size 3: 128 tiles per row. Map row 2, column 125 holds tile 3 (solid index 77).
  solidTile256(0, 3, 77);
  vramSet8(0x800 + 2 * 128 + 125, 3);
  affineParams(2, 256, 0, 0, 256, 125 * 8 * 256, 0);
  renderAffineBg(16, cnt(0, 1, 3), out, 2);
  EXPECT_EQ(out[0], bg(77));
  EXPECT_EQ(out[7], bg(77));
  EXPECT_NE(out[8], bg(77));
  // Size 1 (256 pixels, 32 tiles per row) with wrap: y = 256.0 + 16 lines is map row 2,
  // x = -24.0 is tile column 29.
  solidTile256(0, 4, 55);
  std::memset(memRanges[6] + 0x800, 0, 0x4000);
  vramSet8(0x800 + 2 * 32 + 29, 4);
  affineParams(2, 256, 0, 0, 256, static_cast<uint32_t>(-3 * 8 * 256), 256 * 256);
  renderAffineBg(16, cnt(0, 1, 1, CNT_WRAP), out, 2);
  EXPECT_EQ(out[0], bg(55));
  renderAffineBg(16, cnt(0, 1, 1), out, 2);
  EXPECT_EQ(out[0], T);
}

TEST_F(VideoBg, AffineMosaic) {
  affineColumnMap(0x800, 16);
  coordinateTile256(0, 0);
  // Identity parameters: entry i reads map column i - i % 4 of line 4 (the block start).
  ioSet16(IO_MOSAIC, 0x0033);
  affineParams(2, 256, 0, 0, 256, 0, 0);
  renderAffineBg(5, cnt(0, 1, 0, CNT_MOSAIC), out, 2);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(out[i], affineColumn(i - i % 4)) << i;
  // Vertically, line 5 reads pixel row 4 of the coordinate tile (map column 0 now tile 0).
  vramSet8(0x800 + 0, 0);
  renderAffineBg(5, cnt(0, 1, 0, CNT_MOSAIC), out, 2);
  EXPECT_EQ(out[0], bg(4 * 8 + 1));
  EXPECT_EQ(out[3], bg(4 * 8 + 1));
  renderAffineBg(5, cnt(0, 1, 0), out, 2);
  EXPECT_EQ(out[0], bg(5 * 8 + 1));
}

// ---- bitmap modes -----------------------------------------------------------------------

TEST_F(VideoBg, Mode3IdentityShowsTheLineOfHalfwords) {
  for (uint32_t i = 0; i < 240 * 160; ++i)
    vramSet16(i * 2, static_cast<uint16_t>(i * 7 + 0x8000 * (i & 1)));
  for (int line : {0, 1, 77, 159}) {
    renderBitmapBg(line, 3, 0x0403);
    for (int x = 0; x < 240; ++x)
      ASSERT_EQ(bgLine[2][x], ((line * 240 + x) * 7) & 0x7FFF) << line << "," << x;
  }
}

// Unscaled lines that start off the first column or off the frame: the same pixels as the
// general walk, transparent where the line leaves the frame.
TEST_F(VideoBg, Mode3UnscaledLinesAtOtherStarts) {
  for (uint32_t i = 0; i < 240 * 160; ++i)
    vramSet16(i * 2, static_cast<uint16_t>(i));
  affineParams(2, 256, 0, 0, 256, 0xC0, (3 << 8) + 0x80); // a fraction of a pixel in
  renderBitmapBg(0, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], 3 * 240);
  EXPECT_EQ(bgLine[2][239], 3 * 240 + 239);
  affineParams(2, 256, 0, 0, 256, 0xFFFFFE00, 0); // two pixels left of the frame
  renderBitmapBg(1, 3, 0x0403);
  EXPECT_EQ(bgLine[2][1], T);
  EXPECT_EQ(bgLine[2][2], 1 * 240);
  EXPECT_EQ(bgLine[2][239], 1 * 240 + 237);
  affineParams(2, 256, 0, 0, 256, 5 << 8, 0); // five pixels in: the right end is outside
  renderBitmapBg(2, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], 2 * 240 + 5);
  EXPECT_EQ(bgLine[2][234], 2 * 240 + 239);
  EXPECT_EQ(bgLine[2][235], T);
  affineParams(2, 256, 0, 0, 256, 0, 0xFFFFFF00); // one row above the frame
  renderBitmapBg(0, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], T);
  renderBitmapBg(1, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], 0);
}

TEST_F(VideoBg, Mode4FrameSelectAndPaletteAsStored) {
  vramSet8(0xA000 + 3 * 240 + 0, 5);
  vramSet8(0xA000 + 3 * 240 + 1, 0);
  vramSet8(0xA000 + 3 * 240 + 2, 6);
  vramSet8(3 * 240 + 0, 7); // frame 0
  paletteSet(6, 0x8123);    // bit 15 set: shows as transparent
  renderBitmapBg(3, 4, 0x0414);
  EXPECT_EQ(bgLine[2][0], BG_COLOR(5));
  EXPECT_EQ(bgLine[2][1], T);
  EXPECT_EQ(bgLine[2][2], 0x8123);
  renderBitmapBg(3, 4, 0x0404);
  EXPECT_EQ(bgLine[2][0], BG_COLOR(7));
}

TEST_F(VideoBg, Mode5FramesAndItsSmallerSize) {
  for (uint32_t i = 0; i < 160 * 256; ++i)
    vramSet16(i * 2, static_cast<uint16_t>(i));
  renderBitmapBg(10, 5, 0x0405);
  for (int x = 0; x < 160; ++x)
    ASSERT_EQ(bgLine[2][x], 10 * 160 + x);
  for (int x = 160; x < 240; ++x)
    ASSERT_EQ(bgLine[2][x], T) << x;
  renderBitmapBg(10, 5, 0x0415); // second frame: 0xA000 bytes in
  EXPECT_EQ(bgLine[2][0], 0xA000 / 2 + 10 * 160);
  renderBitmapBg(128, 5, 0x0405); // below the 128-line frame
  EXPECT_EQ(bgLine[2][0], T);
}

TEST_F(VideoBg, BitmapAffineParametersAndMosaic) {
  for (uint32_t i = 0; i < 240 * 160; ++i)
    vramSet16(i * 2, static_cast<uint16_t>(i));
  // Half scale, moved to (100.0, 20.5), lines advance 2 rows.
  affineParams(2, 128, 0, 0, 512, 100 << 8, (20 << 8) + 128);
  renderBitmapBg(3, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], 26 * 240 + 100);
  EXPECT_EQ(bgLine[2][1], 26 * 240 + 100);
  EXPECT_EQ(bgLine[2][3], 26 * 240 + 101);
  EXPECT_EQ(bgLine[2][239], 26 * 240 + 219);
  // Mosaic from BG2CNT bit 6: line 5 fetches line 4, every third entry repeats.
  affineParams(2, 256, 0, 0, 256, 0, 0);
  ioSet16(IO_MOSAIC, 0x0032);
  ioSet16(IO_BG2CNT, CNT_MOSAIC);
  renderBitmapBg(5, 3, 0x0403);
  EXPECT_EQ(bgLine[2][0], 4 * 240);
  EXPECT_EQ(bgLine[2][2], 4 * 240);
  EXPECT_EQ(bgLine[2][3], 4 * 240 + 3);
  EXPECT_EQ(bgLine[2][239], 4 * 240 + 237);
  // Negative coordinates are outside the frame.
  ioSet16(IO_BG2CNT, 0);
  affineParams(2, 256, 0, 0, 256, static_cast<uint32_t>(-2 << 8), 0);
  renderBitmapBg(0, 3, 0x0403);
  EXPECT_EQ(bgLine[2][1], T);
  EXPECT_EQ(bgLine[2][2], 0);
}
