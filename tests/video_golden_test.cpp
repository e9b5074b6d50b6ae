// Whole frames compared with checked pictures: prepared video memory and registers, lines
// 0-159 rendered with renderLine, the result compared with tests/golden/<name>.png
// (video_golden_util.h says how to regenerate one).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/video_golden_util.h"
#include "tests/video_test_util.h"
#include "video/hw_render.h"
#include "video/render.h"

namespace {

// An 8x8 "F" with a dot, so that flips and rotations show.
constexpr const char* GLYPH_F[8] = {
    "#######.", "##......", "##......", "######..", "##......", "##....#.", "##......", "........",
};
constexpr const char* GLYPH_O[8] = {
    "..####..", ".##..##.", "##....##", "##.##.##", "##.##.##", "##....##", ".##..##.", "..####..",
};

void textBgEntry(uint32_t screenBlock, uint32_t size, uint32_t col, uint32_t row, uint16_t entry) {
  uint32_t block = ((size & 1) ? (col >> 5) & 1 : 0) + ((size & 2) ? ((row >> 5) & 1) << (size & 1) : 0);
  vramSet16(screenBlock * 0x800 + (block * 1024 + (row & 31) * 32 + (col & 31)) * 2, entry);
}

// ---- the scenes ---------------------------------------------------------------------------
// Each scene has setup() for video memory and registers and beforeLine(line) for what a
// program changes between lines.

struct StillScene {
  static void beforeLine(int) {}
};

// Mode 0: background 0, 16 colours, 512x256, scrolled across the seam of its two map blocks,
// glyphs in all four flips and many palette banks; background 1 below it, 256 colours,
// wrapping offsets and a horizontal offset that changes every line.
struct TextScene {
  static void setup() {
    paletteSet(0, rgb(2, 3, 8));
    // Banks 1-4: the glyph colour of each flip (none, horizontal, vertical, both); bank 5
    // the second map block's glyph. Colour 2 is the shadow.
    const uint16_t glyphColors[6] = {
        0, rgb(31, 31, 31), rgb(31, 31, 0), rgb(0, 31, 31), rgb(31, 0, 31), rgb(0, 31, 0)};
    for (uint32_t b = 1; b < 6; ++b) {
      paletteSet(b * 16 + 1, glyphColors[b]);
      paletteSet(b * 16 + 2, rgb(0, 0, 0));
    }
    // Indices 3-15 of banks 0 and 6: two dark shading ramps for the 256-colour layer.
    for (uint32_t i = 3; i < 16; ++i) {
      paletteSet(i, rgb(2, 3 + i / 2, 6 + i / 2));
      paletteSet(6 * 16 + i, rgb(6 + i / 2, 3 + i / 3, 2));
    }
    // Character block 0, 16 colours: tile 1 "F", tile 2 "O", each with a shadow.
    for (uint32_t t = 1; t <= 2; ++t) {
      const char* const* glyph = t == 1 ? GLYPH_F : GLYPH_O;
      for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t u = 0; u < 8; ++u) {
          bool on = glyph[r][u] == '#';
          bool shadow = r > 0 && u > 0 && glyph[r - 1][u - 1] == '#';
          tileSet4(t * 32, u, r, on ? 1 : shadow ? 2 : 0);
        }
    }
    // Glyphs on every other map cell: "F" in the left 2 KB block, "O" in the right one. The
    // maps sit in screen blocks 24 and 28, clear of the tiles in character blocks 0 and 1.
    for (uint32_t row = 0; row < 32; row += 2)
      for (uint32_t col = 0; col < 64; col += 2) {
        uint16_t flip = static_cast<uint16_t>((col / 2 + row / 2) & 3);
        uint16_t entry = col < 32 ? static_cast<uint16_t>(1 | flip << 10 | (flip + 1) << 12) : 2 | 5 << 12;
        textBgEntry(24, 1, col, row, entry);
      }
    ioSet16(IO_BG0CNT, 0x4000 | 24 << 8 | 0 << 2 | 0);
    ioSet16(IO_BG0HOFS, 200);
    ioSet16(IO_BG0VOFS, 4);
    // Character block 1, 256 colours: tiles 1 and 2 are diagonal ramps of the two shadings.
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t u = 0; u < 8; ++u) {
        tileSet8(0x4000 + 64, u, r, static_cast<uint8_t>(3 + (u + r) * 12 / 14));
        tileSet8(0x4000 + 128, u, r, static_cast<uint8_t>(6 * 16 + 3 + (u + r) * 12 / 14));
      }
    for (uint32_t row = 0; row < 32; ++row)
      for (uint32_t col = 0; col < 32; ++col)
        textBgEntry(28, 0, col, row, ((col / 2 + row / 2) & 1) ? 1 : 2);
    ioSet16(IO_BG1CNT, 28 << 8 | 0x80 | 1 << 2 | 1);
    ioSet16(IO_BG0VOFS + 4, 0x1F8);
    ioSet16(IO_DISPCNT, 0x0300);
  }
  static void beforeLine(int line) {
    ioSet16(IO_BG0HOFS + 4, static_cast<uint16_t>(0x1F8 + std::lround(6 * std::sin(line / 8.0))));
  }
};

