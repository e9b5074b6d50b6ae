// The hardware sprite layer's drawing functions (video/hw_sprites.cpp). That file includes
// this twice, each time inside a namespace of its own: once built for every x86-64
// processor (SSE2), and once, with HW_SPRITE_DRAW_WIDE defined, built for AVX2, where the
// 16-colour lookups become byte shuffles. The renderer chooses the second only where the
// processor has AVX2. No include guard: each inclusion makes its own copy; it relies on
// what hw_sprites.cpp declares before it.

// Where a sprite's texels are (see placeTexels).
struct ObjTexels {
  const uint8_t* tiles;  // the sprite tile area
  uint32_t base;         // byte offset of the picture's first tile
  uint32_t rowStride;    // bytes from one tile row to the next
  const uint16_t* colors; // colours by index, bit 15 set for a transparent one

  // The colour of texel (tx, ty).
  template <bool COLORS256> uint16_t color(uint32_t tx, uint32_t ty) const {
    if constexpr (COLORS256) {
      uint32_t a = (base + (ty >> 3) * rowStride + (tx >> 3) * 64 + (ty & 7) * 8 + (tx & 7)) & OBJ_TILE_MASK;
      return colors[tiles[a]];
    } else {
      uint32_t a = (base + (ty >> 3) * rowStride + (tx >> 3) * 32 + (ty & 7) * 4 + ((tx & 7) >> 1)) & OBJ_TILE_MASK;
      return colors[(tiles[a] >> ((tx & 1) * 4)) & 15];
    }
  }
};

// What a sprite's pixels carry into the layer: its order and the bit that marks its
// colours semi-transparent.
struct ObjInk {
  uint16_t order, semi;
};
template <uint8_t MODE> ObjInk inkOf(const HwObj& o) {
  return {o.order, static_cast<uint16_t>(MODE == OBJ_SEMI ? HW_KEY_SEMI : 0)};
}

// Puts one sprite pixel (a colour, bit 15 set when transparent) in column x of the order
// and colour arrays: in window mode an opaque pixel marks the OBJ window; otherwise an
// opaque pixel takes the column when its order is smaller than the column's. The sprites
// come in OAM order, so that of equal priorities the lower OAM number stays in front. No
// branch: overlapping sprites and transparent pixels change from pixel to pixel.
template <uint8_t MODE>
inline void putPixelAt(uint16_t* orders, uint16_t* colors, uint8_t* win, uint16_t color, ObjInk ink) {
  bool opaque = !(color & PIXEL_TRANSPARENT);
  if constexpr (MODE == OBJ_WINDOW) {
    *win = static_cast<uint8_t>(*win | opaque);
  } else {
    uint16_t old = *orders;
    bool take = opaque && ink.order < old;
    *orders = take ? ink.order : old;
    *colors = take ? static_cast<uint16_t>(color | ink.semi) : *colors;
  }
}
template <uint8_t MODE> inline void putPixel(int x, uint16_t color, ObjInk ink) {
  putPixelAt<MODE>(hwObjOrders + x, hwObjColors + x, hwObjWindow + x, color, ink);
}

#ifdef HW_SPRITE_DRAW_WIDE
// Eight 16-colour pixels (low nibble first) as eight colours in one register, the first in
// lane 0: the nibbles spread to bytes, then two byte shuffles through the bank's colours
// (their low bytes, their high bytes) and the halves put together.
inline __m128i planesEight(const __m128i* planes, uint32_t bits) {
  const __m128i nibble = _mm_set1_epi8(15);
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(bits));
  __m128i indices = _mm_unpacklo_epi8(_mm_and_si128(v, nibble), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  return _mm_unpacklo_epi8(_mm_shuffle_epi8(planes[0], indices), _mm_shuffle_epi8(planes[1], indices));
}
#endif
#ifdef __SSE2__
// Eight 16-colour pixels (low nibble first) as eight colours in one register, the first in
// lane 0: each byte's pair of colours loaded straight into a lane pair.
inline __m128i pairsEight(const uint32_t* pairs, uint32_t bits) {
  auto pair = [pairs](uint32_t byte) { return _mm_cvtsi32_si128(static_cast<int>(pairs[byte])); };
  __m128i low = _mm_unpacklo_epi32(pair(bits & 255), pair((bits >> 8) & 255));
  __m128i high = _mm_unpacklo_epi32(pair((bits >> 16) & 255), pair(bits >> 24));
  return _mm_unpacklo_epi64(low, high);
}

