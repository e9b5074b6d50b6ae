// The hardware profile's sprite layer: normal and rotation/scaling sprites (double size
// included), horizontal and vertical flips, sprite mosaic, semi-transparent sprites and
// sprites in OBJ window mode, with the handheld's per-pixel priority and its limit on the
// sprite work of one line.
#include "video/hw_layers.h"
#include "video/hw_render.h"
#include "video/layers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HW_SPRITES_WIDE_BUILT 1
#include <immintrin.h>
#else
#define HW_SPRITES_WIDE_BUILT 0
#endif

uint16_t hwObjOrders[SCREEN_WIDTH];
uint16_t hwObjColors[SCREEN_WIDTH];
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
  uint16_t order;  // its pixels' order, hwKeyOrder(priority, 0) >> 16
  uint8_t mode;    // HwObjMode
  uint8_t bank;    // 16-colour palette bank
  bool affine;
  bool mosaic;
  bool colors256;
  bool hflip, vflip;
  uint16_t tile;   // attribute 2 bits 0-9
  int16_t pa, pb, pc, pd;
  int16_t cost;    // sprite unit cycles on a line it covers
  uint8_t draw;       // its entry in objDraws without mosaic
  uint8_t drawMosaic; // with sprite mosaic on (the same when the sprite takes no mosaic)
  bool hidden;        // its tiles are the bitmap modes' frame: it costs its cycles, draws nothing
  uint16_t colors;    // its first colour in the 16-colour table (its bank * 16)
  uint32_t base;      // byte offset of the picture's first tile in the sprite tile area
  uint32_t rowStride; // bytes from one tile row of the picture to the next
  double inversePa;   // 1 / |pa| and 1 / |pc| (0 when that is 0), for clipping a line's columns
  double inversePc;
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
// The decoded sprites whose box covers each screen line, one bit each in decoding (OAM)
// order, so that a line looks only at its own sprites.
uint64_t objLineSets[SCREEN_HEIGHT][2]; // bit i: decoded sprite i

int16_t oamParam(const uint8_t* oam, uint32_t group, uint32_t index) {
  return static_cast<int16_t>(renderLoad16(oam + group * 32 + index * 8 + 6));
}

// Where the picture's texels are: tile rows are w / 8 tiles apart in the one-dimensional
// mapping and 32 tiles (1024 bytes) apart in the two-dimensional one, in both colour
// depths. A 256-colour tile is two 32-byte tile units; in the two-dimensional mapping the
// tile number's bit 0 is ignored. Colours: its bank of the 16-colour table, or the
// 256-colour table.
void placeTexels(HwObj& o, bool oneDimensional) {
  if (o.colors256) {
    o.base = (oneDimensional ? o.tile : o.tile & ~1u) * 32u;
    o.rowStride = oneDimensional ? o.w / 8u * 64u : 1024u;
    o.colors = 0;
  } else {
    o.base = o.tile * 32u;
    o.rowStride = oneDimensional ? o.w / 8u * 32u : 1024u;
    o.colors = static_cast<uint16_t>(o.bank * 16);
  }
}

// How a sprite's row is drawn (objDraws holds one function per mode, colour depth and kind).
enum ObjDrawKind : uint8_t {
  DRAW_NORMAL = 0, // 1: flipped horizontally, 2: its picture wraps past the tile area's end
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
  uint32_t last =
      o.base + (o.h / 8u - 1) * o.rowStride + 7 * rowBytes + (o.w / 8u - 1) * tileBytes + rowBytes;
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
    o.order = static_cast<uint16_t>(hwKeyOrder((attr2 >> 10) & 3, 0) >> 16);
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
    o.inversePa = o.pa ? 1.0 / std::abs(o.pa) : 0.0;
    o.inversePc = o.pc ? 1.0 / std::abs(o.pc) : 0.0;
    o.cost = static_cast<int16_t>(affine ? 10 + 2 * boxW : w);
    o.hidden = bitmapMode && o.tile < OBJ_BITMAP_FIRST_TILE;
    placeTexels(o, oneDimensional);
    uint32_t kind = affine ? DRAW_AFFINE : DRAW_NORMAL + (o.hflip ? 1 : 0) + (pictureWraps(o) ? 2 : 0);
    o.draw = drawIndex(mode, o.colors256, kind);
    o.drawMosaic =
        o.mosaic ? drawIndex(mode, o.colors256, affine ? DRAW_AFFINE_MOSAIC : DRAW_NORMAL_MOSAIC) : o.draw;
  }
  std::memset(objLineSets, 0, sizeof objLineSets);
  for (int i = 0; i < objCount; ++i) {
    int from = std::max<int>(objs[i].top, 0), to = std::min<int>(objs[i].top + objs[i].boxH, SCREEN_HEIGHT);
    for (int line = from; line < to; ++line)
      objLineSets[line][i >> 6] |= uint64_t(1) << (i & 63);
  }
}

