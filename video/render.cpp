// The line compositor: backdrop, backgrounds of the display mode, sprites, priority merge.
#include "video/render.h"
#include "video/layers.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

uint8_t g_frameDirty;
uint16_t bgLine[4][SCREEN_WIDTH];
uint16_t objLineColor[SCREEN_WIDTH];
uint8_t objLinePrio[SCREEN_WIDTH];

namespace {
constexpr uint16_t RENDER_WHITE = 0x7FFF;

enum BgKind : uint8_t { BG_OFF, BG_TEXT, BG_AFFINE, BG_BITMAP, BG_STALE };

// What each display mode draws on backgrounds 0-3. Modes 6 and 7 draw nothing but keep
// the enable bits, so the merge shows whatever the enabled line buffers still hold.
constexpr BgKind modeLayouts[8][4] = {
    {BG_TEXT, BG_TEXT, BG_TEXT, BG_TEXT},     {BG_TEXT, BG_TEXT, BG_AFFINE, BG_OFF},
    {BG_OFF, BG_OFF, BG_AFFINE, BG_AFFINE},   {BG_OFF, BG_OFF, BG_BITMAP, BG_OFF},
    {BG_OFF, BG_OFF, BG_BITMAP, BG_OFF},      {BG_OFF, BG_OFF, BG_BITMAP, BG_OFF},
    {BG_STALE, BG_STALE, BG_STALE, BG_STALE}, {BG_STALE, BG_STALE, BG_STALE, BG_STALE},
};

uint16_t bgControl(int n) {
  return ioGet16(IO_BG0CNT + 2 * n);
}

// The line in one pass: for each column, the backdrop, then the backgrounds from the
// worst priority to the best, each taking the column where it is opaque, and last the
// sprite layer where it is opaque and its priority value is below the column's. layers
// are ordered best first (priority value, then background number), so the best opaque
// background ends on top and of two with equal priority the lower-numbered one. COUNT
// and SPRITES are fixed per instance, so that the loop has no inner loop; with SSE2 it
// takes eight columns at a time, and the backgrounds from the best to the worst: the
// first opaque one in a column is its colour, and once all eight columns have one the
// backgrounds behind are not looked at.
template <int COUNT, bool SPRITES>
void composeLine(uint16_t* out, uint16_t backdrop, const uint16_t* const* layers, const uint8_t* prios) {
  int x = 0;
#ifdef __SSE2__
  // A transparent entry has bit 15 set, an opaque one compares above -1. A column's colour
  // and priority are zero until a background sets them, so that setting them is an or.
  const __m128i back = _mm_set1_epi16(static_cast<int16_t>(backdrop));
  const __m128i backPrio = _mm_set1_epi16(RENDER_PRIO_BACKDROP);
  const __m128i zero = _mm_setzero_si128();
  const __m128i minusOne = _mm_set1_epi16(-1);
  const uint16_t* layer[COUNT > 0 ? COUNT : 1];
  __m128i prio[COUNT > 0 ? COUNT : 1];
  for (int k = 0; k < COUNT; ++k) {
    layer[k] = layers[k];
    prio[k] = _mm_set1_epi16(prios[k]);
  }
  for (; x < SCREEN_WIDTH; x += 8) {
    __m128i c = zero, p = zero, have = zero;
    for (int k = 0; k < COUNT; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer[k] + x));
      __m128i opaque = _mm_cmpgt_epi16(v, minusOne);
      __m128i first = _mm_andnot_si128(have, opaque);
      c = _mm_or_si128(c, _mm_and_si128(first, v));
      if constexpr (SPRITES) p = _mm_or_si128(p, _mm_and_si128(first, prio[k]));
      have = _mm_or_si128(have, opaque);
      if (k + 1 < COUNT && _mm_movemask_epi8(have) == 0xFFFF) break;
    }
    c = _mm_or_si128(c, _mm_andnot_si128(have, back));
    if constexpr (SPRITES) {
      p = _mm_or_si128(p, _mm_andnot_si128(have, backPrio));
      // The sprite words' low halves sign-extended pack back unchanged; their priority
      // values fit in 16 bits.
      __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(objLineWords + x));
      __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(objLineWords + x + 4));
      __m128i s = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(w0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(w1, 16), 16));
      __m128i sp = _mm_packs_epi32(_mm_srli_epi32(w0, 17), _mm_srli_epi32(w1, 17));
      __m128i take = _mm_andnot_si128(_mm_srai_epi16(s, 15), _mm_cmplt_epi16(sp, p));
      c = _mm_xor_si128(c, _mm_and_si128(_mm_xor_si128(c, s), take));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), c);
  }