// The order array set to HW_OBJ_NONE: the layer starts empty.
inline void clearOrders() {
  static_assert(SCREEN_WIDTH % 48 == 0);
  const __m128i none = _mm_set1_epi16(static_cast<int16_t>(HW_OBJ_NONE));
  for (int x = 0; x < SCREEN_WIDTH; x += 48) {
    __m128i* d = reinterpret_cast<__m128i*>(hwObjOrders + x);
    for (int k = 0; k < 6; ++k)
      _mm_storeu_si128(d + k, none);
  }
}
#else
inline void clearOrders() {
  std::fill_n(hwObjOrders, SCREEN_WIDTH, HW_OBJ_NONE);
}
#endif

#ifdef __SSE2__
// The same for the first `lanes` columns of eight colours in one register (the lanes past
// them are not stored).
template <uint8_t MODE, int LANES> inline void putPixelsVec(int x, __m128i eight, ObjInk ink) {
  static_assert(MODE != OBJ_WINDOW && (LANES == 8 || LANES == 4));
  const __m128i order = _mm_set1_epi16(static_cast<int16_t>(ink.order));
  __m128i* po = reinterpret_cast<__m128i*>(hwObjOrders + x);
  __m128i* pc = reinterpret_cast<__m128i*>(hwObjColors + x);
  __m128i oldOrder = LANES == 8 ? _mm_loadu_si128(po) : _mm_loadl_epi64(po);
  __m128i oldColor = LANES == 8 ? _mm_loadu_si128(pc) : _mm_loadl_epi64(pc);
  // Opaque (bit 15 clear) and in front of the column's pixel: orders are below 0x8000.
  __m128i take = _mm_andnot_si128(_mm_srai_epi16(eight, 15), _mm_cmpgt_epi16(oldOrder, order));
  if constexpr (MODE == OBJ_SEMI)
    eight = _mm_or_si128(eight, _mm_set1_epi16(static_cast<int16_t>(HW_KEY_SEMI)));
  __m128i newOrder = _mm_or_si128(_mm_and_si128(take, order), _mm_andnot_si128(take, oldOrder));
  __m128i newColor = _mm_or_si128(_mm_and_si128(take, eight), _mm_andnot_si128(take, oldColor));
  if constexpr (LANES == 8) {
    _mm_storeu_si128(po, newOrder);
    _mm_storeu_si128(pc, newColor);
  } else {
    _mm_storel_epi64(po, newOrder);
    _mm_storel_epi64(pc, newColor);
  }
}
#endif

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
void drawNormalRow(const HwObj& o, const uint8_t* tiles, uint32_t rowBase, const uint16_t* colors,
                   ObjInk ink) {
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
  int x = o.first;
  auto put = [&](uint64_t bits, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k, ++x, bits >>= BITS)
      putPixel<MODE>(x, colors[bits & MASK], ink);
  };
#if defined(HW_SPRITE_DRAW_WIDE)
  const __m128i* planes =
      COLORS256 || MODE == OBJ_WINDOW ? nullptr : reinterpret_cast<const __m128i*>(objPlanes.bank(o.bank));
#elif defined(__SSE2__)
  const uint32_t* pairs = COLORS256 || MODE == OBJ_WINDOW ? nullptr : objPairs.bank(o.bank);
#endif
  // A whole tile row: eight pixels, each index at its fixed place in bits.
  auto put8 = [&](uint64_t bits) {
#ifdef __SSE2__
    if constexpr (MODE != OBJ_WINDOW) {
#ifdef HW_SPRITE_DRAW_WIDE
      __m128i eight =
          COLORS256 ? renderColorsEight(colors, bits) : planesEight(planes, static_cast<uint32_t>(bits));
#else
      __m128i eight =
          COLORS256 ? renderColorsEight(colors, bits) : pairsEight(pairs, static_cast<uint32_t>(bits));
#endif
      putPixelsVec<MODE, 8>(x, eight, ink);
      x += 8;
      return;
    }
#endif
    put(bits, 8);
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
    if (bits)
      put8(bits);
    else
      x += 8;
  }
  if (u < uEnd) put(rowBits(u), uEnd - u);
}

