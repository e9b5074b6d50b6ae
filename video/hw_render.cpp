// The hardware profile's line compositor: the backgrounds of the display mode (the classic
// layer renderers, with the handheld's internal reference points for the affine ones and
// mode 4 masked to 15 bits), the sprite layer, then one pass over the line that finds the
// two front layers of each pixel inside its window and applies the colour effect: eight
// columns at a time with SSE2, pixel by pixel elsewhere.
#include "video/hw_render.h"
#include "video/hw_compose.h"
#include "video/hw_layers.h"
#include "video/layers.h"
#include "video/render.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

uint32_t g_hwLayerMask = HW_LAYER_ALL;
bool g_hwComposeScalar = false;
bool g_hwRenderWide = true;

bool hwAvx2Usable() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init(); // asked before main, perhaps before the runtime did
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

namespace {
constexpr uint16_t HW_WHITE = 0x7FFF;
constexpr uint32_t IO_WIN0H = 0x040, IO_WIN1H = 0x042, IO_WIN0V = 0x044, IO_WIN1V = 0x046;
constexpr uint32_t IO_WININ = 0x048, IO_WINOUT = 0x04A;
constexpr uint32_t IO_BLDCNT = 0x050, IO_BLDALPHA = 0x052, IO_BLDY = 0x054;
// Window control bits of one area: backgrounds 0-3, sprites, colour effects.
constexpr uint8_t WIN_ALL = 0x3F;
// The lines the display counts (VCOUNT 0-227): a window top past them never opens.
constexpr int HW_LINES_PER_FRAME = 228;

uint16_t hwBgLine[4][SCREEN_WIDTH];
uint8_t hwWinLine[SCREEN_WIDTH];

enum HwBgKind : uint8_t { HW_BG_OFF, HW_BG_TEXT, HW_BG_AFFINE, HW_BG_BITMAP };
// What each display mode draws on backgrounds 0-3; modes 6 and 7 draw no background.
constexpr HwBgKind hwModeLayouts[8][4] = {
    {HW_BG_TEXT, HW_BG_TEXT, HW_BG_TEXT, HW_BG_TEXT},   {HW_BG_TEXT, HW_BG_TEXT, HW_BG_AFFINE, HW_BG_OFF},
    {HW_BG_OFF, HW_BG_OFF, HW_BG_AFFINE, HW_BG_AFFINE}, {HW_BG_OFF, HW_BG_OFF, HW_BG_BITMAP, HW_BG_OFF},
    {HW_BG_OFF, HW_BG_OFF, HW_BG_BITMAP, HW_BG_OFF},    {HW_BG_OFF, HW_BG_OFF, HW_BG_BITMAP, HW_BG_OFF},
    {HW_BG_OFF, HW_BG_OFF, HW_BG_OFF, HW_BG_OFF},       {HW_BG_OFF, HW_BG_OFF, HW_BG_OFF, HW_BG_OFF},
};

// ---- affine reference points ---------------------------------------------------------------
// The handheld copies BGxX/BGxY into internal registers at the start of a frame and when a
// program writes them; after every line it adds PB and PD. A program that rewrites the
// reference point in H-Blank thus sets that line's start as it is, without PB x line.
struct HwReference {
  uint32_t x, y;          // internal reference point, 20.8 sign-extended
  uint32_t blockX, blockY; // the point at the first line of the current mosaic block
  uint32_t seenX, seenY;  // the register values last copied
};
HwReference hwRefs[2];
bool hwRefWritten[2][2];
int hwLastLine = -1;

uint32_t signExtend28(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(v << 4) >> 4);
}
uint32_t refBase(int i) {
  return i == 0 ? IO_BG2PA : IO_BG3PA;
}

// Brings both internal reference points to the start of line.
void advanceReferences(int line) {
  bool newFrame = line <= hwLastLine || hwLastLine < 0;
  for (int i = 0; i < 2; ++i) {
    HwReference& r = hwRefs[i];
    uint32_t base = refBase(i);
    uint32_t regX = ioGet32(base + 8), regY = ioGet32(base + 12);
    if (newFrame) {
      r.x = r.y = 0;
      hwRefWritten[i][0] = hwRefWritten[i][1] = true;
    } else {
      uint32_t lines = static_cast<uint32_t>(line - hwLastLine);
      r.x += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ioGet16(base + 2)))) * lines;
      r.y += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ioGet16(base + 6)))) * lines;
    }
    if (hwRefWritten[i][0] || regX != r.seenX) r.x = signExtend28(regX);
    if (hwRefWritten[i][1] || regY != r.seenY) r.y = signExtend28(regY);
    r.seenX = regX;
    r.seenY = regY;
    hwRefWritten[i][0] = hwRefWritten[i][1] = false;
    int mosaicV = renderBgMosaic(ioGet16(IO_BG2CNT + 2 * i)).v;
    if (newFrame || line % mosaicV == 0) {
      r.blockX = r.x;
      r.blockY = r.y;
    }
  }
  hwLastLine = line;
}

