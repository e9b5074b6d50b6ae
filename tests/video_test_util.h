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
  uint8_t &b = memRanges[6][tileBase + r * 4 + u / 2];
  b = (u & 1) ? static_cast<uint8_t>((b & 0x0F) | index << 4)
              : static_cast<uint8_t>((b & 0xF0) | (index & 15));
}
inline void tileSet8(uint32_t tileBase, uint32_t u, uint32_t r, uint8_t index) {
  memRanges[6][tileBase + r * 8 + u] = index;
}

// A machine after reset, video registers as a program leaves them before drawing: display
// on (no forced blank) in mode 0 with nothing enabled, identity affine parameters.
inline void videoMachine() {
  freshMachine();
  ioSet16(IO_DISPCNT, 0);
  oamHideAll();
}
