// The hardware profile's renderer: windows and their edges, colour effects, the sprite
// layer's handheld rules (per-pixel priority, rotation/scaling, double size, mosaic,
// semi-transparency, the OBJ window, tile areas, the line's sprite budget), the internal
// affine reference points, and the 15-bit masks of the backdrop and mode 4.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/hw_bus.h"
#include "tests/video_test_util.h"
#include "video/hw_render.h"
#include "video/render.h"

namespace {
constexpr uint32_t IO_WIN0H = 0x040, IO_WIN1H = 0x042, IO_WIN0V = 0x044, IO_WIN1V = 0x046;
constexpr uint32_t IO_WININ = 0x048, IO_WINOUT = 0x04A;
constexpr uint32_t IO_BLDCNT = 0x050, IO_BLDALPHA = 0x052, IO_BLDY = 0x054;

constexpr uint16_t BACKDROP = rgb(1, 2, 3);
// The colours of the solid backgrounds 0-3 and of the sprite tests.
constexpr uint16_t BG_COLORS[4] = {rgb(31, 0, 0), rgb(0, 31, 0), rgb(0, 0, 31), rgb(31, 31, 0)};
constexpr uint16_t OBJ_RED = rgb(20, 4, 4), OBJ_BLUE = rgb(4, 4, 20);

// Background n as one solid colour (256-colour tile n + 1 of character block 0, palette
// entry 16 + n), of the given priority, enabled in DISPCNT.
void solidBg(int n, int priority) {
  uint8_t index = static_cast<uint8_t>(16 + n);
  paletteSet(index, BG_COLORS[n]);
  for (uint32_t i = 0; i < 64; ++i)
    vramSet8((n + 1) * 64 + i, index);
  uint32_t screenBlock = 16 + n;
  for (uint32_t e = 0; e < 1024; ++e)
    vramSet16(screenBlock * 0x800 + e * 2, static_cast<uint16_t>(n + 1));
  ioSet16(IO_BG0CNT + 2 * n, static_cast<uint16_t>(0x80 | screenBlock << 8 | priority));
  ioSet16(IO_DISPCNT, static_cast<uint16_t>(ioGet16(IO_DISPCNT) | 0x100 << n));
}

// A 16-colour sprite picture in 1D mapping at tile `tile`, every pixel `index`.
void solidObj(uint32_t tile, uint32_t w, uint32_t h, uint8_t index) {
  objImage(tile, w, h, false, [index](uint32_t, uint32_t) { return index; });
}

class HwVideo : public ::testing::Test {
protected:
  void SetUp() override {
    videoMachine();
    g_hwLayerMask = HW_LAYER_ALL;
    paletteSet(0, BACKDROP);
    paletteSet(256 + 1, OBJ_RED);
    paletteSet(256 + 2, OBJ_BLUE);
  }
  void TearDown() override { g_hwLayerMask = HW_LAYER_ALL; }
  static void frame() {
    for (int line = 0; line < SCREEN_HEIGHT; ++line)
      hwRenderLine(line);
  }
  static uint16_t px(int x, int y) { return frameBuffer[y * SCREEN_WIDTH + x]; }
  // The row as a string: one character per column from the colours named in legend
  // ('.' for the backdrop, '?' for anything else).
  static std::string row(int y, const std::vector<std::pair<uint16_t, char>>& legend) {
    std::string s;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      char c = '?';
      if (px(x, y) == BACKDROP) c = '.';
      for (auto& [color, ch] : legend)
        if (px(x, y) == color) c = ch;
      s += c;
    }
    return s;
  }
};

// ---- windows ------------------------------------------------------------------------------

struct WindowEdgeCase {
  uint16_t h, v; // WIN0H, WIN0V
  int line;
  int from1, to1, from2, to2; // columns inside: [from1, to1) and [from2, to2)
};

