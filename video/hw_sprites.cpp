// The hardware profile's sprite layer: normal and rotation/scaling sprites (double size
// included), horizontal and vertical flips, sprite mosaic, semi-transparent sprites and
// sprites in OBJ window mode, with the handheld's per-pixel priority and its limit on the
// sprite work of one line.
#include "video/hw_layers.h"
#include "video/layers.h"

#include <algorithm>
#include <array>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

uint32_t hwObjKeys[SCREEN_WIDTH];
uint8_t hwObjWindow[SCREEN_WIDTH];
bool hwObjWindowDrawn;
bool hwObjSemi;

namespace {
enum HwObjMode : uint8_t { OBJ_NORMAL = 0, OBJ_SEMI = 1, OBJ_WINDOW = 2 };

// The sprite tiles: 32 KB from 64 KB into video RAM. In the bitmap modes the first 16 KB
// of it belong to the frame, and sprites whose tile number is below 512 are not drawn.
constexpr uint32_t OBJ_TILE_MASK = 0x7FFF;
constexpr uint32_t OBJ_BITMAP_FIRST_TILE = 512;

// Cycles the sprite unit has for one line: 1210, or 954 when DISPCNT bit 5 frees the
// H-Blank interval. A normal sprite on the line costs its width, a rotation/scaling one
// 10 + twice the width of its box; the sprites that no longer fit are not drawn.
constexpr int32_t OBJ_LINE_CYCLES = 1210;
constexpr int32_t OBJ_LINE_CYCLES_HBLANK_FREE = 954;

// A sprite as OAM describes it, decoded once and kept until OAM or the tile mapping changes.
// Only sprites that can show are kept: enabled, of a valid shape and mode, with a column on
// the screen. What a line needs to draw it is worked out here once: where its texels are and
// which drawing function takes it.
struct HwObj {
  int16_t top;     // first line of the box (negative when it wraps past line 255)
  int16_t left;    // screen column of box column 0 (negative when it wraps past 511)
  uint8_t w, h;    // the picture's size in pixels
  uint8_t boxW;    // the box: the picture's size, twice that with double size
  uint8_t boxH;
  uint8_t first;   // first screen column drawn
  uint8_t end;     // one past the last screen column drawn (up to 240)
  uint32_t key;    // its pixels' key bits: order (priority * 8) and OAM number
  uint8_t mode;    // HwObjMode
  uint8_t bank;    // 16-colour palette bank
  bool affine;
  bool mosaic;
  bool colors256;
  bool hflip, vflip;
  uint16_t tile;   // attribute 2 bits 0-9
  int16_t pa, pb, pc, pd;
  int16_t cost;    // sprite unit cycles on a line it covers
  uint8_t draw;    // its entry in objDraws without mosaic
  uint8_t drawMosaic; // with sprite mosaic on (the same when the sprite takes no mosaic)
  bool hidden;     // its tiles are the bitmap modes' frame: it costs its cycles, draws nothing
  uint16_t colors; // its first key colour in ObjColors::keys
  uint32_t base;   // byte offset of the picture's first tile in the sprite tile area
  uint32_t rowStride; // bytes from one tile row of the picture to the next
};

uint8_t objOamCopy[MEM_OAM_SIZE];
bool objOamValid = false;
uint16_t objDecodedFor; // the DISPCNT bits the decoding depends on (OBJ_DISPCNT_BITS)
// The tile mapping (bit 6) and whether the display mode is a bitmap mode (modes 3-5).
constexpr uint16_t OBJ_DISPCNT_BITS = 0x40;
uint16_t objDispcntBits(uint16_t dispcnt) {
  return static_cast<uint16_t>((dispcnt & OBJ_DISPCNT_BITS) | ((dispcnt & 7) >= 3 ? 1 : 0));
}
HwObj objs[128];
int objCount = 0;
// The decoded sprites whose box covers each screen line, in OAM order.
uint8_t objsOnLine[SCREEN_HEIGHT][128];
uint8_t objsOnLineCount[SCREEN_HEIGHT];

int16_t oamParam(const uint8_t* oam, uint32_t group, uint32_t index) {
  return static_cast<int16_t>(renderLoad16(oam + group * 32 + index * 8 + 6));
}

// Where the picture's texels are: tile rows are w / 8 tiles apart in the one-dimensional
// mapping and 32 tiles (1024 bytes) apart in the two-dimensional one, in both colour
// depths. A 256-colour tile is two 32-byte tile units; in the two-dimensional mapping the
// tile number's bit 0 is ignored. Colours: entries 0-255 of ObjColors::keys are the 16
// banks of 16 colours, 256-511 the 256 colours.
void placeTexels(HwObj& o, bool oneDimensional) {
  if (o.colors256) {
    o.base = (oneDimensional ? o.tile : o.tile & ~1u) * 32u;
    o.rowStride = oneDimensional ? o.w / 8u * 64u : 1024u;
    o.colors = 256;
  } else {
    o.base = o.tile * 32u;
    o.rowStride = oneDimensional ? o.w / 8u * 32u : 1024u;
    o.colors = static_cast<uint16_t>(o.bank * 16);
  }
}

// How a sprite's row is drawn (objDraws holds one function per mode, colour depth and kind).
enum ObjDrawKind : uint8_t {
  DRAW_NORMAL = 0,      // 1: flipped horizontally, 2: its picture wraps past the tile area's end
  DRAW_NORMAL_MOSAIC = 4,
  DRAW_AFFINE = 5,
  DRAW_AFFINE_MOSAIC = 6,
  DRAW_KINDS = 8,
};
uint8_t drawIndex(uint32_t mode, bool colors256, uint32_t kind) {
  return static_cast<uint8_t>((mode * 2 + colors256) * DRAW_KINDS + kind);
}

// Whether any texel of a normal sprite's picture lies past the end of the tile area, where
// addresses wrap to its start.
bool pictureWraps(const HwObj& o) {
  uint32_t rowBytes = o.colors256 ? 8 : 4, tileBytes = rowBytes * 8;
  uint32_t last = o.base + (o.h / 8u - 1) * o.rowStride + 7 * rowBytes + (o.w / 8u - 1) * tileBytes + rowBytes;
  return last > OBJ_TILE_MASK + 1;
}

void decodeObjs(const uint8_t* oam, uint16_t dispcntBits) {
  bool oneDimensional = (dispcntBits & 0x40) != 0, bitmapMode = dispcntBits & 1;
  objCount = 0;
  for (int k = 0; k < 128; ++k) {
    uint16_t attr0 = renderLoad16(oam + k * 8);
    uint16_t attr1 = renderLoad16(oam + k * 8 + 2);
    uint16_t attr2 = renderLoad16(oam + k * 8 + 4);
    bool affine = (attr0 & 0x100) != 0;
    if (!affine && (attr0 & 0x200)) continue; // disabled
    uint32_t mode = (attr0 >> 10) & 3;
    if (mode == 3) continue; // not a valid mode: nothing is drawn
    uint32_t sizeIndex = (attr0 >> 14) * 4 + (attr1 >> 14);
    int w = objWidths[sizeIndex], h = objHeights[sizeIndex];
    if (!h) continue; // shape 3
    bool doubleSize = affine && (attr0 & 0x200);
    int boxW = doubleSize ? 2 * w : w, boxH = doubleSize ? 2 * h : h;
    RenderObjBox box = renderObjBox(attr0, attr1, boxW, boxH);
    if (box.first >= box.end) continue;
    HwObj& o = objs[objCount++];
    o.top = static_cast<int16_t>(box.top);
    o.left = static_cast<int16_t>(box.left);
    o.w = static_cast<uint8_t>(w);
    o.h = static_cast<uint8_t>(h);
    o.boxW = static_cast<uint8_t>(boxW);
    o.boxH = static_cast<uint8_t>(boxH);
    o.first = static_cast<uint8_t>(box.first);
    o.end = static_cast<uint8_t>(box.end);
    o.key = hwKeyOrder((attr2 >> 10) & 3, 0) | static_cast<uint32_t>(k) << HW_KEY_OAM_SHIFT;
    o.mode = static_cast<uint8_t>(mode);
    o.bank = static_cast<uint8_t>(attr2 >> 12);
    o.affine = affine;
    o.mosaic = (attr0 & 0x1000) != 0;
    o.colors256 = (attr0 & 0x2000) != 0;
    o.hflip = !affine && (attr1 & 0x1000);
    o.vflip = !affine && (attr1 & 0x2000);
    o.tile = attr2 & 0x3FF;
    uint32_t group = (attr1 >> 9) & 31;
    o.pa = affine ? oamParam(oam, group, 0) : 0;
    o.pb = affine ? oamParam(oam, group, 1) : 0;
    o.pc = affine ? oamParam(oam, group, 2) : 0;
    o.pd = affine ? oamParam(oam, group, 3) : 0;
    o.cost = static_cast<int16_t>(affine ? 10 + 2 * boxW : w);
    o.hidden = bitmapMode && o.tile < OBJ_BITMAP_FIRST_TILE;
    placeTexels(o, oneDimensional);
    uint32_t kind = affine ? DRAW_AFFINE : DRAW_NORMAL + (o.hflip ? 1 : 0) + (pictureWraps(o) ? 2 : 0);
    o.draw = drawIndex(mode, o.colors256, kind);
    o.drawMosaic = o.mosaic ? drawIndex(mode, o.colors256, affine ? DRAW_AFFINE_MOSAIC : DRAW_NORMAL_MOSAIC) : o.draw;
  }
  std::memset(objsOnLineCount, 0, sizeof objsOnLineCount);
  for (int i = 0; i < objCount; ++i) {
    int from = std::max<int>(objs[i].top, 0), to = std::min<int>(objs[i].top + objs[i].boxH, SCREEN_HEIGHT);
    for (int line = from; line < to; ++line)
      objsOnLine[line][objsOnLineCount[line]++] = static_cast<uint8_t>(i);
  }
}

// The sprite colours as the low half of a key: entries 0-255 are the 16 banks of 16
// colours, entries 256-511 the 256-colour palette; index 0 of a bank (of the 256 colours)
// is HW_KEY_NONE, transparent, which stays so when the sprite's key bits are added.
// Rebuilt only when the sprite half of palette RAM has changed. The vector path takes
// 16-colour pixels two at a time: the key colours of both nibbles of a byte (low nibble
// first, in the low half), per bank, made when a bank is first needed after a change.
RenderPaletteCache objPalette(RENDER_OBJ_PALETTE);

struct ObjColors {
  uint32_t generation = 0; // of objPalette, when keys were made
  uint32_t keys[512] = {};
  uint32_t pairsReady = 0; // bit b: bank b's pairs are made from these keys
  uint64_t pairs[16][256] = {};