// The start of the line for background bg (2 or 3): the internal point of the mosaic
// block's first line (the line itself without vertical mosaic).
RenderAffineStart affineStart(int bg) {
  const HwReference& r = hwRefs[bg - 2];
  uint32_t base = refBase(bg - 2);
  auto param = [base](uint32_t offset) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ioGet16(base + offset))));
  };
  return {r.blockX, r.blockY, param(0), param(4)};
}

// ---- windows ----------------------------------------------------------------------------------
// A window edge pair from WINxH or WINxV: the area opens at the first coordinate and closes
// at the second. When the second is below the first the area wraps: it runs from the first
// to the end of the line (frame) and from 0 up to the second. Equal edges make no area.
bool windowLines(uint16_t v, int line) {
  int top = v >> 8, bottom = v & 255;
  if (top <= bottom) return line >= top && line < bottom;
  return line >= top || (line < bottom && top < HW_LINES_PER_FRAME);
}

// Sets n bytes at p to v with stores of 16, 8, 4 or 1 bytes, the last of a size covering
// the end: a string store's start-up costs more than these few columns, so GCC is kept
// from turning the loops into one.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void fillBytes(uint8_t* p, size_t n, uint8_t v) {
  uint64_t eight = v * 0x0101010101010101ull;
  if (n >= 16) {
#ifdef __SSE2__
    const __m128i sixteen = _mm_set1_epi64x(static_cast<long long>(eight));
    for (size_t i = 0; i + 16 <= n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), sixteen);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), sixteen);
    return;
#endif
  }
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8)
      std::memcpy(p + i, &eight, 8);
    std::memcpy(p + n - 8, &eight, 8);
  } else if (n >= 4) {
    uint32_t four = static_cast<uint32_t>(eight);
    std::memcpy(p, &four, 4);
    std::memcpy(p + n - 4, &four, 4);
  } else {
    for (size_t i = 0; i < n; ++i)
      p[i] = v;
  }
}

void fillWindowColumns(uint16_t h, uint8_t control) {
  int left = h >> 8, right = h & 255;
  auto fill = [control](int from, int to) {
    to = std::min(to, SCREEN_WIDTH);
    if (from < to) fillBytes(hwWinLine + from, static_cast<size_t>(to - from), control);
  };
  if (left <= right) {
    fill(left, right);
  } else {
    fill(left, SCREEN_WIDTH);
    fill(0, right);
  }
}

// Fills hwWinLine with the control bits of each column's area: outside, then the OBJ
// window, window 1 and window 0, each over the one before. Returns false when no window is
// on (every layer and effect everywhere).
bool buildWindows(int line, uint16_t dispcnt, bool sprites) {
  uint32_t on = (dispcnt >> 13) & 7 & (g_hwLayerMask >> 5);
  if (!on) return false;
  uint16_t winin = ioGet16(IO_WININ), winout = ioGet16(IO_WINOUT);
  std::memset(hwWinLine, winout & WIN_ALL, sizeof hwWinLine);
  if ((on & 4) && sprites && hwObjWindowDrawn) {
    uint8_t control = (winout >> 8) & WIN_ALL;
    for (int x = 0; x < SCREEN_WIDTH; ++x)
      hwWinLine[x] = hwObjWindow[x] ? control : hwWinLine[x];
  }
  if ((on & 2) && windowLines(ioGet16(IO_WIN1V), line)) fillWindowColumns(ioGet16(IO_WIN1H), (winin >> 8) & WIN_ALL);
  if ((on & 1) && windowLines(ioGet16(IO_WIN0V), line)) fillWindowColumns(ioGet16(IO_WIN0H), winin & WIN_ALL);
  return true;
}

// ---- colour effects -----------------------------------------------------------------------
// The BLDCNT bit of each compositor slot (sprites, backgrounds 0-3, backdrop); slots 6 and 7
// do not occur.
constexpr uint8_t slotTargets[8] = {0x10, 0x01, 0x02, 0x04, 0x08, 0x20, 0, 0};

