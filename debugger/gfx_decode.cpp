// Tiles and palettes for the graphics viewers.
#include "debugger/gfx_decode.h"
#include "core/memsystem.h"
#include "debugger/palette_view.h"

void gfxLoadPalette(bool obj, uint32_t* colors) {
  // The sprite palette sits 0x200 bytes (256 halfword entries) after the background palette, so
  // obj shifts the base by exactly one palette; colors must hold 256 entries.
  const uint32_t base = GFX_PALETTE_BASE + (obj ? 0x200u : 0u);
  for (uint32_t i = 0; i < 256; ++i) colors[i] = paletteColorRgb(memRead16(base + 2 * i));
}

void gfxDrawTile(uint32_t address, bool bpp8, int bank, const uint32_t* palette, bool hflip,
                 bool vflip, bool transparent0, uint32_t* pixels, int stride) {
  const uint32_t bytesPerRow = bpp8 ? 8 : 4;
  // Only the low four bits of bank count, so a 4-bit tile with bank 5 and index 3 takes
  // palette[83]; 8-bit tiles ignore bank and use the raw index.
  const uint32_t colorBase = bpp8 ? 0 : static_cast<uint32_t>(bank & 15) * 16;
  for (int y = 0; y < 8; ++y) {
    const int sy = vflip ? 7 - y : y;
    uint8_t row[8];
    const uint32_t rowAddress = address + static_cast<uint32_t>(sy) * bytesPerRow;
    if (bpp8) {
      for (int x = 0; x < 8; ++x) row[x] = memRead8(rowAddress + x);
    } else {
      for (int x = 0; x < 4; ++x) {
        const uint8_t b = memRead8(rowAddress + x);
        // In a 4-bit row the low nibble of each byte is the left pixel of the pair.
        row[2 * x] = b & 15;
        row[2 * x + 1] = b >> 4;
      }
    }
    uint32_t* out = pixels + y * stride;
    for (int x = 0; x < 8; ++x) {
      const uint8_t index = row[hflip ? 7 - x : x];
      // Skipped pixels keep whatever the caller put in pixels, such as a backdrop fill.
      if (index == 0 && transparent0) continue;
      out[x] = palette[(colorBase + index) & 255];
    }
  }
}
