// Helpers that prepare video RAM, palette RAM, OAM and the display registers for the
// renderer tests and the benchmark.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memsystem.h"
#include "tests/test_util.h"
#include "video/layers.h"

inline void vramSet8(uint32_t offset, uint8_t v) {
  memRanges[6][offset] = v;
}
inline void vramSet16(uint32_t offset, uint16_t v) {
  std::memcpy(memRanges[6] + offset, &v, 2);
}
inline void paletteSet(uint32_t entry, uint16_t color) {
  std::memcpy(memRanges[5] + entry * 2, &color, 2);
}
inline void ioSet32(uint32_t offset, uint32_t v) {
  ioSet16(offset, static_cast<uint16_t>(v));
  ioSet16(offset + 2, static_cast<uint16_t>(v >> 16));
}
inline void oamSet(int k, uint16_t attr0, uint16_t attr1, uint16_t attr2) {
  uint16_t a[3] = {attr0, attr1, attr2};
  std::memcpy(memRanges[7] + k * 8, a, sizeof a);
}
// Every sprite off (attribute 0 bit 9), as a program clears OAM.
inline void oamHideAll() {
  for (int k = 0; k < 128; ++k)
    oamSet(k, 0x0200, 0, 0);
}

constexpr uint16_t rgb(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(r | g << 5 | b << 10);
}

// Colours that tell where a pixel came from: background palette entry i shows as
// 0x1000 | i, sprite palette entry i as 0x2000 | i.
constexpr uint16_t BG_COLOR(uint32_t i) {
  return static_cast<uint16_t>(0x1000 | i);
}
constexpr uint16_t OBJ_COLOR(uint32_t i) {
  return static_cast<uint16_t>(0x2000 | i);
}
inline void paletteMarkEntries() {
  for (uint32_t i = 0; i < 256; ++i) {
    paletteSet(i, BG_COLOR(i));
    paletteSet(256 + i, OBJ_COLOR(i));
  }
}

// Stores pixel (u, r) of a 16-colour (4 bits per pixel) 8x8 tile at byte offset tileBase.
inline void tileSet4(uint32_t tileBase, uint32_t u, uint32_t r, uint8_t index) {
  uint8_t& b = memRanges[6][tileBase + r * 4 + u / 2];
  b = (u & 1) ? static_cast<uint8_t>((b & 0x0F) | index << 4)
              : static_cast<uint8_t>((b & 0xF0) | (index & 15));
}
inline void tileSet8(uint32_t tileBase, uint32_t u, uint32_t r, uint8_t index) {
  memRanges[6][tileBase + r * 8 + u] = index;
}

// Sprite tile data: pixel (u, r) of a sprite starting at tile number tile, in the layout of
// the tile mapping in use (1D: the sprite's tiles follow one another; 2D: rows of 32 tiles).
inline void objPixel(uint32_t tile, uint32_t w, bool oneDim, bool colors256, uint32_t u, uint32_t r,
                     uint8_t index) {
  uint32_t tileRow = r >> 3;
  uint32_t rowOffset = oneDim ? tileRow * (w / 8) : tileRow * 32;
  if (colors256) {
    tileSet8(RENDER_OBJ_TILE_BASE + (tile & ~1u) * 32 + rowOffset * 64 + (u >> 3) * 64, u & 7, r & 7, index);
  } else {
    tileSet4(RENDER_OBJ_TILE_BASE + (tile + rowOffset) * 32 + (u >> 3) * 32, u & 7, r & 7, index);
  }
}
// A w x h sprite in 1D mapping whose pixel index is fn(u, r).
template <typename Fn> void objImage(uint32_t tile, uint32_t w, uint32_t h, bool colors256, Fn fn) {
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t u = 0; u < w; ++u)
      objPixel(tile, w, true, colors256, u, r, static_cast<uint8_t>(fn(u, r)));
}
template <typename Fn> void objImage256(uint32_t tile, uint32_t w, uint32_t h, Fn fn) {
  objImage(tile, w, h, true, fn);
}

// A machine after reset, video registers as a program leaves them before drawing: display
// on (no forced blank) in mode 0 with nothing enabled, identity affine parameters.
inline void videoMachine() {
  freshMachine();
  ioSet16(IO_DISPCNT, 0);
  oamHideAll();
}