enum HwEffectKind : uint8_t { FX_NONE, FX_ALPHA, FX_LIGHT };

// The colour effects of a line, as tables: the effect of every pair of front and behind
// slot (index front * 8 + behind) for an ordinary front pixel [0] and a semi-transparent
// sprite [1]; the brightness change of a 5-bit channel value. Rebuilt only when BLDCNT,
// BLDALPHA or BLDY change.
struct HwEffect {
  uint8_t kinds[2][64];
  uint8_t light[32];
  uint32_t eva, evb; // alpha coefficients, at most 16
};

// Alpha blending with the 5-bit clamp per channel, the three channels at once: red in
// bits 0-9, blue in 10-19 and green in 21-30 leave each sum room up to 31 * 16 * 2.
inline uint32_t spreadChannels(uint32_t c) {
  return (c & 0x7C1F) | (c & 0x03E0) << 16;
}
inline uint16_t blendAlpha(uint32_t a, uint32_t b, const HwEffect& e) {
  uint32_t sum = spreadChannels(a) * e.eva + spreadChannels(b) * e.evb;
  uint32_t r = std::min<uint32_t>(31, (sum >> 4) & 63);
  uint32_t bl = std::min<uint32_t>(31, (sum >> 14) & 63);
  uint32_t g = std::min<uint32_t>(31, (sum >> 25) & 63);
  return static_cast<uint16_t>(r | g << 5 | bl << 10);
}
inline uint16_t changeLight(uint32_t c, const HwEffect& e) {
  return static_cast<uint16_t>(e.light[c & 31] | e.light[(c >> 5) & 31] << 5 | e.light[(c >> 10) & 31] << 10);
}

// The colour of a pixel from its two front layers.
inline uint16_t applyEffect(uint32_t front, uint32_t behind, const HwEffect& e) {
  uint32_t c = front & 0x7FFF;
  switch (e.kinds[(front >> 15) & 1][((front >> 21) & 0x38) | ((behind >> 24) & 7)]) {
  case FX_ALPHA: return blendAlpha(c, behind & 0x7FFF, e);
  case FX_LIGHT: return changeLight(c, e);
  default: return static_cast<uint16_t>(c);
  }
}

// Fills the tables: a semi-transparent sprite in front of a second target blends whatever
// the effect mode; otherwise a first target in front takes the mode's effect (alpha
// blending only over a second target; brightness up or down whatever is behind).
void buildEffect(HwEffect& e, uint16_t bldcnt, uint16_t bldalpha, uint16_t bldy) {
  uint32_t mode = (bldcnt >> 6) & 3;
  for (uint32_t f = 0; f < 8; ++f)
    for (uint32_t b = 0; b < 8; ++b) {
      bool first = (bldcnt & slotTargets[f]) != 0;
      bool second = ((bldcnt >> 8) & slotTargets[b]) != 0;
      uint8_t kind = FX_NONE;
      if (first && mode == 1 && second) kind = FX_ALPHA;
      if (first && mode >= 2) kind = FX_LIGHT;
      e.kinds[0][f * 8 + b] = kind;
      e.kinds[1][f * 8 + b] = f == 0 && second ? uint8_t(FX_ALPHA) : kind;
    }
  uint32_t evy = std::min<uint32_t>(bldy & 31, 16);
  for (uint32_t v = 0; v < 32; ++v)
    e.light[v] = static_cast<uint8_t>(mode == 3 ? v - ((v * evy) >> 4) : v + (((31 - v) * evy) >> 4));
  e.eva = std::min<uint32_t>(bldalpha & 31, 16);
  e.evb = std::min<uint32_t>((bldalpha >> 8) & 31, 16);
}

// ---- the compositor ---------------------------------------------------------------------------
struct HwBgSource {
  const uint16_t* pixels;
  uint32_t order;      // hwKeyOrder of the background
  uint8_t winBit;      // its bit in a window's control bits
  bool behindMatters;  // in front, it blends with what is behind it (alpha, first target)
  bool effectInFront;  // in front, it takes the effect (a first target of an effect mode)
};