TEST_F(HwVideo, WindowZeroEdgesAndWrap) {
  const WindowEdgeCase cases[] = {
      {10 << 8 | 20, 0 << 8 | 160, 0, 10, 20, 0, 0},       // plain rectangle, right edge exclusive
      {200 << 8 | 250, 0 << 8 | 160, 5, 200, 240, 0, 0},  // right past 240: to the end of the line
      {230 << 8 | 10, 0 << 8 | 160, 5, 230, 240, 0, 10},   // right below left: wraps to the left edge
      {250 << 8 | 10, 0 << 8 | 160, 5, 0, 10, 0, 0},       // opens off screen, shows from the left edge
      {20 << 8 | 20, 0 << 8 | 160, 5, 0, 0, 0, 0},         // equal edges: no area
      {240 << 8 | 0, 0 << 8 | 160, 5, 0, 0, 0, 0},         // wraps from past the line to 0: none
      {0 << 8 | 255, 0 << 8 | 160, 5, 0, 240, 0, 0},       // the whole line
      {0 << 8 | 240, 10 << 8 | 20, 9, 0, 0, 0, 0},         // above the top
      {0 << 8 | 240, 10 << 8 | 20, 10, 0, 240, 0, 0},      // top line inside
      {0 << 8 | 240, 10 << 8 | 20, 19, 0, 240, 0, 0},      // last line inside
      {0 << 8 | 240, 10 << 8 | 20, 20, 0, 0, 0, 0},        // bottom edge exclusive
      {0 << 8 | 240, 100 << 8 | 200, 159, 0, 240, 0, 0},   // bottom past 160
      {0 << 8 | 240, 150 << 8 | 5, 3, 0, 240, 0, 0},       // bottom below top: wraps to the top
      {0 << 8 | 240, 150 << 8 | 5, 5, 0, 0, 0, 0},
      {0 << 8 | 240, 150 << 8 | 5, 150, 0, 240, 0, 0},
      {0 << 8 | 240, 240 << 8 | 5, 3, 0, 0, 0, 0},         // a top the line counter never reaches
  };
  for (const WindowEdgeCase& c : cases) {
    SetUp();
    solidBg(0, 0);
    ioSet16(IO_WIN0H, c.h);
    ioSet16(IO_WIN0V, c.v);
    ioSet16(IO_WININ, 0x01);  // background 0 inside
    ioSet16(IO_WINOUT, 0x00); // nothing outside
    ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x2000);
    frame();
    std::string want(SCREEN_WIDTH, '.');
    for (int x = c.from1; x < c.to1; ++x)
      want[x] = '0';
    for (int x = c.from2; x < c.to2; ++x)
      want[x] = '0';
    EXPECT_EQ(row(c.line, {{BG_COLORS[0], '0'}}), want)
        << "WIN0H 0x" << std::hex << c.h << " WIN0V 0x" << c.v << std::dec << " line " << c.line;
  }
}

TEST_F(HwVideo, WindowAreasTakeTheirPriorityOrder) {
  // Four backgrounds of equal priority: the area decides which one shows (0 in front).
  for (int n = 0; n < 4; ++n)
    solidBg(n, 0);
  // Sprite 0 in window mode covers columns 0-63; window 1 columns 32-95; window 0 64-127.
  solidObj(0, 64, 64, 1);
  oamSet(0, 0x0800 | 0x0000 | 0, 0xC000 | 0, 0);
  ioSet16(IO_WIN0H, 64 << 8 | 128);
  ioSet16(IO_WIN0V, 0 << 8 | 160);
  ioSet16(IO_WIN1H, 32 << 8 | 96);
  ioSet16(IO_WIN1V, 0 << 8 | 160);
  ioSet16(IO_WININ, 0x08 << 8 | 0x01);  // window 0: BG0; window 1: BG3
  ioSet16(IO_WINOUT, 0x04 << 8 | 0x02); // OBJ window: BG2; outside: BG1
  ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x1000 | 0xE000 | 0x40);
  frame();
  std::string want = std::string(32, '2') + std::string(32, '3') + std::string(64, '0') + std::string(112, '1');
  std::vector<std::pair<uint16_t, char>> legend = {
      {BG_COLORS[0], '0'}, {BG_COLORS[1], '1'}, {BG_COLORS[2], '2'}, {BG_COLORS[3], '3'}};
  EXPECT_EQ(row(10, legend), want);
  // Below the window sprite (lines 64+) the OBJ window is gone: outside shows there.
  EXPECT_EQ(row(100, legend), std::string(32, '1') + std::string(32, '3') + std::string(64, '0') +
                                  std::string(112, '1'));
  // The viewer's layer mask turns window 0 off without touching the registers.
  g_hwLayerMask = HW_LAYER_ALL & ~HW_LAYER_WIN0;
  frame();
  EXPECT_EQ(row(100, legend), std::string(32, '1') + std::string(64, '3') + std::string(144, '1'));
  EXPECT_EQ(ioGet16(IO_DISPCNT) & 0xE000, 0xE000);
}

// ---- colour effects --------------------------------------------------------------------------

struct EffectCase {
  const char* what;
  uint16_t bldcnt, bldalpha, bldy;
  uint16_t front, behind; // colours of backgrounds 0 (in front) and 1
  uint16_t want;
};

