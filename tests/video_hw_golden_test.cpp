// Whole frames of the hardware profile's renderer compared with checked pictures in
// tests/golden/ (video_golden_util.h says how to regenerate one): windows with their wrap,
// alpha steps and brightness, semi-transparent sprites and the OBJ window; rotated,
// scaled, double-size, flipped and mosaic sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/video_golden_util.h"
#include "tests/video_test_util.h"
#include "video/hw_render.h"

namespace {
constexpr uint32_t IO_WIN0H = 0x040, IO_WIN1H = 0x042, IO_WIN0V = 0x044, IO_WIN1V = 0x046;
constexpr uint32_t IO_WININ = 0x048, IO_WINOUT = 0x04A;
constexpr uint32_t IO_BLDCNT = 0x050, IO_BLDALPHA = 0x052, IO_BLDY = 0x054;

// An asymmetric 32x32 picture (a frame, a bar along the top, a bar down the left side and
// a dot near the bottom right), so that turns and flips show: index 1 frame and bars,
// 2 dot, 3 fill, 0 outside the frame's rounded corners.
uint8_t markPixel(uint32_t u, uint32_t r) {
  bool corner = (u < 3 || u > 28) && (r < 3 || r > 28);
  if (corner) return 0;
  if (u < 2 || r < 2 || u > 29 || r > 29) return 1;
  if (r < 8 && u < 24) return 1;
  if (u < 8 && r < 24) return 1;
  if (u > 20 && u < 26 && r > 20 && r < 26) return 2;
  return 3;
}

void affineGroup(uint32_t group, double degrees, double zoom) {
  double a = degrees * M_PI / 180;
  const int16_t p[4] = {static_cast<int16_t>(std::lround(std::cos(a) * 256 / zoom)),
                        static_cast<int16_t>(std::lround(-std::sin(a) * 256 / zoom)),
                        static_cast<int16_t>(std::lround(std::sin(a) * 256 / zoom)),
                        static_cast<int16_t>(std::lround(std::cos(a) * 256 / zoom))};
  for (int i = 0; i < 4; ++i)
    std::memcpy(memRanges[7] + group * 32 + i * 8 + 6, &p[i], 2);
}

// Mode 0. Background 0 (priority 0): diagonal bands, first target. Background 1 (priority
// 1): a checker. Both and the backdrop are second targets. Window 0 (a rectangle) shows
// both with alpha blending whose coefficients step down the lines; window 1 wraps at the
// right and bottom edges and shows background 0 alone, blended with the backdrop; an OBJ
// window (a disc) shows both without effects; outside shows the checker alone. Lines
// 120-159 change brightness instead (up, then down) in steps; there a semi-transparent
// sprite still blends, beside its opaque twin.
struct WindowBlendScene {
  static void setup() {
    paletteSet(0, rgb(4, 4, 10));
    paletteSet(1, rgb(31, 20, 0));
    paletteSet(2, rgb(0, 12, 28));
    paletteSet(3, rgb(6, 24, 6));
    paletteSet(4, rgb(24, 24, 24));
    // Tiles (16 colours, character block 0): 1 diagonal bands of colours 1 and 2 with
    // transparent gaps, 2 solid 3, 3 solid 4.
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t u = 0; u < 8; ++u) {
        uint32_t d = (u + r) % 8;
        tileSet4(1 * 32, u, r, static_cast<uint8_t>(d < 3 ? 1 : d < 6 ? 2 : 0));
        tileSet4(2 * 32, u, r, 3);
        tileSet4(3 * 32, u, r, 4);
      }
    for (uint32_t e = 0; e < 1024; ++e) {
      vramSet16(16 * 0x800 + e * 2, 1);
      uint32_t col = e % 32, row = e / 32;
      vramSet16(17 * 0x800 + e * 2, static_cast<uint16_t>(((col / 2 + row / 2) & 1) ? 2 : 3));
    }
    ioSet16(IO_BG0CNT, 16 << 8 | 0);
    ioSet16(IO_BG1CNT, 17 << 8 | 1);
    // Sprites: 0 a 64x64 disc in OBJ window mode; 1 a semi-transparent 32x32 mark in the
    // brightness lines; 2 the same mark opaque, beside it.
    objImage(0, 64, 64, false, [](uint32_t u, uint32_t r) {
      double dx = u + 0.5 - 32, dy = r + 0.5 - 32;
      return dx * dx + dy * dy < 30 * 30 ? 1 : 0;
    });
    objImage(64, 32, 32, false, markPixel);
    paletteSet(256 + 1, rgb(31, 31, 31));
    paletteSet(256 + 2, rgb(31, 0, 0));
    paletteSet(256 + 3, rgb(20, 0, 24));
    oamSet(0, 0x0800 | 0 << 14 | 40, 0xC000 | 140, 0);
    oamSet(1, 0x0400 | 0 << 14 | 124, 0x8000 | 180, 64);
    oamSet(2, 0 << 14 | 124, 0x8000 | 140, 64);
    ioSet16(IO_WIN0H, 16 << 8 | 120);
    ioSet16(IO_WIN0V, 16 << 8 | 120);
    ioSet16(IO_WIN1H, 210 << 8 | 30); // wraps from the right edge to column 30
    ioSet16(IO_WIN1V, 150 << 8 | 12); // wraps from line 150 to line 12
    ioSet16(IO_WININ, (0x01 | 0x10 | 0x20) << 8 | (0x03 | 0x10 | 0x20));
    ioSet16(IO_WINOUT, (0x03 | 0x10) << 8 | (0x02 | 0x10 | 0x20));
    ioSet16(IO_DISPCNT, 0x0300 | 0x1000 | 0x0040 | 0xE000);
  }
  static void beforeLine(int line) {
    if (line < 120) {
      // EVA from 16 down to 0 and EVB from 0 up to 16 over the window's lines; past 110,
      // both 12 (clamped sums).
      uint32_t step = line < 16 ? 0 : std::min<uint32_t>(16, static_cast<uint32_t>(line - 16) / 6);
      uint32_t eva = line >= 110 ? 12 : 16 - step, evb = line >= 110 ? 12 : step;
      ioSet16(IO_BLDCNT, 0x2300 | 0x40 | 0x01);
      ioSet16(IO_BLDALPHA, static_cast<uint16_t>(evb << 8 | eva));
    } else {
      bool up = line < 140;
      ioSet16(IO_BLDCNT, static_cast<uint16_t>(0x0300 | (up ? 0x80 : 0xC0) | 0x01 | 0x02 | 0x20));
      ioSet16(IO_BLDY, static_cast<uint16_t>(((line - 120) % 20)));
    }
  }
};