// Columns from..to-1 of the line, inside one window area: per pixel the front two of the
// sprite and background layers shown (the backdrop behind all), then the colour effect.
// The backgrounds come sorted front to back (their order is fixed for the line) and only
// those the area shows, so the first two opaque ones are the front two of them; the
// sprite pixel, whose priority changes from pixel to pixel, is then put in its place.
// EFFECTS: the area allows effects and some may apply; BGS: the number of backgrounds, so
// that the layer loop unrolls.
template <bool EFFECTS, int BGS>
void composeSpan(uint16_t* out, const HwBgSource* bgs, bool sprites, uint32_t backdropKey, bool backdropEffect,
                 const HwEffect& effects, int from, int to) {
  const uint16_t* pixels[4] = {};
  uint32_t orders[4] = {};
  bool behindMatters[4] = {}, effectInFront[4] = {};
  for (int i = 0; i < BGS; ++i) {
    pixels[i] = bgs[i].pixels;
    orders[i] = bgs[i].order;
    behindMatters[i] = bgs[i].behindMatters;
    effectInFront[i] = bgs[i].effectInFront;
  }
  for (int x = from; x < to; ++x) {
    // Nothing is behind the backdrop.
    uint32_t front = backdropKey, behind = HW_KEY_NONE;
    bool effect = backdropEffect;
    int i = 0;
    for (; i < BGS; ++i) {
      uint32_t c = pixels[i][x];
      if (!(c & PIXEL_TRANSPARENT)) {
        front = orders[i] | c;
        behind = backdropKey;
        effect = effectInFront[i];
        break;
      }
    }
    // The layer behind counts only where the front background blends with it; a sprite in
    // front has the front background behind it.
    if (!EFFECTS || i >= BGS || !behindMatters[i]) i = BGS;
    for (++i; i < BGS; ++i) {
      uint32_t c = pixels[i][x];
      if (!(c & PIXEL_TRANSPARENT)) {
        behind = orders[i] | c;
        break;
      }
    }
    if (sprites) {
      uint16_t order = hwObjOrders[x];
      uint32_t k = order == HW_OBJ_NONE ? HW_KEY_NONE : uint32_t(order) << 16 | hwObjColors[x];
      effect |= k < front; // a sprite in front: the tables decide
      behind = k < front ? front : std::min(behind, k);
      front = std::min(front, k);
    }
    out[x] = EFFECTS && effect ? applyEffect(front, behind, effects) : static_cast<uint16_t>(front & 0x7FFF);
  }
}

using HwComposer = void (*)(uint16_t*, const HwBgSource*, bool, uint32_t, bool, const HwEffect&, int, int);
template <bool EFFECTS> constexpr HwComposer composersByCount[5] = {
    composeSpan<EFFECTS, 0>, composeSpan<EFFECTS, 1>, composeSpan<EFFECTS, 2>, composeSpan<EFFECTS, 3>,
    composeSpan<EFFECTS, 4>};
// By effects possible, backgrounds shown.
constexpr const HwComposer* hwComposers[2] = {composersByCount<false>, composersByCount<true>};

// The line in one pass, run by run of columns in the same window area (the whole line when
// no window is on): each run takes the backgrounds its area shows.
void composeLine(uint16_t* out, const HwBgSource* bgs, int bgCount, bool windows, bool sprites, uint16_t backdrop,
                 const HwEffect& effect, bool anyEffect) {
  uint32_t backdropKey = hwKeyOrder(4, HW_SLOT_BACKDROP) | backdrop;
  uint16_t bldcnt = ioGet16(IO_BLDCNT);
  bool backdropEffect = (bldcnt & 0xC0) && (bldcnt & 0x20);
  if (!windows) {
    hwComposers[anyEffect][bgCount](out, bgs, sprites, backdropKey, backdropEffect, effect, 0, SCREEN_WIDTH);
    return;
  }
  for (int x = 0; x < SCREEN_WIDTH;) {
    uint8_t control = hwWinLine[x];
    int end = x + 1;
    while (end < SCREEN_WIDTH && hwWinLine[end] == control)
      ++end;
    HwBgSource shown[4];
    int count = 0;
    for (int i = 0; i < bgCount; ++i)
      if (control & bgs[i].winBit) shown[count++] = bgs[i];
    hwComposers[anyEffect && (control & WIN_EFFECTS)][count](out, shown, sprites && (control & WIN_OBJ), backdropKey,
                                                             backdropEffect, effect, x, end);
    x = end;
  }
}