// Mode 2: background 2 rotated by 30 degrees and zoomed 1.25 times, wrapping; background 3 above it,
// unrotated, a framed 128-pixel map placed with a negative reference point, transparent outside the map, with
// 4x4 mosaic.
struct AffineScene : StillScene {
  static void setup() {
    paletteSet(0, rgb(0, 0, 0));
    paletteSet(1, rgb(26, 26, 22));
    paletteSet(2, rgb(8, 12, 18));
    paletteSet(3, rgb(31, 4, 4));
    paletteSet(4, rgb(31, 28, 0));
    paletteSet(5, rgb(20, 18, 12));
    paletteSet(6, rgb(0, 24, 0));
    paletteSet(7, rgb(31, 14, 0));
    // Tile 1 light with a darker edge, tile 2 dark, tile 3 a red "F" on light, tile 4 the
    // yellow frame, tile 5 green, tile 6 orange.
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t u = 0; u < 8; ++u) {
        tileSet8(1 * 64, u, r, (u == 7 || r == 7) ? 5 : 1);
        tileSet8(2 * 64, u, r, 2);
        tileSet8(3 * 64, u, r, GLYPH_F[r][u] == '#' ? 3 : 1);
        tileSet8(4 * 64, u, r, 4);
        tileSet8(5 * 64, u, r, 6);
        tileSet8(6 * 64, u, r, 7);
      }
    // Background 2: 256x256 (32 tiles per row), screen block 8; map row 0 and column 0 are
    // orange, so that the wrap at the map's edges shows.
    for (uint32_t r = 0; r < 32; ++r)
      for (uint32_t c = 0; c < 32; ++c) {
        uint8_t t = (r == 0 || c == 0) ? 6 : (c % 4 == 2 && r % 4 == 2) ? 3 : ((c + r) & 1) ? 1 : 2;
        vramSet8(8 * 0x800 + r * 32 + c, t);
      }
    // Background 3: 128x128 (16 tiles per row), screen block 10: a frame and two green
    // diagonals, the rest transparent.
    for (uint32_t r = 0; r < 16; ++r)
      for (uint32_t c = 0; c < 16; ++c) {
        bool edge = r == 0 || c == 0 || r == 15 || c == 15;
        vramSet8(10 * 0x800 + r * 16 + c, edge ? 4 : (r == c || r + c == 15) ? 5 : 0);
      }
    double angle = 30 * M_PI / 180, step = 256 / 1.25;
    auto pa = static_cast<int16_t>(std::lround(std::cos(angle) * step));
    auto pb = static_cast<int16_t>(std::lround(-std::sin(angle) * step));
    auto pc = static_cast<int16_t>(std::lround(std::sin(angle) * step));
    auto pd = pa;
    ioSet16(IO_BG2PA, static_cast<uint16_t>(pa));
    ioSet16(IO_BG2PB, static_cast<uint16_t>(pb));
    ioSet16(IO_BG2PC, static_cast<uint16_t>(pc));
    ioSet16(IO_BG2PD, static_cast<uint16_t>(pd));
    // The screen centre shows map pixel (40, 40): the upper left of the screen reaches past
    // the map's edges.
    ioSet32(IO_BG2X, static_cast<uint32_t>(40 * 256 - (pa * 120 + pb * 80)) & 0x0FFFFFFF);
    ioSet32(IO_BG2Y, static_cast<uint32_t>(40 * 256 - (pc * 120 + pd * 80)) & 0x0FFFFFFF);
    ioSet16(IO_BG2CNT, 0x2000 | 0x4000 | 8 << 8 | 1);
    // Map pixel (0, 0) at screen (58, 18), off the 4-pixel mosaic grid, so that the frame's
    // outer edges move to the next block; the registers hold the 28-bit values.
    ioSet32(IO_BG3X, static_cast<uint32_t>(-58 * 256) & 0x0FFFFFFF);
    ioSet32(IO_BG3Y, static_cast<uint32_t>(-18 * 256) & 0x0FFFFFFF);
    ioSet16(IO_BG3CNT, 0x40 | 10 << 8 | 0);
    ioSet16(IO_MOSAIC, 0x0033);
    ioSet16(IO_DISPCNT, 0x0C02);
  }
};