// Mode 0 over a grid: the mark (32x32, 16 colours, 1D mapping) plain, flipped both ways,
// turned by 30 and 135 degrees, shrunk, doubled in a double-size box, turned in a
// double-size box, a 64x64 mark of 256 colours with 4x4 sprite mosaic, and one cut by
// the screen's right edge while turning.
struct AffineSpriteScene {
  static void setup() {
    paletteSet(0, rgb(2, 6, 4));
    paletteSet(1, rgb(5, 10, 8));
    for (uint32_t i = 0; i < 8; ++i) {
      tileSet4(32, i, 0, 1);
      tileSet4(32, 0, i, 1);
    }
    for (uint32_t e = 0; e < 1024; ++e)
      vramSet16(16 * 0x800 + e * 2, 1);
    ioSet16(IO_BG0CNT, 16 << 8 | 3);
    paletteSet(256 + 1, rgb(31, 31, 31));
    paletteSet(256 + 2, rgb(31, 0, 0));
    paletteSet(256 + 3, rgb(0, 14, 28));
    objImage(0, 32, 32, false, markPixel);
    // 256 colours, 64x64 (the mark doubled), tiles from 32 (2 units per tile).
    for (uint32_t i = 1; i < 4; ++i)
      paletteSet(256 + 16 + i, rgb(31 - i * 6, 10 + i * 6, 4 * i));
    objImage(32, 64, 64, true, [](uint32_t u, uint32_t r) {
      uint8_t m = markPixel(u / 2, r / 2);
      return m ? 16 + m : 0;
    });
    affineGroup(0, 30, 1.0);
    affineGroup(1, 135, 1.0);
    affineGroup(2, 0, 0.5);
    affineGroup(3, 0, 2.0);
    affineGroup(4, -20, 1.5);
    affineGroup(5, 60, 1.0);
    const uint16_t SQUARE32 = 0x8000, SQUARE64 = 0xC000;
    int k = 0;
    auto obj = [&k](uint16_t a0, uint16_t a1, uint16_t a2) { oamSet(k++, a0, a1, a2); };
    obj(4, SQUARE32 | 4, 0);                                   // plain
    obj(4, SQUARE32 | 0x1000 | 44, 0);                         // flipped horizontally
    obj(4, SQUARE32 | 0x3000 | 84, 0);                         // flipped both ways
    obj(0x0100 | 44, SQUARE32 | 0 << 9 | 4, 0);                // turned 30 degrees
    obj(0x0100 | 44, SQUARE32 | 1 << 9 | 44, 0);               // turned 135 degrees
    obj(0x0100 | 44, SQUARE32 | 2 << 9 | 84, 0);               // shrunk to half
    obj(0x0300 | 84, SQUARE32 | 3 << 9 | 0, 0);                // doubled, fills its 64x64 box
    obj(0x0300 | 84, SQUARE32 | 4 << 9 | 70, 0);               // turned and zoomed in a double box
    obj(0x2000 | 0x1000 | 4, SQUARE64 | 130, 32);              // 256 colours, mosaic
    obj(0x2000 | 84, SQUARE64 | 150, 32);                      // 256 colours, plain
    obj(0x0300 | 84, SQUARE32 | 5 << 9 | 216, 0);              // turned, cut by the right edge
    ioSet16(IO_MOSAIC, 0x3300);
    ioSet16(IO_DISPCNT, 0x0100 | 0x1000 | 0x0040);
  }
  static void beforeLine(int) {}
};

template <typename Scene> void checkHwScene(const std::string& name) {
  g_hwLayerMask = HW_LAYER_ALL;
  goldenCheckScene<Scene>(name, hwRenderLine);
}
} // namespace

TEST(HwVideoGolden, WindowsBlendingAndBrightness) {
  checkHwScene<WindowBlendScene>("hw_windows_blend");
}
TEST(HwVideoGolden, AffineFlippedAndMosaicSprites) {
  checkHwScene<AffineSpriteScene>("hw_sprites_affine");
}