TEST_F(HwVideo, ColourEffectsStepsAndClamps) {
  const uint16_t A = rgb(20, 10, 4), B = rgb(8, 30, 31);
  const EffectCase cases[] = {
      {"no effect", 0x0201, 0x0808, 0, A, B, A},
      {"alpha 8/8", 0x0241, 0x0808, 0, A, B, rgb(14, 20, 17)},
      {"alpha 16/0 keeps the front", 0x0241, 0x0010, 0, A, B, A},
      {"alpha 0/16 shows the back", 0x0241, 0x1000, 0, A, B, B},
      {"alpha clamps each channel at 31", 0x0241, 0x1010, 0, A, B, rgb(28, 31, 31)},
      {"coefficients above 16 count as 16", 0x0241, 0x1F1F, 0, A, B, rgb(28, 31, 31)},
      {"alpha 4/12", 0x0241, 0x0C04, 0, A, B, rgb(11, 25, 24)},
      {"alpha: behind is no second target", 0x0041, 0x0808, 0, A, B, A},
      {"alpha: front is no first target", 0x0242, 0x0808, 0, A, B, A},
      {"alpha over the backdrop as second target", 0x2041, 0x0808, 0, A, B, A},
      {"brighten 8", 0x0081, 0, 8, A, B, rgb(25, 20, 17)},
      {"brighten 16 is white", 0x0081, 0, 16, A, B, rgb(31, 31, 31)},
      {"brighten 31 counts as 16", 0x0081, 0, 31, A, B, rgb(31, 31, 31)},
      {"darken 8", 0x00C1, 0, 8, A, B, rgb(10, 5, 2)},
      {"darken 16 is black", 0x00C1, 0, 16, A, B, rgb(0, 0, 0)},
      {"darken: front is no first target", 0x00C2, 0, 8, A, B, A},
  };
  for (const EffectCase& c : cases) {
    SetUp();
    solidBg(0, 0);
    solidBg(1, 1);
    paletteSet(16, c.front);
    paletteSet(17, c.behind);
    ioSet16(IO_BLDCNT, c.bldcnt);
    ioSet16(IO_BLDALPHA, c.bldalpha);
    ioSet16(IO_BLDY, c.bldy);
    hwRenderLine(0);
    EXPECT_EQ(px(5, 0), c.want) << c.what;
  }
  // With background 1 off, the backdrop is behind: a second target when BLDCNT says so.
  SetUp();
  solidBg(0, 0);
  paletteSet(16, A);
  paletteSet(0, rgb(0, 0, 31));
  ioSet16(IO_BLDCNT, 0x2041);
  ioSet16(IO_BLDALPHA, 0x0808);
  hwRenderLine(0);
  EXPECT_EQ(px(5, 0), rgb(10, 5, 17));
  // The backdrop itself as first target of a brightness effect.
  ioSet16(IO_DISPCNT, 0);
  ioSet16(IO_BLDCNT, 0x00E0);
  ioSet16(IO_BLDY, 16);
  hwRenderLine(0);
  EXPECT_EQ(px(5, 0), rgb(0, 0, 0));
}

TEST_F(HwVideo, EffectsOnlyWhereTheWindowAllows) {
  solidBg(0, 0);
  paletteSet(16, rgb(16, 16, 16));
  ioSet16(IO_BLDCNT, 0x00C1);
  ioSet16(IO_BLDY, 16);
  ioSet16(IO_WIN0H, 100 << 8 | 140);
  ioSet16(IO_WIN0V, 0 << 8 | 160);
  ioSet16(IO_WININ, 0x01);        // inside: BG0 without effects
  ioSet16(IO_WINOUT, 0x01 | 0x20); // outside: BG0 darkened
  ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x2000);
  frame();
  EXPECT_EQ(px(99, 50), rgb(0, 0, 0));
  EXPECT_EQ(px(100, 50), rgb(16, 16, 16));
  EXPECT_EQ(px(139, 50), rgb(16, 16, 16));
  EXPECT_EQ(px(140, 50), rgb(0, 0, 0));
  // The viewer's "Color Special Effects" item turns every effect off.
  g_hwLayerMask = HW_LAYER_ALL & ~HW_LAYER_EFFECTS;
  frame();
  EXPECT_EQ(px(99, 50), rgb(16, 16, 16));
}

struct SemiCase {
  const char* what;
  uint16_t bldcnt, bldy;
  bool bgBehind; // background 0 behind the sprite
  uint16_t want;
};

TEST_F(HwVideo, SemiTransparentSpritesBlendWhateverTheMode) {
  const uint16_t S = rgb(20, 10, 4), G = rgb(8, 30, 30);
  const SemiCase cases[] = {
      {"mode none, BG0 second target: blended", 0x0100, 0, true, rgb(14, 20, 17)},
      {"brighten mode, BG0 second target: blended, not brightened", 0x0190, 16, true, rgb(14, 20, 17)},
      {"no second target behind: plain", 0x0000, 0, true, S},
      {"no second target, brighten with OBJ first target", 0x0090, 16, true, rgb(31, 31, 31)},
      {"backdrop as second target", 0x2000, 0, false, rgb(10, 6, 3)},
  };
  for (const SemiCase& c : cases) {
    SetUp();
    paletteSet(0, rgb(0, 2, 2));
    if (c.bgBehind) {
      solidBg(0, 1);
      paletteSet(16, G);
    }
    paletteSet(256 + 1, S);
    solidObj(0, 8, 8, 1);
    oamSet(0, 0x0400 | 0, 0, 0); // semi-transparent, 8x8 at (0, 0), priority 0
    ioSet16(IO_BLDCNT, c.bldcnt);
    ioSet16(IO_BLDALPHA, 0x0808);
    ioSet16(IO_BLDY, c.bldy);
    ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x1040);
    hwRenderLine(0);
    EXPECT_EQ(px(3, 0), c.want) << c.what;
  }
}

