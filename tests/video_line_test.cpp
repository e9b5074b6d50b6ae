// The line compositor and the sprite layer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/video_test_util.h"
#include "video/render.h"

namespace {
constexpr uint16_t T = PIXEL_TRANSPARENT;
constexpr uint16_t bg(uint32_t i) {
  return BG_COLOR(i) & 0x7FFF;
}
constexpr uint16_t obj(uint32_t i) {
  return OBJ_COLOR(i) & 0x7FFF;
}
// Palette entry 0 of the marked palette.
constexpr uint16_t BACKDROP = BG_COLOR(0);

constexpr uint16_t DISP_OBJ = 0x1000, DISP_OBJ_1D = 0x0040;
constexpr uint16_t DISP_BG(int n) {
  return static_cast<uint16_t>(0x100 << n);
}

const uint16_t* row(int line) {
  return frameBuffer + line * SCREEN_WIDTH;
}

class VideoLine : public ::testing::Test {
protected:
  void SetUp() override {
    videoMachine();
    paletteMarkEntries();
    // Character block 0: tile t (1-15) is solid with index 16 * t; map blocks 20-23.
    for (uint8_t t = 1; t < 16; ++t)
      std::memset(memRanges[6] + t * 64, t * 16, 64);
  }
  // Text background n in 256 colours showing solid tile t everywhere (t = 0: transparent).
  void textBg(int n, int prio, uint16_t t) {
    ioSet16(IO_BG0CNT + 2 * n, static_cast<uint16_t>(prio | 0x80 | (20 + n) << 8));
    for (uint32_t e = 0; e < 1024; ++e)
      vramSet16((20 + n) * 0x800 + e * 2, t);
  }
  // Affine background n (2 or 3), 128 pixels, identity, every map byte tile t.
  void affineBg(int n, int prio, uint8_t t) {
    ioSet16(IO_BG0CNT + 2 * n, static_cast<uint16_t>(prio | 0x80 | (24 + n) << 8));
    std::memset(memRanges[6] + (24 + n) * 0x800, t, 256);
  }
};

} // namespace

TEST_F(VideoLine, ForcedBlankWhiteAndTheDirtyFlag) {
  ioSet16(IO_DISPCNT, 0x0080 | DISP_BG(0));
  textBg(0, 0, 1);
  g_frameDirty = 0;
  renderLine(7);
  EXPECT_EQ(g_frameDirty, 1);
  for (int x = 0; x < 240; ++x)
    ASSERT_EQ(row(7)[x], 0x7FFF);
  // The plain fills leave the flag alone.
  g_frameDirty = 0;
  std::memset(frameBuffer, 0, SCREEN_WIDTH * SCREEN_HEIGHT * 2);
  blankLine(3);
  EXPECT_EQ(row(3)[0], 0x7FFF);
  EXPECT_EQ(row(3)[239], 0x7FFF);
  EXPECT_EQ(row(4)[0], 0);
  EXPECT_EQ(row(2)[239], 0);
  clearScreen();
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
    ASSERT_EQ(frameBuffer[i], 0x7FFF);
  EXPECT_EQ(g_frameDirty, 0);
}

TEST_F(VideoLine, BackdropIsPaletteEntry0AsStored) {
  paletteSet(0, 0x8421);
  for (int mode = 0; mode < 6; ++mode) {
    ioSet16(IO_DISPCNT, static_cast<uint16_t>(mode));
    renderLine(0);
    EXPECT_EQ(row(0)[0], 0x8421) << mode;
    EXPECT_EQ(row(0)[239], 0x8421) << mode;
  }
}