  void update() {
    objPalette.update();
    if (generation == objPalette.generation) return;
    generation = objPalette.generation;
    pairsReady = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t c16 = objPalette.colors16[i], c256 = objPalette.colors256[i];
      keys[i] = c16 & PIXEL_TRANSPARENT ? HW_KEY_NONE : c16;
      keys[256 + i] = c256 & PIXEL_TRANSPARENT ? HW_KEY_NONE : c256;
    }
  }
  const uint64_t* bankPairs(uint32_t b) {
    if (!(pairsReady >> b & 1)) [[unlikely]] {
      const uint32_t* bank = keys + b * 16;
      for (uint32_t i = 0; i < 256; ++i)
        pairs[b][i] = bank[i & 15] | uint64_t(bank[i >> 4]) << 32;
      pairsReady |= 1u << b;
    }
    return pairs[b];
  }
};
ObjColors objColors;

// Where a sprite's texels are (see placeTexels).
struct ObjTexels {
  const uint8_t* tiles;  // the sprite tile area
  uint32_t base;         // byte offset of the picture's first tile
  uint32_t rowStride;    // bytes from one tile row to the next
  const uint32_t* colors; // key colours by index (ObjColors)

  // The key colour of texel (tx, ty), all ones (transparent) for index 0.
  template <bool COLORS256> uint32_t color(uint32_t tx, uint32_t ty) const {
    if constexpr (COLORS256) {
      uint32_t a = (base + (ty >> 3) * rowStride + (tx >> 3) * 64 + (ty & 7) * 8 + (tx & 7)) & OBJ_TILE_MASK;
      return colors[tiles[a]];
    } else {
      uint32_t a = (base + (ty >> 3) * rowStride + (tx >> 3) * 32 + (ty & 7) * 4 + ((tx & 7) >> 1)) & OBJ_TILE_MASK;
      return colors[(tiles[a] >> ((tx & 1) * 4)) & 15];
    }
  }
};


