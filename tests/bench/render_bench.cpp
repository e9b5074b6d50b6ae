#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/video_test_util.h"
#include "video/hw_render.h"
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

// Whole frames of the scene in memory, drawn by the hardware renderer.
void hwRenderFrames(benchmark::State& state) {
  for (auto _ : state) {
    for (int line = 0; line < SCREEN_HEIGHT; ++line)
      hwRenderLine(line);
    benchmark::ClobberMemory();
  }
}

// The same mode 0 frame drawn by the hardware renderer, which both profiles' render
// cartridge compares.
void BM_HwRenderFrameMode0(benchmark::State& state) {
  busyMode0Scene();
  hwRenderFrames(state);
}
BENCHMARK(BM_HwRenderFrameMode0)->Unit(benchmark::kMicrosecond);

// The same busy frame for the hardware renderer, with what only it draws on every line:
// window 0 and a wrapping window 1, an OBJ window, alpha blending between the backgrounds
// and the sprites, and every fourth sprite rotated and scaled (half of those double size),
// every eighth semi-transparent; four large rotated sprites cover all 160 lines.
void busyHardwareScene() {
  busyMode0Scene();
  for (int k = 0; k < 128; k += 4) {
    uint16_t attr0, attr1;
    std::memcpy(&attr0, memRanges[7] + k * 8, 2);
    std::memcpy(&attr1, memRanges[7] + k * 8 + 2, 2);
    attr0 = static_cast<uint16_t>(attr0 | 0x0100 | ((k & 4) ? 0x0200 : 0));
    attr1 = static_cast<uint16_t>((attr1 & ~0x3E00) | ((k / 4) & 31) << 9);
    oamSet(k, attr0, attr1, renderLoad16(memRanges[7] + k * 8 + 4));
  }
  for (int k = 2; k < 128; k += 8)
    memRanges[7][k * 8 + 1] = static_cast<uint8_t>((memRanges[7][k * 8 + 1] & ~0x0C) | 0x04); // semi-transparent
  for (int k = 0; k < 4; ++k) // 64x64 double size at y 0, 40, 80, 120
    oamSet(124 + k, static_cast<uint16_t>(0x0300 | 40 * k), static_cast<uint16_t>(0xC000 | (k & 31) << 9 | 60 * k),
           static_cast<uint16_t>(k * 64));
  oamSet(1, 0x0800 | 0x0000 | 30, 0xC000 | 150, 0); // a 64x64 sprite in window mode
  for (int g = 0; g < 32; ++g) { // rotations by g * 11 degrees, zoom 0.75-1.5
    double a = g * 11 * 3.14159265 / 180, z = 0.75 + (g % 4) * 0.25;
    int16_t pa = static_cast<int16_t>(std::cos(a) * 256 / z), pb = static_cast<int16_t>(-std::sin(a) * 256 / z);
    const int16_t p[4] = {pa, pb, static_cast<int16_t>(-pb), pa};
    for (int i = 0; i < 4; ++i)
      std::memcpy(memRanges[7] + g * 32 + i * 8 + 6, &p[i], 2);
  }
  ioSet16(0x040, 40 << 8 | 200); // WIN0H
  ioSet16(0x044, 20 << 8 | 140); // WIN0V
  ioSet16(0x042, 180 << 8 | 60); // WIN1H: wraps
  ioSet16(0x046, 0 << 8 | 160);  // WIN1V
  ioSet16(0x048, 0x3F << 8 | 0x3F);
  ioSet16(0x04A, 0x37 << 8 | 0x2D);
  ioSet16(0x050, 0x3C53); // BG0, BG1, OBJ first targets, alpha, BG2-BD second targets
  ioSet16(0x052, 0x0A07);
  ioSet16(IO_DISPCNT, 0xFF40);
}

void BM_HwRenderFrame(benchmark::State& state) {
  busyHardwareScene();
  hwRenderFrames(state);
}
BENCHMARK(BM_HwRenderFrame)->Unit(benchmark::kMicrosecond);
} // namespace