// Which background shows at a pixel for the display modes, enable bits and priorities.
TEST_F(VideoLine, BackgroundsOfTheModeMergeByPriority) {
  struct Case {
    const char* what;
    uint16_t dispcnt;
    int prio[4];
    uint16_t expect;
  };
  // Backgrounds 0-3 show tiles 1-4 (colours 16, 32, 48, 64) when drawn as text layers;
  // backgrounds 2 and 3 show tiles 5 and 6 (80, 96) when drawn as affine layers. An affine
  // map read as text, or a text map read as affine, gives tile 0 or a blank tile.
  const Case cases[] = {
      {"equal priority: the lower number stays on top", 0x0F00, {1, 1, 1, 1}, bg(16)},
      {"a better priority wins", 0x0F00, {2, 1, 3, 3}, bg(32)},
      {"background 3 alone", 0x0800, {0, 0, 0, 3}, bg(64)},
      {"mode 1: background 2 is affine", 0x0701, {3, 3, 0, 0}, bg(80)},
      {"mode 1: background 3 is ignored", 0x0801, {3, 3, 3, 0}, BACKDROP},
      {"mode 2: backgrounds 0 and 1 are ignored", 0x0F02, {0, 0, 2, 1}, bg(96)},
      {"mode 2: background 2", 0x0702, {0, 0, 2, 3}, bg(80)},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < 4; ++n)
      textBg(n, c.prio[n], static_cast<uint16_t>(n + 1));
    // The affine maps sit where the text maps of backgrounds 2 and 3 do not reach.
    affineBg(2, c.prio[2], 5);
    affineBg(3, c.prio[3], 6);
    if ((c.dispcnt & 7) == 0) {
      textBg(2, c.prio[2], 3);
      textBg(3, c.prio[3], 4);
    }
    ioSet16(IO_DISPCNT, c.dispcnt);
    renderLine(0);
    EXPECT_EQ(row(0)[100], c.expect) << c.what;
  }
}

TEST_F(VideoLine, BitmapModesIgnoreOtherBackgrounds) {
  textBg(0, 0, 1);
  vramSet16(0, 0x1234);
  ioSet16(IO_DISPCNT, 0x0503);
  renderLine(0);
  EXPECT_EQ(row(0)[0], 0x1234);
  EXPECT_EQ(row(0)[1], 0); // video RAM 0: black, not background 0
  ioSet16(IO_DISPCNT, 0x0103);
  renderLine(0);
  EXPECT_EQ(row(0)[0], BACKDROP);
}

TEST_F(VideoLine, Modes6And7MergeWhatTheLineBuffersStillHold) {
  textBg(0, 0, 1);
  ioSet16(IO_DISPCNT, 0x0100);
  renderLine(9);
  textBg(0, 0, 2); // a later change is not drawn
  for (uint16_t mode : {6, 7}) {
    ioSet16(IO_DISPCNT, 0x0100 | mode);
    renderLine(10);
    EXPECT_EQ(row(10)[0], bg(16)) << mode;
    ioSet16(IO_DISPCNT, mode);
    renderLine(10);
    EXPECT_EQ(row(10)[0], BACKDROP) << mode;
  }
}

TEST_F(VideoLine, SpritesAgainstBackgroundPriorities) {
  // 8x8 sprite at (0, 0), solid index 7, priority 1.
  objImage256(0, 8, 8, [](uint32_t, uint32_t) { return 7; });
  oamSet(0, 0x2000, 0, 1 << 10);
  struct Case {
    int bgPrio;
    uint16_t expect;
  };
  for (Case c : {Case{1, obj(7)}, Case{2, obj(7)}, Case{0, bg(48)}}) {
    textBg(2, c.bgPrio, 3);
    ioSet16(IO_DISPCNT, DISP_OBJ | DISP_OBJ_1D | DISP_BG(2));
    renderLine(0);
    EXPECT_EQ(row(0)[0], c.expect) << c.bgPrio;
    EXPECT_EQ(row(0)[8], bg(48)) << c.bgPrio;
  }
  // Sprites off: the layer is not merged.
  ioSet16(IO_DISPCNT, DISP_OBJ_1D | DISP_BG(2));
  renderLine(0);
  EXPECT_EQ(row(0)[0], bg(48));
}