// A normal sprite's row r without mosaic.
template <uint8_t MODE, bool COLORS256, bool FLIP, bool WRAP>
void drawNormalPlain(const HwObj& o, const ObjTexels& t, uint32_t r) {
  uint32_t ty = o.vflip ? o.h - 1u - r : r;
  uint32_t rowBase = t.base + (ty >> 3) * t.rowStride + (ty & 7) * (COLORS256 ? 8 : 4);
  drawNormalRow<MODE, COLORS256, FLIP, WRAP>(o, t.tiles, WRAP ? rowBase & OBJ_TILE_MASK : rowBase, t.colors,
                                             inkOf<MODE>(o));
}

// A normal sprite's row r with mosaic: column x shows the picture column of its mosaic block.
template <uint8_t MODE, bool COLORS256>
void drawNormalMosaic(const HwObj& o, const ObjTexels& t, uint32_t r, int mosaicH) {
  uint32_t ty = o.vflip ? o.h - 1u - r : r;
  const ObjInk ink = inkOf<MODE>(o);
  // The picture row's start; a texel is then (tx >> 3) tiles and tx & 7 pixels into it.
  constexpr uint32_t TILE_BYTES = COLORS256 ? 64 : 32;
  uint32_t rowBase = t.base + (ty >> 3) * t.rowStride + (ty & 7) * (COLORS256 ? 8 : 4);
  for (int x = o.first; x < o.end; ++x) {
    uint32_t u = static_cast<uint32_t>(mosaicColumn(x, mosaicH, o.left) - o.left);
    uint32_t px = o.hflip ? o.w - 1u - u : u;
    uint64_t bits = tileRowBits<COLORS256>(t.tiles, rowBase + (px >> 3) * TILE_BYTES, false);
    putPixel<MODE>(x, t.colors[(bits >> (px & 7) * (COLORS256 ? 8 : 4)) & (COLORS256 ? 255 : 15)], ink);
  }
}

// Narrows the column range [from, to) (counted from the sprite's first drawn column, where
// a coordinate is p, then p + d, p + 2d, ... in 8.8) to the columns where the coordinate
// may lie in 0..size-1, with spare columns on each side: a rotated picture covers only
// part of its box, and the columns outside it need not be walked. inverse is 1 / |d|:
// the quotients come from a multiplication, within far less than half a column of the
// exact ones (a double's precision against coordinates below 2^25), and the bounds are
// rounded outwards by more than that, so no column inside is lost; the caller trims the
// spare ones exactly.
inline void clipSteps(int32_t p, int32_t d, double inverse, int32_t size, int& from, int& to) {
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
  }
  from = std::max(from, static_cast<int>(a * inverse) - 1);
  to = std::min(to, static_cast<int>(b * inverse) + 2);
}