// Puts one sprite pixel (a key colour from ObjColors): in window mode an opaque pixel marks
// the OBJ window; otherwise the smaller key takes the column. The key bits hold the order
// and the OAM number, so that the better priority and, of equal priorities, the lower OAM
// number stays in front; a transparent pixel is all ones and changes nothing. No branch:
// overlapping sprites and transparent pixels change from pixel to pixel.
template <uint8_t MODE> inline void putPixel(int x, uint32_t color, uint32_t key) {
  if constexpr (MODE == OBJ_WINDOW) {
    hwObjWindow[x] = static_cast<uint8_t>(hwObjWindow[x] | (color <= 0x7FFF));
  } else {
    hwObjKeys[x] = std::min(hwObjKeys[x], color | key);
  }
}

// A tile's pixel row at p as 8 colour indices in the low bits, the first one shown first:
// 8 bits each (256 colours) or 4 (16 colours), mirrored when the sprite is flipped
// horizontally.
template <bool COLORS256> inline uint64_t tileRowAt(const uint8_t* p, bool flip) {
  if constexpr (COLORS256) {
    uint64_t bits;
    std::memcpy(&bits, p, 8);
    return flip ? __builtin_bswap64(bits) : bits;
  } else {
    uint32_t bits = renderLoad32(p);
    if (!flip) return bits;
    uint32_t swapped = __builtin_bswap32(bits);
    return ((swapped >> 4) & 0x0F0F0F0F) | ((swapped & 0x0F0F0F0F) << 4);
  }
}
// The same for the row at a byte address of the sprite tile area, which wraps at its end.
template <bool COLORS256> inline uint64_t tileRowBits(const uint8_t* tiles, uint32_t address, bool flip) {
  return tileRowAt<COLORS256>(tiles + (address & OBJ_TILE_MASK), flip);
}

