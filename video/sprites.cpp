// The sprite layer of one line.
#include "video/layers.h"

#include <algorithm>

// Indexed by shape * 4 + size; shape 3 is not a valid shape and draws nothing.
const uint8_t objWidths[16] = {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32, 0, 0, 0, 0};
const uint8_t objHeights[16] = {8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64, 0, 0, 0, 0};

namespace {
// While a line is drawn, each column of the sprite layer is one word: priority value in
// bits 17 and up, colour (bit 15 set when transparent) in bits 0-15. A sprite of better
// priority claims every column of its box, transparent ones included; one of equal
// priority only fills columns still transparent, so that among equal priorities the lowest
// OAM number with an opaque pixel wins. In this layout both rules are one comparison: a
// sprite of priority value p takes a column whose word is at least (p << 17) | 0x8000.
uint32_t objSlots[SCREEN_WIDTH];
constexpr uint32_t OBJ_SLOT_EMPTY = uint32_t(RENDER_PRIO_BACKDROP) << 17 | PIXEL_TRANSPARENT;

// Draws screen columns first..end-1 of a sprite whose column 0 is at screen column left.
// rowBase points at the sprite's pixel row within its first tile; a tile row is 8 bytes
// (256 colours) or 4 bytes (16 colours, low nibble first), consecutive tiles of a sprite
// row are 64 or 32 bytes apart. colors holds the sprite's colours by index, transparent
// for index 0.
template <bool COLORS256>
void spriteRow(const uint8_t* rowBase, const uint16_t* colors, uint32_t prio, int left, int first, int end) {
  uint32_t threshold = prio << 17 | PIXEL_TRANSPARENT;
  constexpr uint32_t BITS = COLORS256 ? 8 : 4;
  constexpr uint64_t MASK = (1u << BITS) - 1;
  uint32_t u = static_cast<uint32_t>(first - left), uEnd = static_cast<uint32_t>(end - left);
  uint32_t* slot = objSlots + first;
  auto tileBits = [rowBase](uint32_t u) -> uint64_t {
    if constexpr (COLORS256) {
      uint64_t bits;
      std::memcpy(&bits, rowBase + (u >> 3) * 64, 8);
      return bits;
    } else {
      return renderLoad32(rowBase + (u >> 3) * 32);
    }
  };
  auto put = [&slot, colors, prio, threshold](uint64_t bits, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++slot, bits >>= BITS) {
      uint32_t old = *slot;
      *slot = old >= threshold ? (prio << 17 | colors[bits & MASK]) : old;
    }
  };
  // A tile cut by the left screen edge, whole tiles, a tile cut by the right edge.
  if (u & 7) {
    uint32_t n = 8 - (u & 7) < uEnd - u ? 8 - (u & 7) : uEnd - u;
    put(tileBits(u) >> (u & 7) * BITS, n);
    u += n;
  }
  for (; u + 8 <= uEnd; u += 8)
    put(tileBits(u), 8);
  if (u < uEnd) put(tileBits(u), uEnd - u);
}
} // namespace

void renderSprites(int line) {
  int mosaicV = ((ioGet16(IO_MOSAIC) >> 8) & 15) + 1;
  bool oneDimensional = (ioGet16(IO_DISPCNT) & 0x40) != 0;
  std::fill_n(objSlots, SCREEN_WIDTH, OBJ_SLOT_EMPTY);
  // Sprite colours by index, filled when the first sprite of each colour depth shows up.
  uint16_t colors256[256], colors16[256];
  bool have256 = false, have16 = false;
  const uint8_t* oam = memRanges[7];
  const uint8_t* tiles = memRanges[6] + RENDER_OBJ_TILE_BASE;
  // First the sprites that cross the line, without branches: their OAM numbers in order
  // and the pixel row the line shows. The box wraps at y 256: a sprite whose bottom edge
  // passes the wrap point starts above the screen (top = bottom - h); either way it covers
  // h lines from top.
  struct OnLine {
    uint8_t k, row;
  } onLine[128];
  int count = 0;
  int mosaicLine = line - line % mosaicV;
  for (int k = 0; k < 128; ++k) {
    uint16_t attr0 = renderLoad16(oam + k * 8);
    uint16_t attr1 = renderLoad16(oam + k * 8 + 2);
    int h = objHeights[(attr0 >> 14) * 4 + (attr1 >> 14)]; // 0 for shape 3
    int s = (attr0 & 0x1000) ? mosaicLine : line;
    int y0 = attr0 & 255;
    int bottom = (y0 + h) & 255;
    int top = bottom < y0 ? bottom - h : y0;
    // Rotation/scaling and double size/disable sprites (bits 8, 9) are not drawn.
    bool drawn = !(attr0 & 0x300) && static_cast<unsigned>(s - top) < static_cast<unsigned>(h);
    onLine[count] = {static_cast<uint8_t>(k), static_cast<uint8_t>(s - top)};
    count += drawn;
  }
  for (int i = 0; i < count; ++i) {
    int k = onLine[i].k;
    uint16_t attr0 = renderLoad16(oam + k * 8);
    uint16_t attr1 = renderLoad16(oam + k * 8 + 2);
    uint32_t sizeIndex = (attr0 >> 14) * 4 + (attr1 >> 14);
    int w = objWidths[sizeIndex], h = objHeights[sizeIndex];
    // Horizontally the box wraps at x 512 the same way.
    int x0 = attr1 & 511;
    int right = (x0 + w) & 511;
    int left = right < x0 ? right - w : x0;
    int first = left > 0 ? left : 0;
    int end = right < SCREEN_WIDTH ? right : SCREEN_WIDTH;
    if (first >= end) continue;
    uint16_t attr2 = renderLoad16(oam + k * 8 + 4);
    uint32_t prio = ((attr2 >> 10) & 3) * 2 + 1;
    int r = onLine[i].row;
    if (attr1 & 0x2000) r = h - 1 - r;
    uint32_t tileRow = static_cast<uint32_t>(r) >> 3, py = static_cast<uint32_t>(r) & 7;
    // One-dimensional mapping: the sprite's tiles follow one another; two-dimensional:
    // tile rows are 32 tiles apart.
    uint32_t rowOffset = oneDimensional ? tileRow * static_cast<uint32_t>(w / 8) : tileRow * 32;
    uint32_t tile = attr2 & 0x3FF;
    if (attr0 & 0x2000) {
      if (!have256) {
        renderPaletteLut(colors256, RENDER_OBJ_PALETTE, 256);
        have256 = true;
      }
      spriteRow<true>(tiles + (tile & ~1u) * 32 + rowOffset * 64 + py * 8, colors256, prio, left, first, end);
    } else {
      if (!have16) {
        renderPaletteLut(colors16, RENDER_OBJ_PALETTE, 16);
        have16 = true;
      }
      spriteRow<false>(tiles + (tile + rowOffset) * 32 + py * 4, colors16 + (attr2 >> 12) * 16, prio, left,
                       first, end);
    }
  }
  for (int x = 0; x < SCREEN_WIDTH; ++x) {
    objLineColor[x] = static_cast<uint16_t>(objSlots[x]);
    objLinePrio[x] = static_cast<uint8_t>(objSlots[x] >> 17);
  }
}
