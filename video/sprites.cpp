// The sprite layer of one line.
#include "video/layers.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Indexed by shape * 4 + size; shape 3 is not a valid shape and draws nothing.
const uint8_t objWidths[16] = {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32, 0, 0, 0, 0};
const uint8_t objHeights[16] = {8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64, 0, 0, 0, 0};

// A sprite of better priority claims every column of its box, transparent ones included;
// one of equal priority only fills columns still transparent, so that among equal
// priorities the lowest OAM number with an opaque pixel wins. In the layout of
// objLineWords both rules are one comparison: a sprite of priority value p takes a column
// whose word is at least (p << 17) | 0x8000.
uint32_t objLineWords[SCREEN_WIDTH];

namespace {
constexpr uint32_t OBJ_SLOT_EMPTY = uint32_t(RENDER_PRIO_BACKDROP) << 17 | PIXEL_TRANSPARENT;

// Draws screen columns first..end-1 of a sprite whose column 0 is at screen column left.
// rowBase points at the sprite's pixel row within its first tile; a tile row is 8 bytes
// (256 colours) or 4 bytes (16 colours, low nibble first), consecutive tiles of a sprite
// row are 64 or 32 bytes apart. colors holds the sprite's colours by index, transparent
// for index 0; pairs the same two pixels at a time (16 colours).
template <bool COLORS256>
void spriteRow(const uint8_t* rowBase, const uint16_t* colors, const uint32_t* pairs, uint32_t prio, int left,
               int first, int end) {
  uint32_t threshold = prio << 17 | PIXEL_TRANSPARENT;
  constexpr uint32_t BITS = COLORS256 ? 8 : 4;
  constexpr uint64_t MASK = (1u << BITS) - 1;
  uint32_t u = static_cast<uint32_t>(first - left), uEnd = static_cast<uint32_t>(end - left);
  uint32_t* slot = objLineWords + first;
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
#ifdef __SSE2__
  // Whole tiles eight columns at a time: the eight colours in one register, the columns'
  // words taken where they are at or above the threshold (all words are below 2^31, so
  // the signed compare orders them as the scalar one does).
  const __m128i prioBits = _mm_set1_epi32(static_cast<int32_t>(prio << 17));
  const __m128i below = _mm_set1_epi32(static_cast<int32_t>(threshold - 1));
  const __m128i zero = _mm_setzero_si128();
  for (; u + 8 <= uEnd; u += 8, slot += 8) {
    __m128i eight;
    if constexpr (COLORS256)
      eight = renderColorsEight(colors, tileBits(u));
    else
      eight = renderPairsEight(pairs, static_cast<uint32_t>(tileBits(u)));
    __m128i* words = reinterpret_cast<__m128i*>(slot);
    __m128i old0 = _mm_loadu_si128(words), old1 = _mm_loadu_si128(words + 1);
    __m128i take0 = _mm_cmpgt_epi32(old0, below), take1 = _mm_cmpgt_epi32(old1, below);
    __m128i new0 = _mm_or_si128(_mm_unpacklo_epi16(eight, zero), prioBits);
    __m128i new1 = _mm_or_si128(_mm_unpackhi_epi16(eight, zero), prioBits);
    _mm_storeu_si128(words, _mm_or_si128(_mm_and_si128(take0, new0), _mm_andnot_si128(take0, old0)));
    _mm_storeu_si128(words + 1, _mm_or_si128(_mm_and_si128(take1, new1), _mm_andnot_si128(take1, old1)));
  }
#else
  (void)pairs;
#endif
  for (; u + 8 <= uEnd; u += 8)
    put(tileBits(u), 8);
  if (u < uEnd) put(tileBits(u), uEnd - u);
}
} // namespace