// The screen column whose picture position column x shows: with mosaic, the first column
// of x's mosaic block (counted from the screen's left edge), but not left of the sprite.
inline int mosaicColumn(int x, int h, int left) {
  return std::max(x - x % h, left);
}

// Screen columns first..end-1 of a normal sprite's picture row that starts at byte rowBase of
// the sprite tile area, a tile row at a time: screen tile column tc of the sprite shows
// picture tile column tc, or w / 8 - 1 - tc mirrored when FLIP. WRAP: the row runs past the
// end of the tile area and goes on at its start, so every tile's address is masked; else the
// row is read straight from one pointer.
template <uint8_t MODE, bool COLORS256, bool FLIP, bool WRAP>
void drawNormalRow(const HwObj& o, const uint8_t* tiles, uint32_t rowBase, const uint32_t* colors, uint32_t key) {
  constexpr uint32_t BITS = COLORS256 ? 8 : 4;
  constexpr uint64_t MASK = (1u << BITS) - 1;
  constexpr uint32_t TILE_BYTES = COLORS256 ? 64 : 32;
  const uint32_t lastTile = o.w / 8u - 1;
  const uint8_t* row = tiles + rowBase;
  uint32_t u = static_cast<uint32_t>(o.first - o.left), uEnd = static_cast<uint32_t>(o.end - o.left);
  auto rowBits = [=](uint32_t u) -> uint64_t {
    uint32_t tc = FLIP ? lastTile - (u >> 3) : u >> 3;
    if constexpr (WRAP)
      return tileRowBits<COLORS256>(tiles, rowBase + tc * TILE_BYTES, FLIP);
    else
      return tileRowAt<COLORS256>(row + tc * TILE_BYTES, FLIP);
  };
  uint32_t* dst = hwObjKeys + o.first;
  uint8_t* win = hwObjWindow + o.first;
  auto put = [&](uint64_t bits, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k, bits >>= BITS) {
      uint32_t c = colors[bits & MASK];
      if constexpr (MODE == OBJ_WINDOW)
        win[k] = static_cast<uint8_t>(win[k] | (c <= 0x7FFF));
      else
        dst[k] = std::min(dst[k], c | key);
    }
    dst += n;
    win += n;
  };
