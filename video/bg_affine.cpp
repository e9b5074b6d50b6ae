// Rotation/scaling tiled backgrounds.
#include "video/layers.h"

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