// Mode 3: a colour ramp with a white frame and diagonal, identity parameters.
struct Mode3Scene : StillScene {
  static void setup() {
    for (uint32_t y = 0; y < 160; ++y)
      for (uint32_t x = 0; x < 240; ++x) {
        uint32_t r = x * 31 / 239, g = y * 31 / 159;
        bool line = x == 0 || y == 0 || x == 239 || y == 159 || x == y + 40;
        vramSet16((y * 240 + x) * 2, line ? 0x7FFF : rgb(r, g, 31 - r));
      }
    ioSet16(IO_DISPCNT, 0x0403);
  }
};

// Mode 4 showing frame 1: rings of palette indices, every eighth ring index 0 (transparent,
// so the grey backdrop shows). Frame 0 holds a solid index that must not appear.
struct Mode4Scene : StillScene {
  static void setup() {
    paletteSet(0, rgb(12, 12, 12));
    for (uint32_t i = 1; i < 256; ++i)
      paletteSet(i, rgb(i % 32, 31 - i % 32, (i * 2) % 32));
    paletteSet(200, rgb(31, 0, 0));
    for (uint32_t y = 0; y < 160; ++y)
      for (uint32_t x = 0; x < 240; ++x) {
        double d = std::hypot(double(x) - 120, double(y) - 80);
        uint32_t ring = static_cast<uint32_t>(d / 3);
        vramSet8(RENDER_FRAME1_OFFSET + y * 240 + x, static_cast<uint8_t>(ring % 8 == 0 ? 0 : ring % 31 + 1));
        vramSet8(y * 240 + x, 200);
      }
    ioSet16(IO_DISPCNT, 0x0414);
  }
};

// Mode 5, frame 0 (160x128) stretched over the whole screen; frame 1 is solid red and must
// not appear.
struct Mode5Scene : StillScene {
  static void setup() {
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < 160; ++x) {
        bool check = ((x / 16) + (y / 16)) & 1;
        uint16_t c = check ? rgb(x * 31 / 159, y * 31 / 127, 8) : rgb(4, 4, 20);
        if (x == 0 || y == 0 || x == 159 || y == 127) c = 0x7FFF;
        vramSet16((y * 160 + x) * 2, c);
        vramSet16(RENDER_FRAME1_OFFSET + (y * 160 + x) * 2, rgb(31, 0, 0));
      }
    // 160 pixels over 240 columns, 128 over 160 lines.
    ioSet16(IO_BG2PA, 160 * 256 / 240 + 1);
    ioSet16(IO_BG2PD, 128 * 256 / 160);
    ioSet16(IO_DISPCNT, 0x0405);
  }
};