#ifdef __SSE2__
  const uint64_t* pairs = COLORS256 || MODE == OBJ_WINDOW ? nullptr : objColors.bankPairs(o.bank);
  const __m128i keyBits = _mm_set1_epi32(static_cast<int>(key));
#endif
  // A whole tile row: eight pixels, each index at its fixed place in bits.
  auto put8 = [&](uint64_t bits) {
    if constexpr (MODE == OBJ_WINDOW) {
      for (uint32_t k = 0; k < 8; ++k)
        win[k] = static_cast<uint8_t>(win[k] | (colors[(bits >> (k * BITS)) & MASK] <= 0x7FFF));
    } else {
#ifdef __SSE2__
      // The eight key colours in two registers (a transparent one is HW_KEY_NONE, which the
      // key bits leave so), the minimum four columns at a time.
      __m128i lo, hi;
      if constexpr (COLORS256) {
        auto key4 = [colors](uint32_t four) {
          __m128i k0 = _mm_cvtsi32_si128(static_cast<int>(colors[four & 255]));
          __m128i k1 = _mm_cvtsi32_si128(static_cast<int>(colors[(four >> 8) & 255]));
          __m128i k2 = _mm_cvtsi32_si128(static_cast<int>(colors[(four >> 16) & 255]));
          __m128i k3 = _mm_cvtsi32_si128(static_cast<int>(colors[four >> 24]));
          return _mm_unpacklo_epi64(_mm_unpacklo_epi32(k0, k1), _mm_unpacklo_epi32(k2, k3));
        };
        lo = key4(static_cast<uint32_t>(bits));
        hi = key4(static_cast<uint32_t>(bits >> 32));
      } else {
        auto key4 = [pairs](uint32_t two) {
          return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + (two & 255))),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + ((two >> 8) & 255))));
        };
        lo = key4(static_cast<uint32_t>(bits));
        hi = key4(static_cast<uint32_t>(bits >> 16));
      }
      lo = _mm_or_si128(lo, keyBits);
      hi = _mm_or_si128(hi, keyBits);
      __m128i* d = reinterpret_cast<__m128i*>(dst);
      __m128i oldLo = _mm_loadu_si128(d), oldHi = _mm_loadu_si128(d + 1);
      __m128i keepLo = _mm_cmpgt_epi32(lo, oldLo), keepHi = _mm_cmpgt_epi32(hi, oldHi);
      _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(keepLo, oldLo), _mm_andnot_si128(keepLo, lo)));
      _mm_storeu_si128(d + 1, _mm_or_si128(_mm_and_si128(keepHi, oldHi), _mm_andnot_si128(keepHi, hi)));
#else
      for (uint32_t k = 0; k < 8; ++k)
        dst[k] = std::min(dst[k], colors[(bits >> (k * BITS)) & MASK] | key);
#endif
    }
    dst += 8;
    win += 8;
  };
  // A tile cut by the left screen edge, whole tiles, a tile cut by the right edge.
  if (u & 7) {
    uint32_t n = std::min(8 - (u & 7), uEnd - u);
    put(rowBits(u) >> (u & 7) * BITS, n);
    u += n;
  }
  // A whole tile row of index 0 (transparent) is passed over.
  for (; u + 8 <= uEnd; u += 8) {
    uint64_t bits = rowBits(u);
    if (bits) {
      put8(bits);
    } else {
      dst += 8;
      win += 8;
    }
  }
  if (u < uEnd) put(rowBits(u), uEnd - u);
}

// A normal sprite's row r without mosaic.
template <uint8_t MODE, bool COLORS256, bool FLIP, bool WRAP>
void drawNormalPlain(const HwObj& o, const ObjTexels& t, uint32_t r) {
  uint32_t ty = o.vflip ? o.h - 1u - r : r;
  uint32_t key = o.key | (MODE == OBJ_SEMI ? HW_KEY_SEMI : 0);
  uint32_t rowBase = t.base + (ty >> 3) * t.rowStride + (ty & 7) * (COLORS256 ? 8 : 4);
  drawNormalRow<MODE, COLORS256, FLIP, WRAP>(o, t.tiles, WRAP ? rowBase & OBJ_TILE_MASK : rowBase, t.colors, key);
}