namespace {
// The sprites as OAM describes them, decoded once and kept until OAM changes: most frames
// change OAM once, during V-Blank, while every line needs the list. Only sprites that can
// show are kept: not disabled, double-sized or rotated, of a valid shape, and with at
// least one column on the screen.
struct ObjDecoded {
  int16_t top;   // first line covered (negative when the box wraps past line 255)
  int16_t left;  // screen column of sprite column 0 (negative when it wraps past 511)
  uint8_t w, h;  // size in pixels
  uint8_t first; // first screen column drawn
  uint8_t end;   // one past the last screen column drawn (up to 240)
  uint8_t prio;  // priority value, 1-7
  uint8_t bank;  // 16-colour palette bank
  uint16_t tile; // attribute 2 bits 0-9
  bool mosaic;   // vertical mosaic
  bool colors256;
  bool verticalFlip;
};

uint8_t objOamCopy[MEM_OAM_SIZE];
bool objOamValid = false;
ObjDecoded objDecoded[128];
int objDecodedCount = 0;
// Per visible line, the decoded sprites that may cover it, one bit each in decoding order,
// so that a line looks only at its own sprites. A sprite with vertical mosaic may show up
// to 15 lines below its box (a line takes the row of its mosaic block's first line): its
// bits reach that far, and the exact test is made when the line is drawn.
uint64_t objLineSets[SCREEN_HEIGHT][2];

void decodeSprites(const uint8_t* oam) {
  objDecodedCount = 0;
  std::memset(objLineSets, 0, sizeof objLineSets);
  for (int k = 0; k < 128; ++k) {
    uint16_t attr0 = renderLoad16(oam + k * 8);
    uint16_t attr1 = renderLoad16(oam + k * 8 + 2);
    uint16_t attr2 = renderLoad16(oam + k * 8 + 4);
    if (attr0 & 0x300) continue; // rotation/scaling, double size / disable: not drawn
    uint32_t sizeIndex = (attr0 >> 14) * 4 + (attr1 >> 14);
    int w = objWidths[sizeIndex], h = objHeights[sizeIndex];
    if (!h) continue; // shape 3
    RenderObjBox box = renderObjBox(attr0, attr1, w, h);
    if (box.first >= box.end) continue;
    ObjDecoded& d = objDecoded[objDecodedCount++];
    d.top = static_cast<int16_t>(box.top);
    d.left = static_cast<int16_t>(box.left);
    d.w = static_cast<uint8_t>(w);
    d.h = static_cast<uint8_t>(h);
    d.first = static_cast<uint8_t>(box.first);
    d.end = static_cast<uint8_t>(box.end);
    d.prio = static_cast<uint8_t>(((attr2 >> 10) & 3) * 2 + 1);
    d.bank = static_cast<uint8_t>(attr2 >> 12);
    d.tile = attr2 & 0x3FF;
    d.mosaic = (attr0 & 0x1000) != 0;
    d.colors256 = (attr0 & 0x2000) != 0;
    d.verticalFlip = (attr1 & 0x2000) != 0;
    int from = std::max(box.top, 0), to = std::min(box.top + h + (d.mosaic ? 15 : 0), SCREEN_HEIGHT);
    int i = objDecodedCount - 1;
    for (int line = from; line < to; ++line)
      objLineSets[line][i >> 6] |= uint64_t(1) << (i & 63);
  }
}

// The sprite words of the line into objLineColor and objLinePrio.
void splitWords() {
  int x = 0;
#ifdef __SSE2__
  for (; x < SCREEN_WIDTH; x += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(objLineWords + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(objLineWords + x + 4));
    // The low halves sign-extended pack back unchanged.
    __m128i color = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    __m128i prio = _mm_packs_epi32(_mm_srli_epi32(a, 17), _mm_srli_epi32(b, 17));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(objLineColor + x), color);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(objLinePrio + x), _mm_packus_epi16(prio, prio));
  }
#endif
  for (; x < SCREEN_WIDTH; ++x) {
    objLineColor[x] = static_cast<uint16_t>(objLineWords[x]);
    objLinePrio[x] = static_cast<uint8_t>(objLineWords[x] >> 17);
  }
}

RenderPaletteCache objPalette(RENDER_OBJ_PALETTE);
RenderPalettePairs objPairs(objPalette);
} // namespace

bool renderSpriteWords(int line) {
  int mosaicV = ((ioGet16(IO_MOSAIC) >> 8) & 15) + 1;
  bool oneDimensional = (ioGet16(IO_DISPCNT) & 0x40) != 0;
  const uint8_t* oam = memRanges[7];
  if (!objOamValid || std::memcmp(oam, objOamCopy, sizeof objOamCopy) != 0) {
    std::memcpy(objOamCopy, oam, sizeof objOamCopy);
    decodeSprites(oam);
    objOamValid = true;
  }
  bool drawn = false;
  const uint8_t* tiles = memRanges[6] + RENDER_OBJ_TILE_BASE;
  int mosaicLine = line - line % mosaicV;
  uint64_t all[2] = {~uint64_t(0), ~uint64_t(0)};
  const uint64_t* set = static_cast<unsigned>(line) < SCREEN_HEIGHT ? objLineSets[line] : all;
  for (int half = 0; half < 2; ++half) {
    for (uint64_t bits = set[half]; bits; bits &= bits - 1) {
      int i = half * 64 + __builtin_ctzll(bits);
      if (i >= objDecodedCount) break;
      const ObjDecoded& d = objDecoded[i];
      int s = d.mosaic ? mosaicLine : line;
      uint32_t r = static_cast<uint32_t>(s - d.top);
      if (r >= d.h) continue;
      if (!drawn) {
        renderFillLine(objLineWords, OBJ_SLOT_EMPTY);
        objPalette.update();
        objPairs.sync();
        drawn = true;
      }
      if (d.verticalFlip) r = d.h - 1 - r;
      uint32_t tileRow = r >> 3, py = r & 7;
      // One-dimensional mapping: the sprite's tiles follow one another; two-dimensional:
      // tile rows are 32 tiles apart.
      uint32_t rowOffset = oneDimensional ? tileRow * (d.w / 8u) : tileRow * 32;
      if (d.colors256)
        spriteRow<true>(tiles + (d.tile & ~1u) * 32 + rowOffset * 64 + py * 8, objPalette.colors256, nullptr,
                        d.prio, d.left, d.first, d.end);
      else
        spriteRow<false>(tiles + (d.tile + rowOffset) * 32 + py * 4, objPalette.colors16 + d.bank * 16,
                         objPairs.bank(d.bank), d.prio, d.left, d.first, d.end);
    }
  }
  return drawn;
}

bool renderSprites(int line) {
  bool drawn = renderSpriteWords(line);
  if (drawn) {
    splitWords();
  } else {
    std::fill_n(objLineColor, SCREEN_WIDTH, PIXEL_TRANSPARENT);
    std::fill_n(objLinePrio, SCREEN_WIDTH, RENDER_PRIO_BACKDROP);
  }
  return drawn;
}