// The merge on random scenes against a per-pixel model of it: per column the best opaque
// background shown (priority, then number), the backdrop where there is none, and the
// sprite layer where it is opaque with a better priority value. Layers with few or many
// transparent pixels, so that whole runs of columns are covered by one layer or by none.
TEST_F(VideoLine, MergeMatchesAPerPixelModelOnRandomScenes) {
  std::mt19937 rng(77);
  auto bits = [&rng](uint32_t n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
  // Which backgrounds modes 0, 1 and 2 draw.
  const uint8_t drawn[3] = {0xF, 0x7, 0xC};
  for (int scene = 0; scene < 60; ++scene) {
    uint32_t keep = scene % 3 == 0 ? 1 : scene % 3 == 1 ? 3 : 255;
    for (uint32_t i = 0; i < 0x18000; ++i) {
      uint32_t r = static_cast<uint32_t>(rng());
      uint32_t lo = ((r >> 4) & keep) ? r & 15 : 0, hi = ((r >> 16) & keep) ? (r >> 24) & 15 : 0;
      memRanges[6][i] = static_cast<uint8_t>(lo | hi << 4);
    }
    paletteSet(0, static_cast<uint16_t>(rng()));
    for (int n = 0; n < 4; ++n) {
      ioSet16(IO_BG0CNT + 2 * n, static_cast<uint16_t>(bits(16) & ~0x0070u)); // no mosaic
      ioSet16(IO_BG0HOFS + 4 * n, static_cast<uint16_t>(bits(9)));
      ioSet16(IO_BG0VOFS + 4 * n, static_cast<uint16_t>(bits(9)));
    }
    for (int k = 0; k < 128; ++k)
      oamSet(k, static_cast<uint16_t>(rng() & ~0x1300u), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()));
    int mode = static_cast<int>(bits(16) % 3);
    uint16_t dispcnt = static_cast<uint16_t>(mode | (bits(16) & 0x1F40));
    ioSet16(IO_DISPCNT, dispcnt);
    for (int line = 0; line < SCREEN_HEIGHT; line += 7) {
      renderLine(line);
      bool sprites = dispcnt & DISP_OBJ;
      renderSprites(line); // the layer the line merged, as colours and priority values
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        uint16_t c = renderLoad16(memRanges[5]);
        int p = RENDER_PRIO_BACKDROP;
        for (int priority = 0; priority < 4 && p == RENDER_PRIO_BACKDROP; ++priority)
          for (int n = 0; n < 4; ++n)
            if ((drawn[mode] >> n & 1) && (dispcnt & DISP_BG(n)) && (ioGet16(IO_BG0CNT + 2 * n) & 3) == priority &&
                !(bgLine[n][x] & T)) {
              c = bgLine[n][x];
              p = (priority + 1) * 2;
              break;
            }
        if (sprites && !(objLineColor[x] & T) && objLinePrio[x] < p) c = objLineColor[x];
        ASSERT_EQ(row(line)[x], c) << "scene " << scene << " line " << line << " x " << x;
      }
    }
  }
}

