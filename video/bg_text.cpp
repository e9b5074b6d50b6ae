// Tiled, scrolling text backgrounds.
#include "video/layers.h"

RenderPaletteCache renderBgPalette(0);

namespace {
// A text map is made of 32 x 32-entry blocks of 2 KB: one for 256 x 256, two side by side
// for 512 x 256 (size 1), two stacked for 256 x 512 (size 2), four for 512 x 512 (size 3).
// Returns the halfword index of the screen entry of map pixel (x, y); the masks make the
// map wrap whatever the scroll offsets.
inline uint32_t textBlockOf(uint32_t size, uint32_t x, uint32_t y) {
  uint32_t xBlock = (size & 1) ? (x >> 8) & 1 : 0;
  uint32_t yBlock = (size & 2) ? ((y >> 8) & 1) << (size & 1) : 0;
  return xBlock + yBlock;
}
inline uint32_t textEntryIndex(uint32_t size, uint32_t x, uint32_t y) {
  return textBlockOf(size, x, y) * 1024 + ((y >> 3) & 31) * 32 + ((x >> 3) & 31);
}

struct TextLayer {
  const uint8_t* chars;  // character base
  const uint8_t* screen; // screen base
  uint32_t size;
  bool colors256;
};

TextLayer textLayerOf(uint16_t control) {
  const uint8_t* vram = memRanges[6];
  return {vram + ((control >> 2) & 3) * 0x4000u, vram + ((control >> 8) & 31) * 0x800u,
          static_cast<uint32_t>(control >> 14) & 3, (control & 0x80) != 0};
}

// The colour of one map pixel; the general path used with mosaic.
uint16_t textPixel(const TextLayer& layer, uint32_t x, uint32_t y) {
  uint16_t entry = renderLoad16(layer.screen + textEntryIndex(layer.size, x, y) * 2);
  uint32_t tile = entry & 0x3FF;
  uint32_t px = (entry & 0x400) ? 7 - (x & 7) : x & 7;
  uint32_t py = (entry & 0x800) ? 7 - (y & 7) : y & 7;
  if (layer.colors256) {
    uint32_t index = layer.chars[tile * 64 + py * 8 + px];
    return renderPaletteColor(index, index);
  }
  uint8_t b = layer.chars[tile * 32 + py * 4 + px / 2];
  uint32_t index = (px & 1) ? b >> 4 : b & 15;
  return renderPaletteColor((entry >> 12) * 16 + index, index);
}

// Pixel row py of a tile as 8 bytes (256 colours) or 8 nibbles (16 colours, low nibble
// first), mirrored when the tile is flipped horizontally.
inline uint64_t textTileRow256(const uint8_t* chars, uint32_t tile, uint32_t py, bool flip) {
  uint64_t bits;
  std::memcpy(&bits, chars + tile * 64 + py * 8, 8);
  return flip ? __builtin_bswap64(bits) : bits;
}
inline uint64_t textTileRow16(const uint8_t* chars, uint32_t tile, uint32_t py, bool flip) {
  uint32_t bits = renderLoad32(chars + tile * 32 + py * 4);
  uint32_t swapped = __builtin_bswap32(bits);
  swapped = ((swapped >> 4) & 0x0F0F0F0F) | ((swapped & 0x0F0F0F0F) << 4);
  return flip ? swapped : bits;
}

RenderPalettePairs textPairs(renderBgPalette);

// Without mosaic the line is drawn a tile at a time: 31 tiles from the one under the left
// edge cover the 240 entries whatever the fine scroll; the first and the last are cut.

template <bool COLORS256>
void textLineByTiles(const TextLayer& layer, uint32_t x0, uint32_t y, uint16_t* out) {
  renderBgPalette.update();
  textPairs.sync();
  // Map row of the line in the left block; the right block of a 512-wide map follows
  // 2 KB later.
  const uint8_t* mapRow = layer.screen + (textBlockOf(layer.size, 0, y) * 1024 + ((y >> 3) & 31) * 32) * 2;
  uint32_t rightBlockStep = (layer.size & 1) ? 2048 : 0;
  uint32_t fineY = y & 7;
  uint32_t firstColumn = x0 >> 3;
  auto drawTile = [&](uint32_t t, uint16_t* dst) {
    uint32_t column = firstColumn + t;
    uint16_t entry = renderLoad16(mapRow + ((column >> 5) & 1) * rightBlockStep + (column & 31) * 2);
    uint32_t tile = entry & 0x3FF;
    uint32_t py = (entry & 0x800) ? 7 - fineY : fineY;
    bool flip = (entry & 0x400) != 0;
    if constexpr (COLORS256) {
      const uint16_t* colors = renderBgPalette.colors256;
      uint64_t bits = textTileRow256(layer.chars, tile, py, flip);
      for (uint32_t k = 0; k < 8; ++k, bits >>= 8)
        dst[k] = colors[bits & 255];
    } else {
      uint32_t bits = static_cast<uint32_t>(textTileRow16(layer.chars, tile, py, flip));
      const uint32_t* pairs = textPairs.bank(entry >> 12);
      uint64_t left, right;
      renderPairsRow(pairs, bits, left, right);
      std::memcpy(dst, &left, 8);
      std::memcpy(dst + 4, &right, 8);
    }
  };
  uint32_t fine = x0 & 7;
  uint16_t cut[8];
  drawTile(0, cut);
  std::memcpy(out, cut + fine, (8 - fine) * sizeof(uint16_t));
  for (uint32_t t = 1; t < SCREEN_WIDTH / 8; ++t)
    drawTile(t, out + t * 8 - fine);
  if (fine) {
    drawTile(SCREEN_WIDTH / 8, cut);
    std::memcpy(out + SCREEN_WIDTH - fine, cut, fine * sizeof(uint16_t));
  }
}
} // namespace

void renderTextBg(int line, uint16_t control, uint16_t* out, uint16_t hofs, uint16_t vofs) {
  TextLayer layer = textLayerOf(control);
  RenderMosaic mosaic = renderBgMosaic(control);
  uint32_t fetchLine = static_cast<uint32_t>(line - line % mosaic.v);
  uint32_t y = vofs + fetchLine;
  if (!(control & 0x40)) {
    if (layer.colors256)
      textLineByTiles<true>(layer, hofs, y, out);
    else
      textLineByTiles<false>(layer, hofs, y, out);
    return;
  }
  for (int i = 0; i < SCREEN_WIDTH; i += mosaic.h)
    out[i] = textPixel(layer, hofs + static_cast<uint32_t>(i), y);
  renderMosaicCopy(out, mosaic.h);
}
