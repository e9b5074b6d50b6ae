// The layer renderers behind renderLine: background line buffers, the sprite layer and
// the helpers the renderers share. Everything here reads video RAM, palette RAM, OAM and
// the display registers straight from the host buffers.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memsystem.h"
#include "video/framebuffer.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Marks a transparent entry in a line buffer; any entry with bit 15 set counts as one.
constexpr uint16_t PIXEL_TRANSPARENT = 0x8000;

// Priority values of the composited line, smaller wins: sprites take odd values 1-7,
// backgrounds even values 2-8, the backdrop 9.
constexpr uint8_t RENDER_PRIO_BACKDROP = 9;

// Sprite tiles start 64 KB into video RAM in every display mode; sprite colours are the
// upper half of palette RAM.
constexpr uint32_t RENDER_OBJ_TILE_BASE = 0x10000;
constexpr uint32_t RENDER_OBJ_PALETTE = 256;
// The second frame of bitmap modes 4 and 5.
constexpr uint32_t RENDER_FRAME1_OFFSET = 0xA000;

extern uint16_t bgLine[4][SCREEN_WIDTH];
extern uint32_t objLineWords[SCREEN_WIDTH];
extern uint16_t objLineColor[SCREEN_WIDTH];
extern uint8_t objLinePrio[SCREEN_WIDTH];

// Sprite width and height in pixels, indexed by shape * 4 + size; shape 3 has size 0
// (not drawn).
extern const uint8_t objWidths[16];
extern const uint8_t objHeights[16];

// One text background: control is BGxCNT, hofs and vofs the scroll halfwords as stored.
void renderTextBg(int line, uint16_t control, uint16_t* out, uint16_t hofs, uint16_t vofs);
// One affine background; bg 2 selects background 2's parameters, any other value
// background 3's.
void renderAffineBg(int line, uint16_t control, uint16_t* out, int bg);
// One affine background from a given line start (reference point at the line's first pixel).
struct RenderAffineStart;
void renderAffineBgAt(RenderAffineStart at, uint16_t control, uint16_t* out);
// Background 2 of bitmap modes 3, 4 and 5 into bgLine[2]; other modes draw nothing.
void renderBitmapBg(int line, int mode, uint16_t dispcnt);
// Background 2 of a bitmap mode into out from a given line start (the hardware renderer keeps
// its own reference points); maskMode4 masks mode 4's palette entries to 15 bits.
void renderBitmapBgAt(RenderAffineStart at, int mode, uint16_t dispcnt, bool maskMode4, uint16_t* out);
// The sprite layer of a line into objLineWords, one word per column: priority value
// (1-7, 9 where no sprite is) << 17 | colour, bit 15 set where transparent. Returns whether
// any sprite covers the line; when none does, objLineWords is left as it was.
bool renderSpriteWords(int line);
// The sprite layer of a line into objLineColor and objLinePrio (all transparent when no
// sprite covers the line, which the return value says).
bool renderSprites(int line);

// ---- helpers shared by the renderers ----------------------------------------------------