// Geometry of one 256-colour sprite; its pixel index is u + 1 on line 0 of a case that
// checks columns and r + 1 otherwise.
TEST_F(VideoLine, SpriteBoxWrapFlipAndSize) {
  struct Probe {
    int x;
    uint16_t color;
  };
  struct Case {
    const char* what;
    uint16_t attr0, attr1;
    bool byColumn;
    int line;
    std::vector<Probe> probes;
  };
  const uint16_t c256 = 0x2000;
  const Case cases[] = {
      {"y 200, height 64 covers line 0 with pixel row 56",
       c256 | 200,
       0xC000,
       false,
       0,
       {{0, obj(57)}, {63, obj(57)}}},
      {"...and line 7 with row 63", c256 | 200, 0xC000, false, 7, {{0, obj(64)}}},
      {"...but not line 8", c256 | 200, 0xC000, false, 8, {{0, T}}},
      {"y 192, height 64 ends at the wrap point", c256 | 192, 0xC000, false, 0, {{0, T}}},
      {"x 500, width 16: columns 12-15 at 0-3",
       c256,
       0x4000 | 500,
       true,
       0,
       {{0, obj(13)}, {3, obj(16)}, {4, T}}},
      {"x 496, width 16 ends at the wrap point", c256, 0x4000 | 496, true, 0, {{0, T}}},
      {"x 230, width 16 is cut at the right edge",
       c256,
       0x4000 | 230,
       true,
       0,
       {{229, T}, {230, obj(1)}, {239, obj(10)}}},
      {"x 239 (bit 8 clear) stays on the screen", c256, 239, true, 0, {{239, obj(1)}}},
      {"vertical flip", c256 | 0, 0x2000 | 0x4000, false, 3, {{0, obj(13)}}},
      {"horizontal flip is not applied", c256, 0x1000 | 0x4000, true, 0, {{0, obj(1)}, {15, obj(16)}}},
      {"rotation/scaling sprites are not drawn", c256 | 0x100, 0x4000, true, 0, {{0, T}}},
      {"double size/disable sprites are not drawn", c256 | 0x200, 0x4000, true, 0, {{0, T}}},
      {"shape 3 is not drawn", c256 | 0xC000, 0x4000, true, 0, {{0, T}}},
      {"wide 64x32", c256 | 0x4000, 0xC000 | 10, true, 31, {{10, obj(1)}, {73, obj(64)}, {74, T}}},
      {"tall 8x16", c256 | 0x8000, 10, false, 15, {{10, obj(16)}, {17, obj(16)}, {18, T}}},
      {"tall 8x16 ends after 16 lines", c256 | 0x8000, 10, false, 16, {{10, T}}},
  };
  for (const Case& c : cases) {
    // The 1D layout depends on the width (shape 3 has none: any will do).
    bool byColumn = c.byColumn;
    uint32_t sizeIndex = (c.attr0 >> 14) * 4 + (c.attr1 >> 14);
    uint32_t w = objWidths[sizeIndex] ? objWidths[sizeIndex] : 8;
    std::memset(memRanges[6] + RENDER_OBJ_TILE_BASE, 0, 0x8000);
    objImage256(0, w, 64, [byColumn](uint32_t u, uint32_t r) { return byColumn ? u + 1 : r + 1; });
    oamHideAll();
    oamSet(5, c.attr0, c.attr1, 0);
    ioSet16(IO_DISPCNT, DISP_OBJ | DISP_OBJ_1D);
    renderLine(c.line);
    for (Probe p : c.probes)
      EXPECT_EQ(row(c.line)[p.x], p.color == T ? BACKDROP : p.color) << c.what << " x " << p.x;
    renderSprites(c.line);
    for (Probe p : c.probes)
      EXPECT_EQ(objLineColor[p.x], p.color) << c.what << " x " << p.x;
  }
}

TEST_F(VideoLine, SpritePriorityClaimsTheWholeBox) {
  // Sprite A: 16x8, opaque only in its left half (index 3); sprite B: opaque everywhere
  // (index 9). Both 256 colours at tiles 0 and 4.
  objImage256(0, 16, 8, [](uint32_t u, uint32_t) { return u < 8 ? 3 : 0; });
  objImage256(4, 16, 8, [](uint32_t, uint32_t) { return 9; });
  textBg(0, 3, 1);
  struct Case {
    const char* what;
    int firstTile, firstPrio, secondTile, secondPrio;
    uint16_t atLeft, atRight; // screen columns 0 and 8
    uint8_t prioRight;
  };
  const Case cases[] = {
      {"equal priority: an earlier transparent pixel lets the later sprite through", 0, 1, 4, 1, obj(3),
       obj(9), 3},
      {"equal priority: the lower OAM number with an opaque pixel wins", 4, 1, 0, 1, obj(9), obj(9), 3},
      {"a later better-priority sprite claims its transparent pixels too", 4, 2, 0, 0, obj(3), T, 1},
      {"an earlier better-priority sprite keeps its transparent pixels", 0, 0, 4, 2, obj(3), T, 1},
      {"a later worse-priority sprite stays below", 4, 0, 0, 2, obj(9), obj(9), 1},
  };
  for (const Case& c : cases) {
    oamHideAll();
    oamSet(0, 0x6000, 0, static_cast<uint16_t>(c.firstTile | c.firstPrio << 10));
    oamSet(1, 0x6000, 0, static_cast<uint16_t>(c.secondTile | c.secondPrio << 10));
    ioSet16(IO_DISPCNT, DISP_OBJ | DISP_OBJ_1D | DISP_BG(0));
    renderSprites(0);
    EXPECT_EQ(objLineColor[0], c.atLeft) << c.what;
    EXPECT_EQ(objLineColor[8], c.atRight) << c.what;
    EXPECT_EQ(objLinePrio[8], c.prioRight) << c.what;
    EXPECT_EQ(objLinePrio[16], 9) << c.what;
    renderLine(0);
    EXPECT_EQ(row(0)[8], c.atRight == T ? bg(16) : c.atRight) << c.what;
  }
}