// A normal sprite's row r with mosaic: column x shows the picture column of its mosaic block.
template <uint8_t MODE, bool COLORS256>
void drawNormalMosaic(const HwObj& o, const ObjTexels& t, uint32_t r, int mosaicH) {
  uint32_t ty = o.vflip ? o.h - 1u - r : r;
  uint32_t key = o.key | (MODE == OBJ_SEMI ? HW_KEY_SEMI : 0);
  // The picture row's start; a texel is then (tx >> 3) tiles and tx & 7 pixels into it.
  constexpr uint32_t TILE_BYTES = COLORS256 ? 64 : 32;
  uint32_t rowBase = t.base + (ty >> 3) * t.rowStride + (ty & 7) * (COLORS256 ? 8 : 4);
  for (int x = o.first; x < o.end; ++x) {
    uint32_t u = static_cast<uint32_t>(mosaicColumn(x, mosaicH, o.left) - o.left);
    uint32_t px = o.hflip ? o.w - 1u - u : u;
    uint64_t bits = tileRowBits<COLORS256>(t.tiles, rowBase + (px >> 3) * TILE_BYTES, false);
    putPixel<MODE>(x, t.colors[(bits >> (px & 7) * (COLORS256 ? 8 : 4)) & (COLORS256 ? 255 : 15)], key);
  }
}

// Narrows the column range [from, to) (counted from the sprite's first drawn column, where
// a coordinate is p, then p + d, p + 2d, ... in 8.8) to the columns where the coordinate
// may lie in 0..size-1, with a column to spare on each side: a rotated picture covers only
// part of its box, and the columns outside it need not be walked.
inline void clipSteps(int32_t p, int32_t d, int32_t size, int& from, int& to) {
  int32_t hi = size * 256 - 1;
  if (d == 0) {
    if (p < 0 || p > hi) to = from;
    return;
  }
  // p + d k must lie in a..b below: k from a / d to b / d, rounded outwards.
  int32_t a = -p, b = hi - p;
  if (d < 0) {
    int32_t lo = -b;
    b = -a;
    a = lo;
    d = -d;
  }
  from = std::max(from, static_cast<int>(a / d - 1));
  to = std::min(to, static_cast<int>(b / d + 2));
}

