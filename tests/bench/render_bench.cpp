#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "tests/video_test_util.h"
#include "video/render.h"

namespace {
// A busy mode 0 frame: four 512x512 text backgrounds (two of 16 colours, two of 256) with
// random tiles, flips and scroll, and all 128 sprites, from 8x8 to 64x64 in every shape,
// spread over the screen with mixed priorities and colour depths.
void busyMode0Scene() {
  videoMachine();
  std::mt19937 rng(42);
  uint8_t* vram = memRanges[6];
  // Character blocks 0 and 1 (16 colours) and 2 (256 colours): random pixels, a few of them
  // transparent.
  for (uint32_t i = 0; i < 0xC000; ++i)
    vram[i] = static_cast<uint8_t>(rng());
  for (uint32_t i = 0; i < 512; ++i)
    paletteSet(i, static_cast<uint16_t>(rng() & 0x7FFF));
  // Maps in screen blocks 24-27, 28-31 (the last 32 KB of background video RAM overlaps
  // character block 3, which is unused).
  const uint16_t controls[4] = {static_cast<uint16_t>(0xC000 | 16 << 8 | 0 << 2 | 3),
                                static_cast<uint16_t>(0xC000 | 20 << 8 | 1 << 2 | 2),
                                static_cast<uint16_t>(0xC000 | 24 << 8 | 2 << 2 | 0x80 | 1),
                                static_cast<uint16_t>(0xC000 | 28 << 8 | 2 << 2 | 0x80 | 0)};
  for (int n = 0; n < 4; ++n) {
    uint32_t base = ((controls[n] >> 8) & 31) * 0x800;
    for (uint32_t e = 0; e < 4096; ++e)
      vramSet16(base + e * 2, static_cast<uint16_t>(rng() & 0xFFFF & ~0x0200u));
    ioSet16(IO_BG0CNT + 2 * n, controls[n]);
    ioSet16(IO_BG0HOFS + 4 * n, static_cast<uint16_t>(37 * n + 3));
    ioSet16(IO_BG0VOFS + 4 * n, static_cast<uint16_t>(101 * n + 5));
  }
  // Sprite tiles: the whole 32 KB random.
  for (uint32_t i = 0x10000; i < 0x18000; ++i)
    vram[i] = static_cast<uint8_t>(rng());
  for (int k = 0; k < 128; ++k) {
    uint16_t shape = static_cast<uint16_t>(k % 3), size = static_cast<uint16_t>((k / 3) % 4);
    uint16_t y = static_cast<uint16_t>(rng() % 160), x = static_cast<uint16_t>(rng() % 240);
    uint16_t colors256 = (k & 4) ? 0x2000 : 0;
    oamSet(k, static_cast<uint16_t>(shape << 14 | colors256 | y), static_cast<uint16_t>(size << 14 | x),
           static_cast<uint16_t>((k % 4) << 10 | (k * 8) % 512 | (k % 16) << 12));
  }
  ioSet16(IO_DISPCNT, 0x1F40); // mode 0, backgrounds 0-3, sprites, 1D mapping
}

// Sprite pixels inside the screen over a frame, to put the frame time in proportion.
double spritePixelsPerFrame() {
  double total = 0;
  for (int k = 0; k < 128; ++k) {
    uint16_t a0, a1;
    std::memcpy(&a0, memRanges[7] + k * 8, 2);
    std::memcpy(&a1, memRanges[7] + k * 8 + 2, 2);
    int w = objWidths[(a0 >> 14) * 4 + (a1 >> 14)], h = objHeights[(a0 >> 14) * 4 + (a1 >> 14)];
    int x = a1 & 511, y = a0 & 255;
    total += double(std::max(0, std::min(x + w, SCREEN_WIDTH) - x)) *
             std::max(0, std::min(y + h, SCREEN_HEIGHT) - y);
  }
  return total;
}

void BM_RenderFrameMode0(benchmark::State& state) {
  busyMode0Scene();
  state.counters["spritePixels"] = spritePixelsPerFrame();
  for (auto _ : state) {
    for (int line = 0; line < SCREEN_HEIGHT; ++line)
      renderLine(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameMode0)->Unit(benchmark::kMicrosecond);
} // namespace