inline uint16_t renderLoad16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t renderLoad32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Sets the SCREEN_WIDTH words of a line buffer to v, sixteen at a time (the compiler's own
// loop stores four per turn).
inline void renderFillLine(uint32_t* words, uint32_t v) {
  static_assert(SCREEN_WIDTH % 16 == 0);
#ifdef __SSE2__
  const __m128i four = _mm_set1_epi32(static_cast<int32_t>(v));
  for (int x = 0; x < SCREEN_WIDTH; x += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(words + x);
    _mm_storeu_si128(d, four);
    _mm_storeu_si128(d + 1, four);
    _mm_storeu_si128(d + 2, four);
    _mm_storeu_si128(d + 3, four);
  }
#else
  for (int x = 0; x < SCREEN_WIDTH; ++x)
    words[x] = v;
#endif
}

// A palette entry (0-511) masked to a colour, or transparent for colour index 0.
inline uint16_t renderPaletteColor(uint32_t entry, uint32_t index) {
  uint16_t c = renderLoad16(memRanges[5] + entry * 2) & 0x7FFF;
  return index ? c : PIXEL_TRANSPARENT;
}

// Fills lut with the 256 palette entries from first, masked to colours, and marks index 0
// of every bank of bankSize entries transparent (bankSize 16 for 16-colour layers, 256 for
// 256-colour ones), so that the renderers' inner loops take a pixel with one lookup.
inline void renderPaletteLut(uint16_t* lut, uint32_t first, uint32_t bankSize) {
  std::memcpy(lut, memRanges[5] + first * 2, 256 * sizeof(uint16_t));
  for (int i = 0; i < 256; ++i)
    lut[i] &= 0x7FFF;
  for (uint32_t i = 0; i < 256; i += bankSize)
    lut[i] = PIXEL_TRANSPARENT;
}

// The colour tables of one half of palette RAM (backgrounds from entry 0, sprites from
// 256) for 16-colour and 256-colour layers, rebuilt only when that half of palette RAM
// has changed since they were made: most programs change the palette once a frame at
// most, while every line of every layer needs the tables.
struct RenderPaletteCache {
  explicit RenderPaletteCache(uint32_t firstEntry) : first(firstEntry) {}
  uint32_t first; // 0 or 256
  bool valid = false;
  uint8_t copy[512] = {};
  uint16_t colors16[256] = {};
  uint16_t colors256[256] = {};
  // Counts the rebuilds, so that tables made from these can tell they are out of date.
  uint32_t generation = 0;
  // Set while a whole line is drawn after one update: palette RAM cannot change between
  // the layers of one line, so the layers need not compare it again.
  bool heldForLine = false;

  void update() {
    if (heldForLine) return;
    const uint8_t* palette = memRanges[5] + first * 2;
    if (valid && std::memcmp(palette, copy, sizeof copy) == 0) return;
    std::memcpy(copy, palette, sizeof copy);
    renderPaletteLut(colors16, first, 16);
    renderPaletteLut(colors256, first, 256);
    valid = true;
    ++generation;
  }
};

// The background half's tables, shared by the tiled backgrounds.
extern RenderPaletteCache renderBgPalette;

// Brings a palette cache up to date once for the line being drawn and holds it so until
// the line is done.
class RenderPaletteLine {
public:
  explicit RenderPaletteLine(RenderPaletteCache& c) : cache_(c) {
    cache_.update();
    cache_.heldForLine = true;
  }
  ~RenderPaletteLine() { cache_.heldForLine = false; }
  RenderPaletteLine(const RenderPaletteLine&) = delete;
  RenderPaletteLine& operator=(const RenderPaletteLine&) = delete;

private:
  RenderPaletteCache& cache_;
};

// A table per palette bank of a RenderPaletteCache, made by Make from the bank's 16
// colours when it is first needed after the palette changed.
template <typename Table, void (*Make)(const uint16_t* colors, Table& table)> struct RenderBankTables {
  explicit RenderBankTables(const RenderPaletteCache& c) : cache(c) {}
  const RenderPaletteCache& cache;
  uint32_t ready = 0;      // bit b: bank b's table is made from the cache's tables of
  uint32_t generation = 0; // this generation
  alignas(16) Table tables[16] = {};

  // After cache.update().
  void sync() {
    if (generation != cache.generation) {
      generation = cache.generation;
      ready = 0;
    }
  }
  const Table& bank(uint32_t b) {
    if (!(ready >> b & 1)) [[unlikely]] {
      Make(cache.colors16 + b * 16, tables[b]);
      ready |= 1u << b;
    }
    return tables[b];
  }
};

// The colours of two neighbouring 16-colour pixels by the byte that holds them (low nibble
// first, in the low half): a tile row of 16 colours takes four lookups.
inline void renderMakePairs(const uint16_t* colors, uint32_t (&pairs)[256]) {
  for (uint32_t i = 0; i < 256; ++i)
    pairs[i] = colors[i & 15] | uint32_t(colors[i >> 4]) << 16;
}
using RenderPalettePairs = RenderBankTables<uint32_t[256], renderMakePairs>;

// The 16 colours as two rows of 16 bytes, their low bytes and their high bytes, for byte
// shuffles that look up sixteen colour indices at once.
inline void renderMakePlanes(const uint16_t* colors, uint8_t (&planes)[2][16]) {
  for (uint32_t i = 0; i < 16; ++i) {
    planes[0][i] = static_cast<uint8_t>(colors[i]);
    planes[1][i] = static_cast<uint8_t>(colors[i] >> 8);
  }
}
using RenderPalettePlanes = RenderBankTables<uint8_t[2][16], renderMakePlanes>;

// Eight 16-colour pixels (low nibble first) as eight colours, the first in the low bits.
inline void renderPairsRow(const uint32_t* pairs, uint32_t bits, uint64_t& left, uint64_t& right) {
  left = pairs[bits & 255] | uint64_t(pairs[(bits >> 8) & 255]) << 32;
  right = pairs[(bits >> 16) & 255] | uint64_t(pairs[bits >> 24]) << 32;
}

#ifdef __SSE2__
// Eight 16-colour pixels (low nibble first) as eight colours in one register, the first
// in lane 0.
inline __m128i renderPairsEight(const uint32_t* pairs, uint32_t bits) {
  uint64_t left, right;
  renderPairsRow(pairs, bits, left, right);
  return _mm_set_epi64x(static_cast<int64_t>(right), static_cast<int64_t>(left));
}
// Eight 256-colour pixels (the first in the low byte) as eight colours from colors, in one
// register: eight lookups inserted one by one, two bytes per shift.
inline __m128i renderColorsEight(const uint16_t* colors, uint64_t bits) {
  uint32_t lo = static_cast<uint32_t>(bits), hi = static_cast<uint32_t>(bits >> 32);
  __m128i eight = _mm_cvtsi32_si128(colors[lo & 255]);
  eight = _mm_insert_epi16(eight, colors[(lo >> 8) & 255], 1);
  lo >>= 16;
  eight = _mm_insert_epi16(eight, colors[lo & 255], 2);
  eight = _mm_insert_epi16(eight, colors[lo >> 8], 3);
  eight = _mm_insert_epi16(eight, colors[hi & 255], 4);
  eight = _mm_insert_epi16(eight, colors[(hi >> 8) & 255], 5);
  hi >>= 16;
  eight = _mm_insert_epi16(eight, colors[hi & 255], 6);
  return _mm_insert_epi16(eight, colors[hi >> 8], 7);
}
#endif

// Mosaic block sizes of the backgrounds from MOSAIC (bits 0-3 width - 1, bits 4-7 height - 1),
// or 1 x 1 when the control register does not ask for mosaic.
struct RenderMosaic {
  int h; // horizontal step: only every h-th entry is computed
  int v; // vertical block: lines are fetched from the first line of their block
};
inline RenderMosaic renderBgMosaic(uint16_t control) {
  if (!(control & 0x40)) return {1, 1};
  uint16_t m = ioGet16(IO_MOSAIC);
  return {(m & 15) + 1, ((m >> 4) & 15) + 1};
}

// The screen extent of a sprite box of w x h pixels placed at attribute 0 bits 0-7 (y) and
// attribute 1 bits 0-8 (x). The box wraps at y 256 and x 512: a box whose bottom (right)
// edge passes the wrap point starts above (left of) the screen. Columns first..end-1 are
// on the screen (none when first >= end).
struct RenderObjBox {
  int top, left, first, end;
};
inline RenderObjBox renderObjBox(uint16_t attr0, uint16_t attr1, int w, int h) {
  int y0 = attr0 & 255;
  int bottom = (y0 + h) & 255;
  int x0 = attr1 & 511;
  int right = (x0 + w) & 511;
  int left = right < x0 ? right - w : x0;
  return {bottom < y0 ? bottom - h : y0, left, left > 0 ? left : 0, right < SCREEN_WIDTH ? right : SCREEN_WIDTH};
}

// Repeats every h-th entry over the following h - 1 entries.
inline void renderMosaicCopy(uint16_t* out, int h) {
  if (h <= 1) return;
  for (int i = 0; i < SCREEN_WIDTH; i += h) {
    uint16_t c = out[i];
    int end = i + h < SCREEN_WIDTH ? i + h : SCREEN_WIDTH;
    for (int j = i + 1; j < end; ++j)
      out[j] = c;
  }
}

// The start of a line of an affine layer: the reference point (20.8 fixed point, 28 bits
// sign-extended) moved down by line rows; stepX/stepY advance one screen pixel.
// Kept unsigned: the wrap-around arithmetic is well defined, the low bits that select map
// and pixel are the same as with signed values, and an unsigned compare puts negative
// coordinates outside the layer.
struct RenderAffineStart {
  uint32_t x, y, stepX, stepY;
};
inline RenderAffineStart renderAffineLine(int line, int bg) {
  uint32_t base = bg == 2 ? IO_BG2PA : IO_BG3PA;
  auto param = [base](uint32_t offset) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ioGet16(base + offset))));
  };
  // Bits 28-31 of the reference registers read as copies of bit 27.
  auto reference = [base](uint32_t offset) {
    return static_cast<uint32_t>(static_cast<int32_t>(ioGet32(base + offset) << 4) >> 4);
  };
  uint32_t l = static_cast<uint32_t>(line);
  return {reference(8) + param(2) * l, reference(12) + param(6) * l, param(0), param(4)};
}
