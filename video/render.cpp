// The line compositor: backdrop, backgrounds of the display mode, sprites, priority merge.
#include "video/render.h"
#include "video/layers.h"

#include <algorithm>

uint8_t g_frameDirty;
uint16_t bgLine[4][SCREEN_WIDTH];
uint16_t objLineColor[SCREEN_WIDTH];
uint8_t objLinePrio[SCREEN_WIDTH];
uint16_t lineColor[SCREEN_WIDTH];
uint8_t linePrio[SCREEN_WIDTH];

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

// Takes an opaque entry where its priority is strictly better than what the line holds.
// The sprite layer carries a priority per pixel, a background one for the whole line.
template <bool PER_PIXEL_PRIO> void mergeLayer(const uint16_t* colors, const uint8_t* prios, uint8_t prio) {
  for (int x = 0; x < SCREEN_WIDTH; ++x) {
    uint16_t c = colors[x];
    uint8_t p = PER_PIXEL_PRIO ? prios[x] : prio;
    bool take = !(c & 0x8000) && p < linePrio[x];
    lineColor[x] = take ? c : lineColor[x];
    linePrio[x] = take ? p : linePrio[x];
  }
}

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
  // The backdrop is palette entry 0 as stored.
  std::fill_n(lineColor, SCREEN_WIDTH, renderLoad16(memRanges[5]));
  std::memset(linePrio, RENDER_PRIO_BACKDROP, sizeof linePrio);
  bool sprites = (dispcnt & 0x1000) != 0;
  if (sprites) renderSprites(line);

  int mode = dispcnt & 7;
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
  for (int n = 0; n < 4; ++n)
    if (enabled[n]) mergeLayer<false>(bgLine[n], nullptr, static_cast<uint8_t>(((bgControl(n) & 3) + 1) * 2));
  if (sprites) mergeLayer<true>(objLineColor, objLinePrio, 0);
  std::memcpy(frameBuffer + line * SCREEN_WIDTH, lineColor, sizeof lineColor);
}

void blankLine(int line) {
  fillRow(line, RENDER_WHITE);
}

void clearScreen() {
  if (frameBuffer) std::fill_n(frameBuffer, SCREEN_WIDTH * SCREEN_HEIGHT, RENDER_WHITE);
}