// ---- sprites --------------------------------------------------------------------------------

TEST_F(HwVideo, SpritePriorityIsPerPixel) {
  solidBg(0, 1);
  // Sprite 0 (priority 2, behind BG0) covers columns 0-15; sprite 1 (priority 0) columns
  // 8-23 but is transparent in 8-15; sprite 2 (priority 0) at 16-31 behind sprite 1.
  objImage(0, 16, 16, false, [](uint32_t, uint32_t) { return 1; });
  objImage(8, 16, 16, false, [](uint32_t u, uint32_t) { return u < 8 ? 0 : 2; });
  objImage(16, 16, 16, false, [](uint32_t, uint32_t) { return 1; });
  oamSet(0, 0, 0x4000 | 0, 0 | 2 << 10);
  oamSet(1, 0, 0x4000 | 8, 8 | 0 << 10);
  oamSet(2, 0, 0x4000 | 16, 16 | 0 << 10);
  ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x1040);
  hwRenderLine(0);
  std::string want = std::string(16, '0') + std::string(8, 'B') + std::string(8, 'R') + std::string(208, '0');
  EXPECT_EQ(row(0, {{BG_COLORS[0], '0'}, {OBJ_RED, 'R'}, {OBJ_BLUE, 'B'}}), want);
  // Without the background, sprite 0 shows through sprite 1's transparent pixels: a better
  // priority claims only the pixels it draws.
  ioSet16(IO_DISPCNT, 0x1040);
  hwRenderLine(0);
  EXPECT_EQ(row(0, {{OBJ_RED, 'R'}, {OBJ_BLUE, 'B'}}),
            std::string(16, 'R') + std::string(8, 'B') + std::string(8, 'R') + std::string(208, '.'));
}

TEST_F(HwVideo, SpriteTileLayouts) {
  // 256 colours in the two-dimensional mapping: tile rows 1024 bytes apart, bit 0 of the
  // tile number ignored. Row 8 of a 16x16 sprite at tile 3 is at 0x10000 + 2 * 32 + 1024.
  paletteSet(256 + 7, OBJ_BLUE);
  vramSet8(RENDER_OBJ_TILE_BASE + 2 * 32 + 0 * 64 + 0, 1);        // tile row 0, column 0
  vramSet8(RENDER_OBJ_TILE_BASE + 2 * 32 + 1024 + 1 * 64 + 0, 7); // tile row 1, second tile
  oamSet(0, 0x2000 | 0, 0x4000 | 0, 3);
  ioSet16(IO_DISPCNT, 0x1000);
  frame();
  EXPECT_EQ(px(0, 0), OBJ_RED);
  EXPECT_EQ(px(8, 8), OBJ_BLUE);
  // The bitmap modes: tile numbers below 512 are not drawn, 512 and up are.
  solidObj(512, 8, 8, 1);
  solidObj(500, 8, 8, 2);
  oamSet(0, 0, 0, 512);
  oamSet(1, 0, 20, 500);
  ioSet16(IO_DISPCNT, 0x1043);
  hwRenderLine(0);
  EXPECT_EQ(px(0, 0), OBJ_RED);
  EXPECT_EQ(px(20, 0), BACKDROP);
}

TEST_F(HwVideo, SpriteFlipsMosaicAndBudget) {
  // Horizontal flip: column 0 of the picture is red, the rest blue.
  objImage(0, 8, 8, false, [](uint32_t u, uint32_t) { return u == 0 ? 1 : 2; });
  oamSet(0, 0, 0x1000 | 0, 0);
  // Mosaic 4 wide (MOSAIC bits 8-11) and 4 high (12-15), sprite at x 10: column 10 shows
  // picture column 0 (not left of the sprite), column 12 picture column 2.
  objImage(1, 8, 8, false, [](uint32_t u, uint32_t r) { return u == 2 && r == 0 ? 1 : 2; });
  oamSet(1, 0x1000 | 0, 10, 1);
  ioSet16(IO_MOSAIC, 0x3300);
  ioSet16(IO_DISPCNT, 0x1040);
  frame();
  EXPECT_EQ(px(7, 0), OBJ_RED);
  EXPECT_EQ(px(0, 0), OBJ_BLUE);
  EXPECT_EQ(px(10, 0), OBJ_BLUE);
  for (int x = 12; x < 16; ++x)
    EXPECT_EQ(px(x, 3), OBJ_RED) << x; // lines 0-3 take picture row 0
  EXPECT_EQ(px(12, 4), OBJ_BLUE);

  // The line's budget: 64-wide sprites cost 64 cycles of 1210, so 18 fit, the 19th does not;
  // with the H-Blank interval free (DISPCNT bit 5) there are 954 cycles: 14 sprites.
  struct BudgetCase {
    int before;       // 64-wide sprites in front of the one at column 100
    uint16_t dispcnt;
    uint16_t want;
  };
  const BudgetCase budgets[] = {
      {18, 0x1040, BACKDROP}, {17, 0x1040, OBJ_RED}, {14, 0x1060, BACKDROP}, {13, 0x1060, OBJ_RED}};
  for (const BudgetCase& c : budgets) {
    SetUp();
    solidObj(0, 64, 64, 1);
    for (int k = 0; k < c.before; ++k)
      oamSet(k, 0, 0xC000 | 0, 0);
    oamSet(c.before, 0, 0xC000 | 100, 0);
    ioSet16(IO_DISPCNT, c.dispcnt);
    hwRenderLine(0);
    EXPECT_EQ(px(100, 0), c.want) << c.before << " sprites before, DISPCNT 0x" << std::hex << c.dispcnt;
  }
}