// A rotation/scaling sprite: the box's centre shows the picture's centre; for the box
// pixel (ix, iy) from that centre the picture position is (pa ix + pb iy, pc ix + pd iy) in
// 8.8 fixed point from the picture's centre, and nothing outside the picture is drawn.
template <uint8_t MODE, bool COLORS256, bool MOSAIC>
void drawAffine(const HwObj& o, const ObjTexels& t, uint32_t r, int mosaicH) {
  uint32_t key = o.key | (MODE == OBJ_SEMI ? HW_KEY_SEMI : 0);
  int32_t iy = static_cast<int32_t>(r) - o.boxH / 2;
  int32_t ix = o.first - o.left - o.boxW / 2;
  // Picture position of column first, 8.8, then one step of (pa, pc) per column.
  int32_t px = o.pa * ix + o.pb * iy + (o.w << 7);
  int32_t py = o.pc * ix + o.pd * iy + (o.h << 7);
  int first = o.first, end = o.end;
  if constexpr (!MOSAIC) {
    int from = 0, to = end - first;
    clipSteps(px, o.pa, o.w, from, to);
    clipSteps(py, o.pc, o.h, from, to);
    // The columns inside the picture are one run (each coordinate moves in one direction):
    // with the spare columns at its ends dropped, every column left shows a texel.
    auto inside = [&](int k) {
      return static_cast<uint32_t>((px + o.pa * k) >> 8) < o.w && static_cast<uint32_t>((py + o.pc * k) >> 8) < o.h;
    };
    while (from < to && !inside(from))
      ++from;
    while (from < to && !inside(to - 1))
      --to;
    if (from >= to) return;
    first += from;
    end = o.first + to;
    px += o.pa * from;
    py += o.pc * from;
    int x = first;
#ifdef __SSE2__
    if constexpr (MODE != OBJ_WINDOW) {
      // Four columns at a time: the texel addresses worked out in vector registers (a tile
      // row stride is a power of two), the four lookups scalar, then the minimum with the
      // line's keys. Every column here is inside the picture, so the coordinates are
      // non-negative.
      const __m128i stepX = _mm_set1_epi32(4 * o.pa), stepY = _mm_set1_epi32(4 * o.pc);
      const __m128i strideShift = _mm_cvtsi32_si128(__builtin_ctz(t.rowStride));
      const __m128i base = _mm_set1_epi32(static_cast<int32_t>(t.base));
      const __m128i mask = _mm_set1_epi32(OBJ_TILE_MASK), seven = _mm_set1_epi32(7), one = _mm_set1_epi32(1);
      const __m128i keyBits = _mm_set1_epi32(static_cast<int32_t>(key));
      __m128i vx = _mm_setr_epi32(px, px + o.pa, px + 2 * o.pa, px + 3 * o.pa);
      __m128i vy = _mm_setr_epi32(py, py + o.pc, py + 2 * o.pc, py + 3 * o.pc);
      alignas(16) uint32_t addresses[4], shifts[4];
      const uint8_t* tiles = t.tiles;
      const uint32_t* colors = t.colors;
      for (; x + 4 <= end; x += 4) {
        __m128i tx = _mm_srai_epi32(vx, 8), ty = _mm_srai_epi32(vy, 8);
        __m128i a = _mm_add_epi32(base, _mm_sll_epi32(_mm_srli_epi32(ty, 3), strideShift));
        a = _mm_add_epi32(a, _mm_slli_epi32(_mm_and_si128(ty, seven), COLORS256 ? 3 : 2));
        if constexpr (COLORS256) {
          a = _mm_add_epi32(a, _mm_add_epi32(_mm_slli_epi32(_mm_srli_epi32(tx, 3), 6), _mm_and_si128(tx, seven)));
        } else {
          a = _mm_add_epi32(a, _mm_add_epi32(_mm_slli_epi32(_mm_srli_epi32(tx, 3), 5),
                                             _mm_srli_epi32(_mm_and_si128(tx, seven), 1)));
          _mm_store_si128(reinterpret_cast<__m128i*>(shifts), _mm_slli_epi32(_mm_and_si128(tx, one), 2));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(addresses), _mm_and_si128(a, mask));
        auto color = [&](int k) {
          uint32_t index = tiles[addresses[k]];
          if constexpr (!COLORS256) index = (index >> shifts[k]) & 15;
          return static_cast<int32_t>(colors[index]);
        };
        __m128i keys = _mm_or_si128(_mm_setr_epi32(color(0), color(1), color(2), color(3)), keyBits);
        __m128i* d = reinterpret_cast<__m128i*>(hwObjKeys + x);
        __m128i old = _mm_loadu_si128(d);
        __m128i keep = _mm_cmpgt_epi32(keys, old);
        _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, keys)));
        vx = _mm_add_epi32(vx, stepX);
        vy = _mm_add_epi32(vy, stepY);
      }
      px += o.pa * (x - first);
      py += o.pc * (x - first);
    }
#endif
    for (; x < end; ++x, px += o.pa, py += o.pc)
      putPixel<MODE>(x, t.color<COLORS256>(static_cast<uint32_t>(px >> 8), static_cast<uint32_t>(py >> 8)), key);
    return;
  }
  for (int x = first; x < end; ++x, px += o.pa, py += o.pc) {
    int32_t sx = px, sy = py;
    if constexpr (MOSAIC) {
      int32_t back = x - mosaicColumn(x, mosaicH, o.left);
      sx -= o.pa * back;
      sy -= o.pc * back;
    }
    uint32_t tx = static_cast<uint32_t>(sx >> 8), ty = static_cast<uint32_t>(sy >> 8);
    if (tx >= o.w || ty >= o.h) continue;
    putPixel<MODE>(x, t.color<COLORS256>(tx, ty), key);
  }
}