// The sprite colours by index (bit 15 set: transparent, for index 0 of a 16-colour bank
// and of the 256 colours), rebuilt only when the sprite half of palette RAM has changed;
// the vector path takes 16-colour pixels two at a time.
RenderPaletteCache objPalette(RENDER_OBJ_PALETTE);
RenderPalettePairs objPairs(objPalette);

// For the byte shuffles of the AVX2 drawing functions.
RenderPalettePlanes objPlanes(objPalette);

void updateObjColors() {
  objPalette.update();
  objPairs.sync();
  objPlanes.sync();
}

using ObjDraw = void (*)(const HwObj&, uint32_t, int);
} // namespace

// The drawing functions for every x86-64 processor.
namespace {
namespace narrow {
#include "video/hw_sprite_draw.h"
} // namespace narrow
} // namespace

// The same built for AVX2 (where the compiler can build single functions for it), chosen
// at run time.
#if HW_SPRITES_WIDE_BUILT
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace wide {
#define HW_SPRITE_DRAW_WIDE
#include "video/hw_sprite_draw.h"
#undef HW_SPRITE_DRAW_WIDE
} // namespace wide
} // namespace
#pragma GCC pop_options
#endif

namespace {
// The drawing functions this processor runs (see g_hwRenderWide).
const ObjDraw* objDraws() {
#if HW_SPRITES_WIDE_BUILT
  static const bool avx2 = hwAvx2Usable();
  if (avx2 && g_hwRenderWide) return wide::objDraws.data();
#endif
  return narrow::objDraws.data();
}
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
  const uint64_t* set = objLineSets[line];
  if (!(set[0] | set[1])) return false;
  // Sprite mosaic: MOSAIC bits 8-11 width - 1, bits 12-15 height - 1.
  uint16_t mosaic = ioGet16(IO_MOSAIC);
  int mosaicH = ((mosaic >> 8) & 15) + 1, mosaicV = ((mosaic >> 12) & 15) + 1;
  int mosaicLine = line - line % mosaicV;
  bool mosaicOn = mosaicH > 1;
  int32_t cycles = (dispcnt & 0x20) ? OBJ_LINE_CYCLES_HBLANK_FREE : OBJ_LINE_CYCLES;
  bool drawn = false, semi = false;
  const ObjDraw* draws = objDraws();
  for (int half = 0; half < 2; ++half) {
    for (uint64_t bits = set[half]; bits; bits &= bits - 1) {
      const HwObj& o = objs[half * 64 + __builtin_ctzll(bits)];
      cycles -= o.cost;
      if (cycles < 0) {
        hwObjSemi = semi;
        return drawn;
      }
      uint32_t r = static_cast<uint32_t>((o.mosaic ? mosaicLine : line) - o.top);
      if (r >= o.boxH || o.hidden) continue;
      if (!drawn) {
        // The layer starts empty at the line's first sprite drawn.
        narrow::clearOrders();
        updateObjColors();
        drawn = true;
      }
      semi |= o.mode == OBJ_SEMI;
      draws[mosaicOn ? o.drawMosaic : o.draw](o, r, mosaicH);
    }
  }
  hwObjSemi = semi;
  return drawn;
}