TEST_F(VideoLine, SpriteTileMappingAndPalettes) {
  oamHideAll();
  struct Case {
    const char* what;
    bool oneDim;
    uint16_t attr0, attr2;
    uint32_t offset; // byte of sprite video RAM holding pixel (8, 8)
    uint16_t expect;
  };
  // A 16x16 sprite on line 8 (tile row 1, pixel row 0), screen column 8 (second tile).
  const Case cases[] = {
      {"16 colours, 1D: tile row 1 follows the first row's 2 tiles", true, 0, 0xA000 | 10, (10 + 2 + 1) * 32,
       obj(0xA0 | 6)},
      {"16 colours, 2D: tile rows are 32 tiles apart", false, 0, 0xA000 | 10, (10 + 32 + 1) * 32,
       obj(0xA0 | 6)},
      {"256 colours, 1D: tile number bit 0 is ignored", true, 0x2000, 11, 10 * 32 + 2 * 64 + 64, obj(0x66)},
      {"256 colours, 2D: tile rows are 2048 bytes apart", false, 0x2000, 10, 10 * 32 + 2048 + 64, obj(0x66)},
  };
  for (const Case& c : cases) {
    std::memset(memRanges[6] + RENDER_OBJ_TILE_BASE, 0, 0x8000);
    // Pixels 8 and 9: 16 colours index 6 in both nibbles of one byte (bank 10), 256
    // colours index 0x66 in two bytes.
    vramSet16(RENDER_OBJ_TILE_BASE + c.offset, 0x6666);
    oamSet(0, c.attr0, 0x4000, c.attr2);
    ioSet16(IO_DISPCNT, static_cast<uint16_t>(DISP_OBJ | (c.oneDim ? DISP_OBJ_1D : 0)));
    renderSprites(8);
    EXPECT_EQ(objLineColor[8], c.expect) << c.what;
    EXPECT_EQ(objLineColor[9], c.expect) << c.what;
    EXPECT_EQ(objLineColor[7], T) << c.what;
  }
}

TEST_F(VideoLine, SpriteVerticalMosaic) {
  objImage256(0, 8, 8, [](uint32_t, uint32_t r) { return r + 1; });
  ioSet16(IO_MOSAIC, 0x0300); // sprite blocks 4 lines high
  ioSet16(IO_DISPCNT, DISP_OBJ | DISP_OBJ_1D);
  oamSet(0, 0x3000 | 2, 0, 0); // mosaic on, y 2
  oamSet(1, 0x2000 | 2, 8, 0); // mosaic off
  struct Case {
    int line;
    uint16_t mosaic, plain;
  };
  // Line 5 uses line 4 (row 2); line 3 uses line 0, above the sprite.
  for (Case c : {Case{5, obj(3), obj(4)}, Case{3, T, obj(2)}, Case{8, obj(7), obj(7)}}) {
    renderSprites(c.line);
    EXPECT_EQ(objLineColor[0], c.mosaic) << c.line;
    EXPECT_EQ(objLineColor[8], c.plain) << c.line;
  }
}

TEST_F(VideoLine, OutOfRangeLinesAndMissingFrameBufferAreIgnored) {
  textBg(0, 0, 1);
  ioSet16(IO_DISPCNT, DISP_BG(0) | DISP_OBJ);
  clearScreen();
  for (int line : {-1, 160, 227, 1 << 30}) {
    renderLine(line);
    blankLine(line);
  }
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
    ASSERT_EQ(frameBuffer[i], 0x7FFF);
  uint16_t* saved = frameBuffer;
  frameBuffer = nullptr;
  renderLine(0);
  blankLine(0);
  clearScreen();
  frameBuffer = saved;
}