// Mode 0 with sprites over and under a grid background of priority 1: sizes and shapes,
// 16 and 256 colours, the wrap at the left and the top, the cut at the right and bottom,
// vertical flip, equal priorities, the box claim of a better-priority sprite, a disabled one.
struct SpriteScene : StillScene {
  static void setup() {
    paletteSet(0, rgb(6, 8, 6));
    paletteSet(1, rgb(18, 22, 18));
    // Background 0: 16 colours, a grid line at the top and left of every tile.
    for (uint32_t i = 0; i < 8; ++i) {
      tileSet4(32, i, 0, 1);
      tileSet4(32, 0, i, 1);
    }
    for (uint32_t e = 0; e < 1024; ++e)
      vramSet16(8 * 0x800 + e * 2, 1);
    ioSet16(IO_BG0CNT, 8 << 8 | 1);
    // Sprite palettes: a 256-colour ramp at 1-63; banks 13-15 for 16-colour sprites.
    for (uint32_t i = 1; i < 64; ++i)
      paletteSet(256 + i, rgb(31, i / 2, 31 - i / 2));
    paletteSet(256 + 13 * 16 + 1, rgb(0, 31, 31));
    paletteSet(256 + 14 * 16 + 1, rgb(31, 31, 0));
    paletteSet(256 + 15 * 16 + 1, rgb(31, 31, 31));
    paletteSet(256 + 15 * 16 + 2, rgb(0, 0, 31));
    // Inside a disc of the given diameter centred in a size x size sprite.
    auto disc = [](double size, double diameter, uint32_t u, uint32_t r) {
      double dx = u + 0.5 - size / 2, dy = r + 0.5 - size / 2;
      return dx * dx + dy * dy < diameter * diameter / 4;
    };
    // Tiles (1D, 32-byte units): 0 a 64x64 256-colour shaded disc (128 units), 128 a
    // 32x32 16-colour disc, 144 a 32x32 16-colour ring, 160 a 16x16 "F", 168 a 64x32
    // 256-colour banner, 232 a 32x64 16-colour column.
    objImage(0, 64, 64, true,
             [&](uint32_t u, uint32_t r) { return disc(64, 64, u, r) ? 1 + (u + r) / 2 : 0; });
    objImage(128, 32, 32, false, [&](uint32_t u, uint32_t r) { return disc(32, 32, u, r) ? 1 : 0; });
    objImage(144, 32, 32, false,
             [&](uint32_t u, uint32_t r) { return disc(32, 32, u, r) && !disc(32, 20, u, r); });
    objImage(160, 16, 16, false, [](uint32_t u, uint32_t r) { return GLYPH_F[r / 2][u / 2] == '#' ? 1 : 2; });
    objImage(168, 64, 32, true, [](uint32_t u, uint32_t r) { return (u / 8 + r / 8) % 2 ? 10 + u / 2 : 50; });
    objImage(232, 32, 64, false, [](uint32_t u, uint32_t r) {
      return (r / 4) % 2 ? 1 : u < 4 || u > 27 ? 2 : 0;
    });
    oamHideAll();
    const uint16_t SQUARE = 0x0000, WIDE = 0x4000, TALL = 0x8000, C256 = 0x2000;
    auto prio = [](int p) { return static_cast<uint16_t>(p << 10); };
    int k = 0;
    auto obj = [&k](uint16_t a0, uint16_t a1, uint16_t a2) { oamSet(k++, a0, a1, a2); };
    const uint16_t CYAN = 13 << 12, YELLOW = 14 << 12, WHITE = 15 << 12;
    // Equal priority: sprite 0's transparent corners let sprite 1 through.
    obj(SQUARE | 10, 0x8000 | 76, CYAN | 128 | prio(1));
    obj(SQUARE | 22, 0x8000 | 92, YELLOW | 128 | prio(1));
    // Below the grid (priority 2 against the grid's 1), and the 256-colour disc above it.
    obj(C256 | SQUARE | 20, 0xC000 | 8, 0 | prio(2));
    obj(C256 | SQUARE | 88, 0xC000 | 60, 0 | prio(0));
    // Wraps: x 500 shows the right 52 columns at the left edge; y 230 the bottom 38 rows.
    obj(C256 | WIDE | 100, 0xC000 | 500, 168 | prio(0));
    obj(TALL | 230, 0xC000 | 128, WHITE | 232 | prio(0));
    // Box claim: the later ring of priority 0 over an earlier priority-2 disc hides the
    // disc inside its whole box, its transparent centre included.
    obj(SQUARE | 60, 0x8000 | 150, YELLOW | 128 | prio(2));
    obj(SQUARE | 70, 0x8000 | 160, CYAN | 144 | prio(0));
    // "F" plain and flipped vertically; the horizontal flip bit is not applied.
    obj(SQUARE | 20, 0x4000 | 168, WHITE | 160 | prio(0));
    obj(SQUARE | 20, 0x4000 | 0x2000 | 188, WHITE | 160 | prio(0));
    obj(SQUARE | 20, 0x4000 | 0x1000 | 208, WHITE | 160 | prio(0));
    // Cut at the bottom right corner.
    obj(C256 | SQUARE | 130, 0xC000 | 210, 0 | prio(0));
    // Disabled and rotation/scaling sprites are not drawn.
    obj(SQUARE | 0x200 | 115, 0x8000 | 140, CYAN | 128);
    obj(SQUARE | 0x100 | 110, 0x8000 | 176, CYAN | 128);
    ioSet16(IO_DISPCNT, 0x1140);
  }
};

template <typename Scene> void checkScene(const std::string& name) {
  goldenCheckScene<Scene>(name, renderLine);
}
} // namespace

TEST(VideoGolden, TextScrollingAndFlips) {
  checkScene<TextScene>("text_scroll");
}
TEST(VideoGolden, AffineRotationWrapAndMosaic) {
  checkScene<AffineScene>("affine");
}
TEST(VideoGolden, BitmapMode3) {
  checkScene<Mode3Scene>("mode3");
}
TEST(VideoGolden, BitmapMode4Frame1) {
  checkScene<Mode4Scene>("mode4");
}
TEST(VideoGolden, BitmapMode5Stretched) {
  checkScene<Mode5Scene>("mode5");
}
TEST(VideoGolden, SpritesPrioritiesAndWrap) {
  checkScene<SpriteScene>("sprites");
}

// The hardware profile's renderer draws these scenes (no windows, effects or sprites) from
// the same background layers: its pictures are the classic ones.
TEST(VideoGolden, HardwareRendererDrawsTheSameBackgrounds) {
  if (goldenUpdating()) GTEST_SKIP() << "the classic renderer writes these pictures";
  goldenCheckScene<TextScene>("text_scroll", hwRenderLine);
  goldenCheckScene<AffineScene>("affine", hwRenderLine);
  goldenCheckScene<Mode3Scene>("mode3", hwRenderLine);
  goldenCheckScene<Mode4Scene>("mode4", hwRenderLine);
  goldenCheckScene<Mode5Scene>("mode5", hwRenderLine);
}