#ifdef __SSE2__
// ---- the vector compositor (video/hw_compose.h) --------------------------------------------
// Eight columns at a time with SSE2.
struct Sse2 {
  using R = __m128i;
  static constexpr int LANES = 8;
  static R zero() { return _mm_setzero_si128(); }
  static R set1(int16_t v) { return _mm_set1_epi16(v); }
  static R load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(uint16_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static R widen(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static R andr(R a, R b) { return _mm_and_si128(a, b); }
  static R orr(R a, R b) { return _mm_or_si128(a, b); }
  static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
  static R cmpgt(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  static R cmpeq(R a, R b) { return _mm_cmpeq_epi16(a, b); }
  static R add(R a, R b) { return _mm_add_epi16(a, b); }
  static R sub(R a, R b) { return _mm_sub_epi16(a, b); }
  static R mullo(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R min(R a, R b) { return _mm_min_epi16(a, b); }
  static R srli(R a, int n) { return _mm_srli_epi16(a, n); }
  static R slli(R a, int n) { return _mm_slli_epi16(a, n); }
  static bool all(R m) { return _mm_movemask_epi8(m) == 0xFFFF; }
  static bool any(R m) { return _mm_movemask_epi8(m) != 0; }
};

// The target flags of each compositor slot in BLDCNT, made again when BLDCNT changes.
struct VectorFlags {
  uint32_t madeFor = ~0u;
  uint16_t bySlot[8] = {};

  const uint16_t* of(uint16_t bldcnt) {
    if (bldcnt != madeFor) {
      madeFor = bldcnt;
      for (uint32_t slot = 0; slot < 8; ++slot)
        bySlot[slot] = static_cast<uint16_t>(((bldcnt & slotTargets[slot]) ? VEC_FIRST : 0) |
                                             (((bldcnt >> 8) & slotTargets[slot]) ? VEC_SECOND : 0));
    }
    return bySlot;
  }
};
VectorFlags vectorFlags;
// Whether the processor runs the sixteen-column compositor.
const bool composeAvx2 = hwComposeAvx2Built && hwAvx2Usable();

void composeLineVector(uint16_t* out, const HwBgSource* bgs, int bgCount, bool windows, bool sprites,
                       uint16_t backdrop, uint16_t bldcnt, bool anyEffect) {
  const uint16_t* flags = vectorFlags.of(bldcnt);
  auto attr = [flags](uint32_t order) {
    return static_cast<uint16_t>((order >> 16) | flags[(order >> 24) & 7]);
  };
  HwVectorLine l; // the entries past bgCount are not read
  for (int i = 0; i < bgCount; ++i) {
    l.pixels[i] = bgs[i].pixels;
    l.attrs[i] = attr(bgs[i].order);
    l.winBits[i] = bgs[i].winBit;
  }
  l.backdrop = backdrop;
  l.backdropAttr = attr(hwKeyOrder(4, HW_SLOT_BACKDROP));
  l.objFlags = flags[0];
  uint32_t mode = (bldcnt >> 6) & 3;
  uint16_t bldalpha = ioGet16(IO_BLDALPHA);
  l.eva = static_cast<uint16_t>(std::min(bldalpha & 31, 16));
  l.evb = static_cast<uint16_t>(std::min((bldalpha >> 8) & 31, 16));
  l.evy = static_cast<uint16_t>(std::min(ioGet16(IO_BLDY) & 31, 16));
  l.alphaMode = mode == 1;
  l.lightMode = mode >= 2;
  l.darken = mode == 3;
  l.effects = anyEffect;
  l.windows = hwWinLine;
  l.objOrders = hwObjOrders;
  l.objColors = hwObjColors;
  int kind = windows ? VEC_WINDOWS : anyEffect ? VEC_EFFECTS : VEC_PLAIN;
  if (g_hwRenderWide && composeAvx2)
    hwComposeVectorAvx2(sprites, kind, bgCount, out, l);
  else
    hwVectorComposers<Sse2>[sprites][kind][bgCount](out, l);
}
#endif

// The effect tables of the registers as they are, rebuilt when they change.
const HwEffect& effectOf(uint16_t bldcnt) {
  static HwEffect effect;
  static uint32_t builtFor[2] = {~0u, ~0u};
  uint32_t key[2] = {uint32_t(bldcnt) | uint32_t(ioGet16(IO_BLDY)) << 16, ioGet16(IO_BLDALPHA)};
  if (key[0] != builtFor[0] || key[1] != builtFor[1]) {
    buildEffect(effect, bldcnt, static_cast<uint16_t>(key[1]), static_cast<uint16_t>(key[0] >> 16));
    builtFor[0] = key[0];
    builtFor[1] = key[1];
  }
  return effect;
}

void whiteRow(uint16_t* row) {
  std::fill_n(row, SCREEN_WIDTH, HW_WHITE);
}
} // namespace

void hwRenderReferenceWritten(uint32_t ioOffset) {
  ioOffset &= 0x3FF;
  if (ioOffset < IO_BG2X || ioOffset >= IO_BG3Y + 4) return;
  if (ioOffset >= IO_BG2Y + 4 && ioOffset < IO_BG3X) return; // BG3's scaling parameters
  int bg = ioOffset >= IO_BG3X ? 1 : 0;
  uint32_t rel = ioOffset - (bg ? IO_BG3X : IO_BG2X);
  hwRefWritten[bg][rel >= 4 ? 1 : 0] = true;
}

void hwRenderLine(int line) {
  g_frameDirty = 1;
  if (!frameBuffer || static_cast<unsigned>(line) >= SCREEN_HEIGHT) return;
  advanceReferences(line);
  uint16_t* row = frameBuffer + line * SCREEN_WIDTH;
  uint16_t dispcnt = ioGet16(IO_DISPCNT);
  if (dispcnt & 0x80) { // forced blank
    whiteRow(row);
    return;
  }
  // A line without sprites is composed without the sprite layer.
  bool objOn = (dispcnt & 0x1000) != 0 && hwRenderSprites(line, dispcnt);
  bool sprites = objOn && (g_hwLayerMask & HW_LAYER_OBJ);

  int mode = dispcnt & 7;
  const RenderPaletteLine palette(renderBgPalette);
  // The backgrounds shown, by number: what makes each one's source, field by field, and a
  // bit per shown one at its order (priority * 8 + slot), lowest in front.
  const uint16_t* pixelsOf[4];
  uint32_t orderOf[4];
  bool blendsOf[4], firstTargetOf[4];
  uint32_t shown = 0;
  for (int n = 0; n < 4; ++n) {
    HwBgKind kind = hwModeLayouts[mode][n];
    if (kind == HW_BG_OFF || !(dispcnt & (0x100 << n)) || !(g_hwLayerMask & (HW_LAYER_BG0 << n))) continue;
    uint16_t control = ioGet16(IO_BG0CNT + 2 * n);
    uint16_t* out = hwBgLine[n];
    switch (kind) {
    case HW_BG_TEXT:
      renderTextBg(line, control, out, ioGet16(IO_BG0HOFS + 4 * n), ioGet16(IO_BG0VOFS + 4 * n));
      break;
    case HW_BG_AFFINE: renderAffineBgAt(affineStart(n), control, out); break;
    default: renderBitmapBgAt(affineStart(2), mode, dispcnt, true, out); break;
    }
    uint16_t bld = ioGet16(IO_BLDCNT);
    bool firstTarget = (bld & 0xC0) && (bld & (1u << n));
    bool blends = firstTarget && (bld & 0xC0) == 0x40;
    pixelsOf[n] = out;
    orderOf[n] = hwKeyOrder(control & 3, static_cast<uint32_t>(n) + 1);
    blendsOf[n] = blends;
    firstTargetOf[n] = firstTarget;
    shown |= 1u << (orderOf[n] >> 24);
  }

  uint16_t bldcnt = ioGet16(IO_BLDCNT);
  bool anyEffect = (g_hwLayerMask & HW_LAYER_EFFECTS) && ((bldcnt & 0xC0) || (sprites && hwObjSemi));
  uint16_t backdrop = renderLoad16(memRanges[5]) & 0x7FFF;
  // Front to back: the compositor takes the first two backgrounds shown. (The sources are
  // put together here from their fields, not sorted as wholes: a structure just written
  // field by field and copied whole waits for each of its stores.)
  HwBgSource bgs[4];
  int bgCount = 0;
  for (uint32_t left = shown; left; left &= left - 1) {
    uint32_t n = (static_cast<uint32_t>(__builtin_ctz(left)) & 7) - 1;
    bgs[bgCount++] = {pixelsOf[n], orderOf[n], static_cast<uint8_t>(1u << n), blendsOf[n], firstTargetOf[n]};
  }
  bool windows = buildWindows(line, dispcnt, objOn);
#ifdef __SSE2__
  if (!g_hwComposeScalar) {
    composeLineVector(row, bgs, bgCount, windows, sprites, backdrop, bldcnt, anyEffect);
    return;
  }
#endif
  composeLine(row, bgs, bgCount, windows, sprites, backdrop, effectOf(bldcnt), anyEffect);
}