// One sprite's row r on the line, drawn by its kind (ObjDrawKind).
template <uint8_t MODE, bool COLORS256, uint8_t KIND> void drawObj(const HwObj& o, uint32_t r, int mosaicH) {
  if constexpr (MODE == OBJ_WINDOW) {
    // The OBJ window starts empty at the line's first sprite in window mode.
    if (!hwObjWindowDrawn) std::memset(hwObjWindow, 0, sizeof hwObjWindow);
    hwObjWindowDrawn = true;
  }
  const ObjTexels t{memRanges[6] + RENDER_OBJ_TILE_BASE, o.base, o.rowStride, objColors.keys + o.colors};
  if constexpr (KIND < DRAW_NORMAL_MOSAIC)
    drawNormalPlain<MODE, COLORS256, (KIND & 1) != 0, (KIND & 2) != 0>(o, t, r);
  else if constexpr (KIND == DRAW_NORMAL_MOSAIC)
    drawNormalMosaic<MODE, COLORS256>(o, t, r, mosaicH);
  else if constexpr (KIND == DRAW_AFFINE || KIND == DRAW_AFFINE_MOSAIC)
    drawAffine<MODE, COLORS256, KIND == DRAW_AFFINE_MOSAIC>(o, t, r, mosaicH);
}

using ObjDraw = void (*)(const HwObj&, uint32_t, int);
// Indexed by drawIndex: (mode * 2 + colors256) * DRAW_KINDS + kind.
template <size_t I> constexpr ObjDraw objDrawAt() {
  return drawObj<static_cast<uint8_t>(I / DRAW_KINDS / 2), (I / DRAW_KINDS) % 2 != 0, static_cast<uint8_t>(I % DRAW_KINDS)>;
}
template <size_t... I> constexpr std::array<ObjDraw, sizeof...(I)> makeObjDraws(std::index_sequence<I...>) {
  return {objDrawAt<I>()...};
}
constexpr std::array<ObjDraw, 3 * 2 * DRAW_KINDS> objDraws = makeObjDraws(std::make_index_sequence<3 * 2 * DRAW_KINDS>());
} // namespace

bool hwRenderSprites(int line, uint16_t dispcnt) {
  hwObjSemi = false;
  hwObjWindowDrawn = false;
  if (static_cast<unsigned>(line) >= SCREEN_HEIGHT) return false;
  const uint8_t* oam = memRanges[7];
  uint16_t dispcntBits = objDispcntBits(dispcnt);
  if (!objOamValid || dispcntBits != objDecodedFor || std::memcmp(oam, objOamCopy, sizeof objOamCopy) != 0) {
    std::memcpy(objOamCopy, oam, sizeof objOamCopy);
    decodeObjs(oam, dispcntBits);
    objDecodedFor = dispcntBits;
    objOamValid = true;
  }
  int count = objsOnLineCount[line];
  if (!count) return false;
  // Sprite mosaic: MOSAIC bits 8-11 width - 1, bits 12-15 height - 1.
  uint16_t mosaic = ioGet16(IO_MOSAIC);
  int mosaicH = ((mosaic >> 8) & 15) + 1, mosaicV = ((mosaic >> 12) & 15) + 1;
  int mosaicLine = line - line % mosaicV;
  bool mosaicOn = mosaicH > 1;
  int32_t cycles = (dispcnt & 0x20) ? OBJ_LINE_CYCLES_HBLANK_FREE : OBJ_LINE_CYCLES;
  bool drawn = false;
  const uint8_t* list = objsOnLine[line];
  for (int i = 0; i < count; ++i) {
    const HwObj& o = objs[list[i]];
    cycles -= o.cost;
    if (cycles < 0) break;
    uint32_t r = static_cast<uint32_t>((o.mosaic ? mosaicLine : line) - o.top);
    if (r >= o.boxH || o.hidden) continue;
    if (!drawn) {
      // The layer starts empty at the line's first sprite drawn.
      renderFillLine(hwObjKeys, HW_KEY_NONE);
      objColors.update();
      drawn = true;
    }
    hwObjSemi |= o.mode == OBJ_SEMI;
    objDraws[mosaicOn ? o.drawMosaic : o.draw](o, r, mosaicH);
  }
  return drawn;
}
