// The hardware profile's line compositor: the backgrounds of the display mode (the classic
// layer renderers, with the handheld's internal reference points for the affine ones and
// mode 4 masked to 15 bits), the sprite layer, then one pass over the line that finds the
// two front layers of each pixel inside its window and applies the colour effect.
#include "video/hw_render.h"
#include "video/hw_layers.h"
#include "video/layers.h"
#include "video/render.h"

#include <algorithm>

uint32_t g_hwLayerMask = HW_LAYER_ALL;

namespace {
constexpr uint16_t HW_WHITE = 0x7FFF;
constexpr uint32_t IO_WIN0H = 0x040, IO_WIN1H = 0x042, IO_WIN0V = 0x044, IO_WIN1V = 0x046;
constexpr uint32_t IO_WININ = 0x048, IO_WINOUT = 0x04A;
constexpr uint32_t IO_BLDCNT = 0x050, IO_BLDALPHA = 0x052, IO_BLDY = 0x054;
// Window control bits of one area: backgrounds 0-3, sprites, colour effects.
constexpr uint8_t WIN_ALL = 0x3F;
constexpr uint8_t WIN_OBJ = 0x10;
constexpr uint8_t WIN_EFFECTS = 0x20;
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

void fillWindowColumns(uint16_t h, uint8_t control) {
  int left = h >> 8, right = h & 255;
  auto fill = [control](int from, int to) {
    to = std::min(to, SCREEN_WIDTH);
    if (from < to) std::memset(hwWinLine + from, control, static_cast<size_t>(to - from));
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
  if ((on & 4) && sprites) {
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

struct HwEffect {
  uint32_t mode;                 // BLDCNT bits 6-7; 0 when effects are off
  uint8_t first, second;         // target masks
  uint32_t eva, evb, evy;        // coefficients, at most 16
};

inline uint16_t blendAlpha(uint32_t a, uint32_t b, const HwEffect& e) {
  uint32_t r = std::min<uint32_t>(31, ((a & 31) * e.eva + (b & 31) * e.evb) >> 4);
  uint32_t g = std::min<uint32_t>(31, (((a >> 5) & 31) * e.eva + ((b >> 5) & 31) * e.evb) >> 4);
  uint32_t bl = std::min<uint32_t>(31, (((a >> 10) & 31) * e.eva + ((b >> 10) & 31) * e.evb) >> 4);
  return static_cast<uint16_t>(r | g << 5 | bl << 10);
}
inline uint16_t brighten(uint32_t c, uint32_t evy) {
  uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  r += ((31 - r) * evy) >> 4;
  g += ((31 - g) * evy) >> 4;
  b += ((31 - b) * evy) >> 4;
  return static_cast<uint16_t>(r | g << 5 | b << 10);
}
inline uint16_t darken(uint32_t c, uint32_t evy) {
  uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  r -= (r * evy) >> 4;
  g -= (g * evy) >> 4;
  b -= (b * evy) >> 4;
  return static_cast<uint16_t>(r | g << 5 | b << 10);
}

// The colour of a pixel from its two front layers: a semi-transparent sprite in front of a
// second target blends whatever the effect mode; otherwise a first target in front takes
// the mode's effect (alpha blending only over a second target).
inline uint16_t applyEffect(uint32_t front, uint32_t behind, const HwEffect& e) {
  uint32_t frontBit = slotTargets[(front >> 24) & 7];
  bool secondBehind = (e.second & slotTargets[(behind >> 24) & 7]) != 0;
  uint32_t c = front & 0x7FFF;
  if ((front & HW_KEY_SEMI) && secondBehind) return blendAlpha(c, behind, e);
  if (!(e.first & frontBit)) return static_cast<uint16_t>(c);
  switch (e.mode) {
  case 1: return secondBehind ? blendAlpha(c, behind, e) : static_cast<uint16_t>(c);
  case 2: return brighten(c, e.evy);
  case 3: return darken(c, e.evy);
  default: return static_cast<uint16_t>(c);
  }
}

// ---- the compositor ---------------------------------------------------------------------------
struct HwBgSource {
  const uint16_t* pixels;
  uint32_t order; // hwKeyOrder of the background
  uint8_t winBit; // its bit in a window's control bits
};

// Keeps the two smallest keys seen in front and behind.
inline void insertKey(uint32_t k, uint32_t& front, uint32_t& behind) {
  uint32_t lo = std::min(front, k), hi = std::max(front, k);
  front = lo;
  behind = std::min(behind, hi);
}

// One pass over the line: per pixel the front two of the sprite and background layers that
// its window shows (the backdrop behind all), then the colour effect where the window
// allows it. WINDOWS false: no window is on, every area shows everything.
template <bool WINDOWS>
void composeLine(uint16_t* out, const HwBgSource* bgs, int bgCount, bool sprites, uint16_t backdrop,
                 const HwEffect& effect, bool anyEffect) {
  uint32_t backdropKey = hwKeyOrder(4, HW_SLOT_BACKDROP) | backdrop;
  for (int x = 0; x < SCREEN_WIDTH; ++x) {
    uint32_t win = WINDOWS ? hwWinLine[x] : WIN_ALL;
    uint32_t front = backdropKey, behind = backdropKey;
    if (sprites) insertKey((win & WIN_OBJ) ? hwObjKeys[x] : HW_KEY_NONE, front, behind);
    for (int i = 0; i < bgCount; ++i) {
      uint32_t c = bgs[i].pixels[x];
      bool shown = !(c & PIXEL_TRANSPARENT) && (win & bgs[i].winBit);
      insertKey(shown ? bgs[i].order | c : HW_KEY_NONE, front, behind);
    }
    out[x] = anyEffect && (win & WIN_EFFECTS) ? applyEffect(front, behind, effect)
                                               : static_cast<uint16_t>(front & 0x7FFF);
  }
}

HwEffect effectOf(uint16_t bldcnt) {
  HwEffect e{};
  if (!(g_hwLayerMask & HW_LAYER_EFFECTS)) return e;
  uint16_t alpha = ioGet16(IO_BLDALPHA);
  e.mode = (bldcnt >> 6) & 3;
  e.first = bldcnt & 0x3F;
  e.second = (bldcnt >> 8) & 0x3F;
  e.eva = std::min<uint32_t>(alpha & 31, 16);
  e.evb = std::min<uint32_t>((alpha >> 8) & 31, 16);
  e.evy = std::min<uint32_t>(ioGet16(IO_BLDY) & 31, 16);
  return e;
}

// Whether some sprite pixel of the line is semi-transparent.
bool anySemiSprite() {
  for (int x = 0; x < SCREEN_WIDTH; ++x)
    if (hwObjKeys[x] != HW_KEY_NONE && (hwObjKeys[x] & HW_KEY_SEMI)) return true;
  return false;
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
  bool objOn = (dispcnt & 0x1000) != 0;
  if (objOn) hwRenderSprites(line, dispcnt);
  bool sprites = objOn && (g_hwLayerMask & HW_LAYER_OBJ);

  int mode = dispcnt & 7;
  HwBgSource bgs[4];
  int bgCount = 0;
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
    bgs[bgCount++] = {out, hwKeyOrder(control & 3, static_cast<uint32_t>(n) + 1), static_cast<uint8_t>(1u << n)};
  }

  uint16_t bldcnt = ioGet16(IO_BLDCNT);
  HwEffect effect = effectOf(bldcnt);
  bool anyEffect = effect.mode != 0 || (sprites && (g_hwLayerMask & HW_LAYER_EFFECTS) && anySemiSprite());
  uint16_t backdrop = renderLoad16(memRanges[5]) & 0x7FFF;
  if (buildWindows(line, dispcnt, objOn))
    composeLine<true>(row, bgs, bgCount, sprites, backdrop, effect, anyEffect);
  else
    composeLine<false>(row, bgs, bgCount, sprites, backdrop, effect, anyEffect);
}
