// The sprite layer of one line.
#include "video/layers.h"

// Indexed by shape * 4 + size; shape 3 is not a valid shape and draws nothing.
const uint8_t objWidths[16] = {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32, 0, 0, 0, 0};
const uint8_t objHeights[16] = {8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64, 0, 0, 0, 0};

namespace {
// Draws sprite columns first..end-1 (screen columns) of a sprite whose column 0 is at
// screen column left. rowBase points at the sprite's pixel row within its first tile.
// A sprite of better priority claims every column of its box, transparent ones included;
// one of equal priority only fills columns still transparent, so that among equal
// priorities the lowest OAM number with an opaque pixel wins.
template <bool COLORS256>
void spriteRow(const uint8_t *rowBase, uint32_t bank, uint8_t prio, int left, int first, int end) {
  const uint8_t *palette = memRanges[5] + (RENDER_OBJ_PALETTE + bank * 16) * 2;
  for (int x = first; x < end; ++x) {
    uint32_t u = static_cast<uint32_t>(x - left);
    uint32_t index;
    if constexpr (COLORS256) {
      index = rowBase[(u & ~7u) * 8 + (u & 7)];
    } else {
      uint8_t b = rowBase[(u & ~7u) * 4 + ((u >> 1) & 3)];
      index = (b >> ((u & 1) * 4)) & 15;
    }
    uint16_t c = renderLoad16(palette + index * 2) & 0x7FFF;
    c = index ? c : PIXEL_TRANSPARENT;
    uint8_t oldPrio = objLinePrio[x];
    uint16_t oldColor = objLineColor[x];
    bool take = oldPrio > prio || (oldPrio == prio && (oldColor & 0x8000));
    objLineColor[x] = take ? c : oldColor;
    objLinePrio[x] = oldPrio > prio ? prio : oldPrio;
  }
}
} // namespace

void renderSprites(int line) {
  int mosaicV = ((ioGet16(IO_MOSAIC) >> 8) & 15) + 1;
  bool oneDimensional = (ioGet16(IO_DISPCNT) & 0x40) != 0;
  std::memset(objLinePrio, RENDER_PRIO_BACKDROP, sizeof objLinePrio);
  for (uint16_t &c : objLineColor)
    c = PIXEL_TRANSPARENT;
  const uint8_t *oam = memRanges[7];
  const uint8_t *tiles = memRanges[6] + RENDER_OBJ_TILE_BASE;
  for (int k = 0; k < 128; ++k) {
    uint16_t attr0 = renderLoad16(oam + k * 8);
    // Rotation/scaling and double size/disable sprites are not drawn.
    if (attr0 & 0x300) continue;
    int s = (attr0 & 0x1000) ? line - line % mosaicV : line;
    uint16_t attr1 = renderLoad16(oam + k * 8 + 2);
    uint32_t sizeIndex = (attr0 >> 14) * 4 + (attr1 >> 14);
    int w = objWidths[sizeIndex], h = objHeights[sizeIndex];
    if (!w) continue;
    // The box wraps at y 256 and x 512: a sprite whose bottom (right) edge passes the wrap
    // point starts above (left of) the screen.
    int y0 = attr0 & 255;
    int bottom = (y0 + h) & 255;
    int top = bottom < y0 ? bottom - h : y0;
    if (s < top || s >= bottom) continue;
    int x0 = attr1 & 511;
    int right = (x0 + w) & 511;
    int left = right < x0 ? right - w : x0;
    int first = left > 0 ? left : 0;
    int end = right < SCREEN_WIDTH ? right : SCREEN_WIDTH;
    if (first >= end) continue;
    uint16_t attr2 = renderLoad16(oam + k * 8 + 4);
    uint8_t prio = static_cast<uint8_t>(((attr2 >> 10) & 3) * 2 + 1);
    int r = s - top;
    if (attr1 & 0x2000) r = h - 1 - r;
    uint32_t tileRow = static_cast<uint32_t>(r) >> 3, py = static_cast<uint32_t>(r) & 7;
    // One-dimensional mapping: the sprite's tiles follow one another; two-dimensional:
    // tile rows are 32 tiles apart.
    uint32_t rowOffset = oneDimensional ? tileRow * static_cast<uint32_t>(w / 8) : tileRow * 32;
    uint32_t tile = attr2 & 0x3FF;
    if (attr0 & 0x2000) {
      spriteRow<true>(tiles + (tile & ~1u) * 32 + rowOffset * 64 + py * 8, 0, prio, left, first, end);
    } else {
      spriteRow<false>(tiles + (tile + rowOffset) * 32 + py * 4, attr2 >> 12, prio, left, first, end);
    }
  }
}