TEST_F(HwVideo, RotatedAndDoubleSizeSprites) {
  // A 16x16 picture: left half red, right half blue.
  objImage(0, 16, 16, false, [](uint32_t u, uint32_t) { return u < 8 ? 1 : 2; });
  // Parameter group 0: rotation by 180 degrees (pa = pd = -1).
  auto params = [](uint32_t group, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
    const int16_t p[4] = {pa, pb, pc, pd};
    for (int i = 0; i < 4; ++i)
      std::memcpy(memRanges[7] + group * 32 + i * 8 + 6, &p[i], 2);
  };
  params(0, -256, 0, 0, -256);
  params(1, 128, 0, 0, 128); // shown twice its size
  oamSet(0, 0x0100 | 0, 0x4000 | 0 << 9 | 0, 0);             // rotated, at x 0
  oamSet(1, 0x0300 | 40, 0x4000 | 1 << 9 | 0, 0);            // double size, zoomed: a 32x32 box at y 40
  oamSet(2, 0x0300 | 80, 0x4000 | 0 << 9 | 0, 0);            // double size, rotated: picture in the box centre
  ioSet16(IO_DISPCNT, 0x1040);
  frame();
  // Turned about the picture's centre (8, 8): box column 0 would read picture column 16,
  // outside the picture, so the turned picture covers columns 1-16.
  EXPECT_EQ(px(0, 5), BACKDROP);
  EXPECT_EQ(px(1, 5), OBJ_BLUE);
  EXPECT_EQ(px(15, 5), OBJ_RED);
  EXPECT_EQ(px(0, 40), OBJ_RED);
  EXPECT_EQ(px(15, 40), OBJ_RED);
  EXPECT_EQ(px(16, 71), OBJ_BLUE);
  EXPECT_EQ(px(31, 71), OBJ_BLUE);
  EXPECT_EQ(px(8, 89), BACKDROP); // the double-size box's margin
  EXPECT_EQ(px(9, 89), OBJ_BLUE);
  EXPECT_EQ(px(24, 89), OBJ_RED);
  EXPECT_EQ(px(25, 89), BACKDROP);
  EXPECT_EQ(px(16, 88), BACKDROP);
  // Attribute 0 bit 9 without bit 8 still disables a sprite.
  oamSet(0, 0x0200 | 0, 0x4000, 0);
  frame();
  EXPECT_EQ(px(0, 5), BACKDROP);
}

TEST_F(HwVideo, RotatedSpriteCoversExactlyItsPicture) {
  // A fully opaque 32x16 picture turned and scaled by many parameter sets: a box pixel
  // shows the sprite exactly where its picture position, (pa ix + pb iy, pc ix + pd iy)
  // from the centres in 8.8 fixed point, falls inside the picture.
  solidObj(0, 32, 16, 1);
  uint32_t seed = 12345;
  auto next = [&seed]() -> int16_t {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>(static_cast<int>((seed >> 8) % 1024) - 512);
  };
  for (int round = 0; round < 40; ++round) {
    const int16_t p[4] = {next(), next(), next(), next()};
    for (int i = 0; i < 4; ++i)
      std::memcpy(memRanges[7] + i * 8 + 6, &p[i], 2);
    bool doubleSize = round & 1;
    int boxW = doubleSize ? 64 : 32, boxH = doubleSize ? 32 : 16, left = 20 + round, top = 10;
    oamSet(0, static_cast<uint16_t>((doubleSize ? 0x0300 : 0x0100) | 0x4000 | top),
           static_cast<uint16_t>(0x8000 | left), 0);
    ioSet16(IO_DISPCNT, 0x1040);
    int wrong = 0;
    for (int line = top; line < top + boxH; ++line) {
      hwRenderLine(line);
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        int ix = x - left - boxW / 2, iy = line - top - boxH / 2;
        int tx = (p[0] * ix + p[1] * iy + 16 * 256) >> 8, ty = (p[2] * ix + p[3] * iy + 8 * 256) >> 8;
        bool inBox = x >= left && x < left + boxW;
        bool want = inBox && tx >= 0 && tx < 32 && ty >= 0 && ty < 16;
        wrong += want != (px(x, line) == OBJ_RED);
      }
    }
    EXPECT_EQ(wrong, 0) << "pa " << p[0] << " pb " << p[1] << " pc " << p[2] << " pd " << p[3];
  }
}