#endif
  for (; x < SCREEN_WIDTH; ++x) {
    uint16_t c = backdrop;
    uint8_t p = RENDER_PRIO_BACKDROP;
    for (int k = COUNT - 1; k >= 0; --k) {
      uint16_t v = layers[k][x];
      bool opaque = !(v & 0x8000);
      c = opaque ? v : c;
      p = opaque ? prios[k] : p;
    }
    if constexpr (SPRITES) {
      uint16_t s = static_cast<uint16_t>(objLineWords[x]);
      c = !(s & 0x8000) && (objLineWords[x] >> 17) < p ? s : c;
    }
    out[x] = c;
  }
}

using ComposeFunction = void (*)(uint16_t*, uint16_t, const uint16_t* const*, const uint8_t*);
constexpr ComposeFunction composeFunctions[2][5] = {
    {composeLine<0, false>, composeLine<1, false>, composeLine<2, false>, composeLine<3, false>,
     composeLine<4, false>},
    {composeLine<0, true>, composeLine<1, true>, composeLine<2, true>, composeLine<3, true>, composeLine<4, true>},
};

void fillRow(int line, uint16_t color) {
  if (!frameBuffer || static_cast<unsigned>(line) >= SCREEN_HEIGHT) return;
  std::fill_n(frameBuffer + line * SCREEN_WIDTH, SCREEN_WIDTH, color);
}
} // namespace

void renderLine(int line) {
  g_frameDirty = 1;
  if (!frameBuffer || static_cast<unsigned>(line) >= SCREEN_HEIGHT) return;
  uint16_t dispcnt = ioGet16(IO_DISPCNT);
  if (dispcnt & 0x80) { // forced blank
    fillRow(line, RENDER_WHITE);
    return;
  }
  // A line that no sprite covers is composed without the sprite layer.
  bool sprites = (dispcnt & 0x1000) != 0 && renderSpriteWords(line);

  int mode = dispcnt & 7;
  const RenderPaletteLine palette(renderBgPalette);
  bool enabled[4];
  for (int n = 0; n < 4; ++n) {
    BgKind kind = modeLayouts[mode][n];
    enabled[n] = kind != BG_OFF && (dispcnt & (0x100 << n));
    if (!enabled[n]) continue;
    uint16_t control = bgControl(n);
    switch (kind) {
    case BG_TEXT:
      renderTextBg(line, control, bgLine[n], ioGet16(IO_BG0HOFS + 4 * n), ioGet16(IO_BG0VOFS + 4 * n));
      break;
    case BG_AFFINE: renderAffineBg(line, control, bgLine[n], n); break;
    case BG_BITMAP: renderBitmapBg(line, mode, dispcnt); break;
    default: break;
    }
  }
  // The enabled backgrounds, best first: priority value 2, 4, 6, 8 (BGxCNT bits 0-1), and
  // within one priority by number.
  const uint16_t* layers[4] = {};
  uint8_t prios[4] = {};
  int count = 0;
  for (int priority = 0; priority < 4; ++priority)
    for (int n = 0; n < 4; ++n)
      if (enabled[n] && (bgControl(n) & 3) == priority) {
        layers[count] = bgLine[n];
        prios[count] = static_cast<uint8_t>((priority + 1) * 2);
        ++count;
      }
  // The backdrop is palette entry 0 as stored.
  composeFunctions[sprites][count](frameBuffer + line * SCREEN_WIDTH, renderLoad16(memRanges[5]), layers, prios);
}

void blankLine(int line) {
  fillRow(line, RENDER_WHITE);
}

void clearScreen() {
  if (frameBuffer) std::fill_n(frameBuffer, SCREEN_WIDTH * SCREEN_HEIGHT, RENDER_WHITE);
}
