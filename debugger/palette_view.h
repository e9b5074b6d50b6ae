// The palette viewer's logic: the two 256-colour palettes as 16 x 16 grids of 8 x 8 blocks,
// the background palette on the left, the sprite palette on the right.
#pragma once
#include <cstdint>

constexpr int PALETTE_ENTRY_COUNT = 512; // 256 background colours, then 256 sprite colours
constexpr int PALETTE_BLOCK_SIZE = 8;    // pixels a side of one entry's block
constexpr int PALETTE_GRID_SIZE = 128;   // pixels a side of one palette's grid
constexpr int PALETTE_BG_X = 16;
constexpr int PALETTE_OBJ_X = 184;
constexpr int PALETTE_GRID_Y = 16;

// Dialog layout in dialog units: client size and the two group boxes.
constexpr int PALETTE_DLG_WIDTH = 226, PALETTE_DLG_HEIGHT = 119;
constexpr int PALETTE_DLG_BG_X = 0, PALETTE_DLG_OBJ_X = 114, PALETTE_DLG_GROUP_Y = 0;
constexpr int PALETTE_DLG_GROUP_WIDTH = 108, PALETTE_DLG_GROUP_HEIGHT = 96;

// A handheld colour (bits 0-4 red, 5-9 green, 10-14 blue; bit 15 ignored) as 0xRRGGBB,
// each 5-bit component c becoming c * 8.
constexpr uint32_t paletteColorRgb(uint16_t color) {
  uint32_t r = (color & 31u) * 8;
  uint32_t g = ((color >> 5) & 31u) * 8;
  uint32_t b = ((color >> 10) & 31u) * 8;
  return (r << 16) | (g << 8) | b;
}

// Display colour of palette entry 0-511 as palette memory holds it now. Reads only.
uint32_t paletteEntryRgb(int entry);

struct PaletteBlockPos {
  int x, y; // top-left pixel of the 8 x 8 block in the window
};
// Entry 0 of each palette is the top-left block; entries run left to right, 16 to a row.
constexpr PaletteBlockPos paletteBlockPos(int entry) {
  int index = entry & 255;
  int gridX = entry < 256 ? PALETTE_BG_X : PALETTE_OBJ_X;
  return {gridX + (index & 15) * PALETTE_BLOCK_SIZE, PALETTE_GRID_Y + (index >> 4) * PALETTE_BLOCK_SIZE};
}
