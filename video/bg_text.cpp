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

RenderPalettePairs textPairs(renderBgPalette);

// Without mosaic the line is drawn a tile at a time: 31 tiles from the one under the left
// edge cover the 240 entries whatever the fine scroll; the first and the last are cut.
// The line's map row is first copied out (both blocks of a 512-wide map side by side,
// then its first 32 entries again), so that the 31 entries are consecutive whatever the
// map's width and the scroll.

template <bool COLORS256>
void textLineByTiles(const TextLayer& layer, uint32_t x0, uint32_t y, uint16_t* out) {
  renderBgPalette.update();
  textPairs.sync();
  const uint8_t* mapRow = layer.screen + (textBlockOf(layer.size, 0, y) * 1024 + ((y >> 3) & 31) * 32) * 2;
  uint16_t entries[96];
  std::memcpy(entries, mapRow, 64);
  std::memcpy(entries + 32, mapRow + ((layer.size & 1) ? 2048 : 0), 64);
  std::memcpy(entries + 64, entries, 64);
  const uint16_t* entry = entries + ((x0 >> 3) & 63);
  // The line's pixel row in tile 0, by the entry's vertical flip bit.
  constexpr uint32_t ROW_BYTES = COLORS256 ? 8 : 4;
  const uint8_t* const rows[2] = {layer.chars + (y & 7) * ROW_BYTES, layer.chars + (7 - (y & 7)) * ROW_BYTES};
  // Locals, so that the stores into the line need not reload them: the colours, and which
  // banks' pair tables are made.
  const uint16_t* colors = renderBgPalette.colors256;
  uint32_t ready = textPairs.ready;
  auto drawTile = [&](uint32_t t, uint16_t* dst) {
    uint32_t e = entry[t];
    const uint8_t* row = rows[(e >> 11) & 1] + (e & 0x3FF) * ROW_BYTES * 8;
    bool flip = (e & 0x400) != 0;
    if constexpr (COLORS256) {
      uint64_t bits;
      std::memcpy(&bits, row, 8);
      bits = flip ? __builtin_bswap64(bits) : bits;
      // Two pixels per 16 bits, so that the byte lookups need one shift per pair.
      for (int half = 0; half < 2; ++half, dst += 4) {
        uint32_t b = static_cast<uint32_t>(bits >> (half * 32));
        dst[0] = colors[b & 255];
        dst[1] = colors[(b >> 8) & 255];
        b >>= 16;
        dst[2] = colors[b & 255];
        dst[3] = colors[b >> 8];
      }
    } else {
      uint32_t bits = renderLoad32(row);
      uint32_t swapped = __builtin_bswap32(bits);
      swapped = ((swapped >> 4) & 0x0F0F0F0F) | ((swapped & 0x0F0F0F0F) << 4);
      bits = flip ? swapped : bits;
      uint32_t bank = e >> 12;
      if (!(ready >> bank & 1)) [[unlikely]] {
        textPairs.bank(bank);
        ready = textPairs.ready;
      }
      const uint32_t* pairs = textPairs.tables[bank];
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