// The colour index of texel (tx, ty) of a sprite picture as the tile layouts place it: tile
// rows w / 8 tiles apart (1D) or 32 tiles apart (2D, where a 256-colour sprite ignores bit 0
// of its tile number), addresses wrapping within the 32 KB sprite tile area.
uint32_t objTexel(uint32_t tile, uint32_t w, bool oneDim, bool colors256, uint32_t tx, uint32_t ty) {
  const uint8_t* tiles = memRanges[6] + RENDER_OBJ_TILE_BASE;
  if (colors256) {
    uint32_t base = (oneDim ? tile : tile & ~1u) * 32, stride = oneDim ? w / 8 * 64 : 1024;
    return tiles[(base + (ty >> 3) * stride + (tx >> 3) * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF];
  }
  uint32_t stride = oneDim ? w / 8 * 32 : 1024;
  uint8_t b = tiles[(tile * 32 + (ty >> 3) * stride + (tx >> 3) * 32 + (ty & 7) * 4 + (tx & 7) / 2) & 0x7FFF];
  return (tx & 1) ? b >> 4 : b & 15;
}

TEST_F(HwVideo, SpriteLayerMatchesAPerPixelModel) {
  // One sprite at a time over random tile data (some tile rows all transparent), every
  // shape, size, flip, colour depth and mapping, tiles near the end of the tile area (the
  // picture wraps to its start), boxes cut by both screen edges, rotated and double-size
  // sprites: each line of its box against the picture position worked out pixel by pixel.
  // Both builds of the drawing functions: for AVX2 (where the processor has it) and SSE2.
  for (bool wide : {true, false}) {
    g_hwRenderWide = wide;
    std::mt19937 rng(77);
    auto bits = [&rng](uint32_t n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
    for (uint32_t i = 0; i < 0x8000; ++i)
      vramSet8(RENDER_OBJ_TILE_BASE + i, bits(3) == 0 ? 0 : static_cast<uint8_t>(rng()));
    for (uint32_t i = 0; i < 0x8000; i += 4)
      if (bits(3) == 0) std::memset(memRanges[6] + RENDER_OBJ_TILE_BASE + i, 0, 4);
    for (uint32_t i = 1; i < 256; ++i)
      paletteSet(256 + i, static_cast<uint16_t>(rng()));
    int wrong = 0;
    for (int round = 0; round < 300 && wrong == 0; ++round) {
      bool affine = bits(2) == 0, doubleSize = affine && bits(1), colors256 = bits(1), oneDim = bits(1);
      uint32_t shape = bits(16) % 3, size = bits(2);
      uint32_t w = objWidths[shape * 4 + size], h = objHeights[shape * 4 + size];
      uint32_t tile = bits(2) == 0 ? 1024 - bits(5) : bits(10);
      uint32_t x = bits(9), group = bits(5);
      bool hflip = !affine && bits(1), vflip = !affine && bits(1);
      int16_t p[4];
      for (int k = 0; k < 4; ++k) {
        p[k] = static_cast<int16_t>(static_cast<int32_t>(bits(10)) - 512);
        std::memcpy(memRanges[7] + group * 32 + k * 8 + 6, &p[k], 2);
      }
      uint16_t attr0 = static_cast<uint16_t>(shape << 14 | (colors256 ? 0x2000 : 0) | (affine ? 0x100 : 0) |
                                             (doubleSize ? 0x200 : 0));
      uint16_t attr1 = static_cast<uint16_t>(
          size << 14 | x | (affine ? group << 9 : (hflip ? 0x1000 : 0) | (vflip ? 0x2000 : 0)));
      uint32_t bank = bits(4);
      oamSet(0, attr0, attr1, static_cast<uint16_t>(bank << 12 | tile));
      ioSet16(IO_DISPCNT, static_cast<uint16_t>(0x1000 | (oneDim ? 0x40 : 0)));
      int boxW = static_cast<int>(doubleSize ? 2 * w : w), boxH = static_cast<int>(doubleSize ? 2 * h : h);
      int left = x + boxW > 512 ? static_cast<int>(x) - 512 : static_cast<int>(x);
      for (int line = 0; line < boxH; ++line) {
        hwRenderLine(line);
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
          int u = col - left;
          uint32_t index = 0;
          if (u >= 0 && u < boxW) {
            int32_t tx = u, ty = line;
            if (affine) {
              int32_t ix = u - boxW / 2, iy = line - boxH / 2;
              tx = (p[0] * ix + p[1] * iy + static_cast<int32_t>(w << 7)) >> 8;
              ty = (p[2] * ix + p[3] * iy + static_cast<int32_t>(h << 7)) >> 8;
            } else {
              tx = hflip ? static_cast<int32_t>(w) - 1 - tx : tx;
              ty = vflip ? static_cast<int32_t>(h) - 1 - ty : ty;
            }
            if (tx >= 0 && ty >= 0 && static_cast<uint32_t>(tx) < w && static_cast<uint32_t>(ty) < h)
              index =
                  objTexel(tile, w, oneDim, colors256, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
          }
          uint32_t entry = colors256 ? index : bank * 16 + index;
          uint16_t want =
              index ? static_cast<uint16_t>(renderLoad16(memRanges[5] + (256 + entry) * 2) & 0x7FFF) : BACKDROP;
          if (px(col, line) != want && wrong++ < 5)
            ADD_FAILURE() << (wide ? "wide" : "narrow") << ", round " << round << " (attr0 0x" << std::hex
                          << attr0 << ", attr1 0x" << attr1 << ", tile " << std::dec << tile
                          << (oneDim ? ", 1D" : ", 2D") << ") line " << line << ", column " << col << ": "
                          << std::hex << px(col, line) << " instead of " << want;
        }
      }
    }
  }
  g_hwRenderWide = true;
}

// ---- backgrounds and masks -----------------------------------------------------------------

TEST_F(HwVideo, BackdropAndModeFourMaskedTo15Bits) {
  paletteSet(0, 0x8000 | rgb(3, 4, 5));
  ioSet16(IO_DISPCNT, 0);
  hwRenderLine(0);
  EXPECT_EQ(px(0, 0), rgb(3, 4, 5));
  paletteSet(9, 0x8000 | rgb(9, 9, 9));
  vramSet8(0, 9);
  ioSet16(IO_DISPCNT, 0x0404);
  hwRenderLine(0);
  EXPECT_EQ(px(0, 0), rgb(9, 9, 9));
  // The classic renderer keeps its transparent bit 15 here.
  renderLine(0);
  EXPECT_EQ(px(0, 0), 0x8000 | rgb(3, 4, 5));
}

TEST_F(HwVideo, AffineReferencePointsAreInternal) {
  // Mode 3 with the identity parameters and PB = 1 pixel: each line starts one pixel
  // further right, counted from the last reference point written.
  for (uint32_t y = 0; y < 160; ++y)
    for (uint32_t x = 0; x < 240; ++x)
      vramSet16((y * 240 + x) * 2, static_cast<uint16_t>(y << 8 | x));
  ioSet16(IO_BG2PB, 0x100);
  ioSet16(IO_DISPCNT, 0x0403);
  for (int line = 0; line < 160; ++line) {
    if (line == 50) ioSet32(IO_BG2X, 1); // rewritten: line 50 starts at x 0 again
    if (line == 100) {
      hwWrite32(0x04000000u + IO_BG2X, 1, HW_NONSEQ); // the same value again, through the bus
    }
    hwRenderLine(line);
  }
  EXPECT_EQ(px(0, 10), 10 << 8 | 10);
  EXPECT_EQ(px(0, 49), 49 << 8 | 49);
  EXPECT_EQ(px(0, 50), 50 << 8 | 0);
  EXPECT_EQ(px(0, 60), 60 << 8 | 10);
  EXPECT_EQ(px(0, 100), 100 << 8 | 0);
  // A new frame copies the registers again.
  ioSet32(IO_BG2X, 5 << 8);
  hwRenderLine(0);
  hwRenderLine(1);
  EXPECT_EQ(px(0, 0), 0 << 8 | 5);
  EXPECT_EQ(px(0, 1), 1 << 8 | 6);
}

TEST_F(HwVideo, VisibleLayersHideBackgroundsAndSprites) {
  solidBg(0, 0);
  solidBg(1, 1);
  solidObj(0, 8, 8, 1);
  oamSet(0, 0, 100, 0);
  ioSet16(IO_DISPCNT, ioGet16(IO_DISPCNT) | 0x1040);
  g_hwLayerMask = HW_LAYER_ALL & ~HW_LAYER_BG0 & ~HW_LAYER_OBJ;
  hwRenderLine(0);
  EXPECT_EQ(px(0, 0), BG_COLORS[1]);
  EXPECT_EQ(px(100, 0), BG_COLORS[1]);
  g_hwLayerMask = HW_LAYER_ALL;
  hwRenderLine(0);
  EXPECT_EQ(px(0, 0), BG_COLORS[0]);
  EXPECT_EQ(px(100, 0), OBJ_RED);
}
// ---- the vector compositor against the per-pixel one ------------------------------------------

// A random scene: every display mode, backgrounds with transparent pixels, mosaic and any
// priority, sprites of every kind (rotated, double size, semi-transparent, OBJ window,
// mosaic), random windows and colour effects, now and then layers hidden for viewing.
void randomHwScene(std::mt19937& rng) {
  videoMachine();
  auto bits = [&rng](uint32_t n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
  // Video RAM with many transparent pixels: each nibble 0 about one time in three; in every
  // other scene about one time in 13, so that the front layers often cover whole runs of
  // columns.
  uint32_t keep = bits(1) ? 3 : 63;
  for (uint32_t i = 0; i < 0x18000; ++i) {
    uint32_t r = static_cast<uint32_t>(rng());
    uint32_t lo = ((r >> 4) & keep) ? r & 15 : 0, hi = ((r >> 16) & keep) ? (r >> 24) & 15 : 0;
    memRanges[6][i] = static_cast<uint8_t>(lo | hi << 4);
  }
  for (uint32_t i = 0; i < 512; ++i)
    paletteSet(i, static_cast<uint16_t>(rng())); // bit 15 too: the layers mask it
  for (int n = 0; n < 4; ++n) {
    ioSet16(IO_BG0CNT + 2 * n, static_cast<uint16_t>(bits(16) & ~0x0030u));
    ioSet16(IO_BG0HOFS + 4 * n, static_cast<uint16_t>(bits(9)));
    ioSet16(IO_BG0VOFS + 4 * n, static_cast<uint16_t>(bits(9)));
  }
  for (uint32_t base : {IO_BG2PA, IO_BG3PA}) {
    for (uint32_t p = 0; p < 4; ++p) // scaling around 1, rotated a little
      ioSet16(base + p * 2, static_cast<uint16_t>(((p == 0 || p == 3) ? 0x100 : 0) + bits(7) - 64));
    ioSet32(base + 8, bits(16));
    ioSet32(base + 12, bits(15));
  }
  for (int k = 0; k < 128; ++k) {
    uint16_t attr0 = static_cast<uint16_t>(rng());
    if (bits(2)) attr0 &= ~0x0C00; // mostly normal sprites; modes 1-3 for the rest
    oamSet(k, attr0, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()));
  }
  for (uint32_t g = 0; g < 32; ++g)
    for (uint32_t p = 0; p < 4; ++p) {
      int16_t v = static_cast<int16_t>(static_cast<int32_t>(bits(10)) - 512);
      std::memcpy(memRanges[7] + g * 32 + p * 8 + 6, &v, 2);
    }
  uint32_t modes[] = {0, 0, 1, 2, 3, 4, 5};
  ioSet16(IO_DISPCNT, static_cast<uint16_t>(modes[bits(16) % 7] | (bits(16) & 0xFF70 & ~0x80u)));
  for (uint32_t reg = 0x040; reg <= 0x04A; reg += 2)
    ioSet16(reg, static_cast<uint16_t>(rng()));
  ioSet16(IO_MOSAIC, static_cast<uint16_t>(bits(2) ? 0 : rng()));
  ioSet16(IO_BLDCNT, static_cast<uint16_t>(rng()));
  ioSet16(IO_BLDALPHA, static_cast<uint16_t>(bits(16) & 0x1F1F));
  ioSet16(IO_BLDY, static_cast<uint16_t>(bits(5)));
  g_hwLayerMask = bits(2) ? HW_LAYER_ALL : bits(9);
}

// Both vector widths (sixteen columns where the processor has AVX2, eight always).
TEST_F(HwVideo, VectorCompositorMatchesThePerPixelOne) {
  std::mt19937 rng(2026);
  std::vector<uint16_t> scalar(SCREEN_WIDTH * SCREEN_HEIGHT);
  for (int scene = 0; scene < 200; ++scene) {
    randomHwScene(rng);
    g_hwComposeScalar = true;
    frame();
    g_hwComposeScalar = false;
    std::copy_n(frameBuffer, scalar.size(), scalar.begin());
    for (bool wide : {true, false}) {
      g_hwRenderWide = wide;
      frame();
      for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
        if (frameBuffer[i] != scalar[i]) {
          ADD_FAILURE() << "scene " << scene << (wide ? ", wide" : ", narrow") << " (DISPCNT " << std::hex
                        << ioGet16(IO_DISPCNT) << ", BLDCNT " << ioGet16(IO_BLDCNT) << ") differs at x " << std::dec
                        << i % SCREEN_WIDTH << ", y " << i / SCREEN_WIDTH << ": " << std::hex << frameBuffer[i]
                        << " vs " << scalar[i];
          break;
        }
    }
    g_hwRenderWide = true;
  }
}
} // namespace