// A rotation/scaling sprite: the box's centre shows the picture's centre; for the box
// pixel (ix, iy) from that centre the picture position is (pa ix + pb iy, pc ix + pd iy) in
// 8.8 fixed point from the picture's centre, and nothing outside the picture is drawn.
template <uint8_t MODE, bool COLORS256, bool MOSAIC>
void drawAffine(const HwObj& o, const ObjTexels& t, uint32_t r, int mosaicH) {
  const ObjInk ink = inkOf<MODE>(o);
  int32_t iy = static_cast<int32_t>(r) - o.boxH / 2;
  int32_t ix = o.first - o.left - o.boxW / 2;
  // Picture position of column first, 8.8, then one step of (pa, pc) per column.
  int32_t px = o.pa * ix + o.pb * iy + (o.w << 7);
  int32_t py = o.pc * ix + o.pd * iy + (o.h << 7);
  int first = o.first, end = o.end;
  if constexpr (!MOSAIC) {
    int from = 0, to = end - first;
    clipSteps(px, o.pa, o.inversePa, o.w, from, to);
    clipSteps(py, o.pc, o.inversePc, o.h, from, to);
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
      // Eight columns at a time, as two fours: the texel addresses worked out in vector
      // registers (a tile row stride is a power of two), the lookups scalar, then put as a
      // vector. Every column here is inside the picture, so the coordinates are
      // non-negative.
      const __m128i stepX = _mm_set1_epi32(4 * o.pa), stepY = _mm_set1_epi32(4 * o.pc);
      const __m128i strideShift = _mm_cvtsi32_si128(__builtin_ctz(t.rowStride));
      const __m128i base = _mm_set1_epi32(static_cast<int32_t>(t.base));
      const __m128i mask = _mm_set1_epi32(OBJ_TILE_MASK), seven = _mm_set1_epi32(7), one = _mm_set1_epi32(1);
      __m128i vx = _mm_setr_epi32(px, px + o.pa, px + 2 * o.pa, px + 3 * o.pa);
      __m128i vy = _mm_setr_epi32(py, py + o.pc, py + 2 * o.pc, py + 3 * o.pc);
      const uint8_t* tiles = t.tiles;
      const uint16_t* colors = t.colors;
      // The colours of the four columns at vx, vy, lowest column in the low bits; then one
      // step on. (They go into a vector register from a general one: put through memory,
      // two halves written apart and read as one would wait for both stores.)
      auto four = [&]() -> uint64_t {
        alignas(16) uint32_t addresses[4], shifts[4];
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
        uint64_t packed = 0;
        for (int k = 0; k < 4; ++k) {
          uint32_t index = tiles[addresses[k]];
          if constexpr (!COLORS256) index = (index >> shifts[k]) & 15;
          packed |= uint64_t(colors[index]) << (16 * k);
        }
        vx = _mm_add_epi32(vx, stepX);
        vy = _mm_add_epi32(vy, stepY);
        return packed;
      };
      for (; x + 8 <= end; x += 8) {
        uint64_t low = four();
        uint64_t high = four();
        putPixelsVec<MODE, 8>(x, _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)), ink);
      }
      if (x + 4 <= end) {
        putPixelsVec<MODE, 4>(x, _mm_set_epi64x(0, static_cast<long long>(four())), ink);
        x += 4;
      }
      px += o.pa * (x - first);
      py += o.pc * (x - first);
    }
#endif
    for (; x < end; ++x, px += o.pa, py += o.pc)
      putPixel<MODE>(x, t.color<COLORS256>(static_cast<uint32_t>(px >> 8), static_cast<uint32_t>(py >> 8)),
                     ink);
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
    putPixel<MODE>(x, t.color<COLORS256>(tx, ty), ink);
  }
}

// One sprite's row r on the line, drawn by its kind (ObjDrawKind).
template <uint8_t MODE, bool COLORS256, uint8_t KIND> void drawObj(const HwObj& o, uint32_t r, int mosaicH) {
  if constexpr (MODE == OBJ_WINDOW) {
    // The OBJ window starts empty at the line's first sprite in window mode.
    if (!hwObjWindowDrawn) std::memset(hwObjWindow, 0, sizeof hwObjWindow);
    hwObjWindowDrawn = true;
  }
  const ObjTexels t{memRanges[6] + RENDER_OBJ_TILE_BASE, o.base, o.rowStride,
                    COLORS256 ? objPalette.colors256 : objPalette.colors16 + o.colors};
  if constexpr (KIND < DRAW_NORMAL_MOSAIC)
    drawNormalPlain<MODE, COLORS256, (KIND & 1) != 0, (KIND & 2) != 0>(o, t, r);
  else if constexpr (KIND == DRAW_NORMAL_MOSAIC)
    drawNormalMosaic<MODE, COLORS256>(o, t, r, mosaicH);
  else if constexpr (KIND == DRAW_AFFINE || KIND == DRAW_AFFINE_MOSAIC)
    drawAffine<MODE, COLORS256, KIND == DRAW_AFFINE_MOSAIC>(o, t, r, mosaicH);
}

// Indexed by drawIndex: (mode * 2 + colors256) * DRAW_KINDS + kind.
template <size_t I> constexpr ObjDraw objDrawAt() {
  return drawObj<static_cast<uint8_t>(I / DRAW_KINDS / 2), (I / DRAW_KINDS) % 2 != 0,
                 static_cast<uint8_t>(I % DRAW_KINDS)>;
}
template <size_t... I> constexpr std::array<ObjDraw, sizeof...(I)> makeObjDraws(std::index_sequence<I...>) {
  return {objDrawAt<I>()...};
}
constexpr std::array<ObjDraw, 3 * 2 * DRAW_KINDS> objDraws =
    makeObjDraws(std::make_index_sequence<3 * 2 * DRAW_KINDS>());
