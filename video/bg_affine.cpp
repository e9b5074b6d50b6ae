// Rotation/scaling tiled backgrounds.
#include "video/layers.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The map is one byte per tile, tiles per row = 16 << size; tiles are 64-byte, 256-colour.
template <bool WRAP>
void affineLine(const uint8_t* chars, const uint8_t* screen, uint32_t size, RenderAffineStart at, int h,
                uint16_t* out) {
  renderBgPalette.update();
  const uint16_t* colors = renderBgPalette.colors256;
  uint32_t tilesLog2 = 4 + size;
  uint32_t tileMask = (1u << tilesLog2) - 1;
  // Map size in 20.8 fixed point; negative coordinates compare as large unsigned values.
  uint32_t limit = (8u << tilesLog2) << 8;
  uint32_t x = at.x, y = at.y;
#ifdef __SSE2__
  if (h == 1) {
    // Four columns at a time: the map entry and the pixel within its tile are worked out
    // in vector registers, the three lookups stay scalar. The coordinates wrap modulo 2^32
    // as the scalar walk's do; outside the map (unsigned compare, by flipping the sign
    // bits) a column is transparent.
    const __m128i x4 = _mm_setr_epi32(static_cast<int32_t>(x), static_cast<int32_t>(x + at.stepX),
                                      static_cast<int32_t>(x + 2 * at.stepX), static_cast<int32_t>(x + 3 * at.stepX));
    const __m128i y4 = _mm_setr_epi32(static_cast<int32_t>(y), static_cast<int32_t>(y + at.stepY),
                                      static_cast<int32_t>(y + 2 * at.stepY), static_cast<int32_t>(y + 3 * at.stepY));
    const __m128i stepX4 = _mm_set1_epi32(static_cast<int32_t>(4 * at.stepX));
    const __m128i stepY4 = _mm_set1_epi32(static_cast<int32_t>(4 * at.stepY));
    const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(tileMask));
    const __m128i seven = _mm_set1_epi32(7);
    const __m128i rowShift = _mm_cvtsi32_si128(static_cast<int>(tilesLog2));
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i signedLimit = _mm_set1_epi32(static_cast<int32_t>(limit ^ 0x80000000u));
    __m128i vx = x4, vy = y4;
    alignas(16) uint32_t entries[4], pixels[4];
    for (int i = 0; i < SCREEN_WIDTH; i += 4) {
      __m128i entry = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(_mm_srli_epi32(vy, 11), mask), rowShift),
                                    _mm_and_si128(_mm_srli_epi32(vx, 11), mask));
      __m128i pixel = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(vy, 8), seven), 3),
                                    _mm_and_si128(_mm_srli_epi32(vx, 8), seven));
      _mm_store_si128(reinterpret_cast<__m128i*>(entries), entry);
      _mm_store_si128(reinterpret_cast<__m128i*>(pixels), pixel);
      int inside = 15;
      if constexpr (!WRAP) {
        __m128i in = _mm_and_si128(_mm_cmpgt_epi32(signedLimit, _mm_xor_si128(vx, sign)),
                                   _mm_cmpgt_epi32(signedLimit, _mm_xor_si128(vy, sign)));
        inside = _mm_movemask_ps(_mm_castsi128_ps(in));
      }
      for (int k = 0; k < 4; ++k)
        out[i + k] = (inside >> k & 1) ? colors[chars[screen[entries[k]] * 64 + pixels[k]]] : PIXEL_TRANSPARENT;
      vx = _mm_add_epi32(vx, stepX4);
      vy = _mm_add_epi32(vy, stepY4);
    }
    return;
  }
#endif
  uint32_t stepX = at.stepX * static_cast<uint32_t>(h), stepY = at.stepY * static_cast<uint32_t>(h);
  for (int i = 0; i < SCREEN_WIDTH; i += h, x += stepX, y += stepY) {
    if (!WRAP && (x >= limit || y >= limit)) {
      out[i] = PIXEL_TRANSPARENT;
      continue;
    }
    uint32_t tile = screen[(((y >> 11) & tileMask) << tilesLog2) + ((x >> 11) & tileMask)];
    out[i] = colors[chars[tile * 64 + ((y >> 8) & 7) * 8 + ((x >> 8) & 7)]];
  }
}
} // namespace

void renderAffineBg(int line, uint16_t control, uint16_t* out, int bg) {
  RenderMosaic mosaic = renderBgMosaic(control);
  renderAffineBgAt(renderAffineLine(line - line % mosaic.v, bg), control, out);
}

void renderAffineBgAt(RenderAffineStart at, uint16_t control, uint16_t* out) {
  const uint8_t* vram = memRanges[6];
  const uint8_t* chars = vram + ((control >> 2) & 3) * 0x4000u;
  const uint8_t* screen = vram + ((control >> 8) & 31) * 0x800u;
  uint32_t size = (control >> 14) & 3;
  RenderMosaic mosaic = renderBgMosaic(control);
  if (control & 0x2000)
    affineLine<true>(chars, screen, size, at, mosaic.h, out);
  else
    affineLine<false>(chars, screen, size, at, mosaic.h, out);
  renderMosaicCopy(out, mosaic.h);
}
