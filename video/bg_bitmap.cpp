// Bitmap modes 3, 4 and 5: background 2 drawn from a frame in video RAM through
// background 2's rotation/scaling parameters.
#include "video/layers.h"

namespace {
// Walks the line's computed entries; pixel(px, py) gives the colour of frame pixel
// (px, py) inside a width x height frame, everything outside is transparent.
template <uint32_t WIDTH, uint32_t HEIGHT, typename Pixel>
void bitmapLine(RenderAffineStart at, int h, uint16_t* out, Pixel pixel) {
  uint32_t x = at.x, y = at.y;
  uint32_t stepX = at.stepX * static_cast<uint32_t>(h), stepY = at.stepY * static_cast<uint32_t>(h);
  for (int i = 0; i < SCREEN_WIDTH; i += h, x += stepX, y += stepY) {
    if (x < WIDTH * 256 && y < HEIGHT * 256)
      out[i] = pixel(x >> 8, y >> 8);
    else
      out[i] = PIXEL_TRANSPARENT;
  }
}
} // namespace

void renderBitmapBg(int line, int mode, uint16_t dispcnt) {
  RenderMosaic mosaic = renderBgMosaic(ioGet16(IO_BG2CNT));
  renderBitmapBgAt(renderAffineLine(line - line % mosaic.v, 2), mode, dispcnt, false, bgLine[2]);
}

void renderBitmapBgAt(RenderAffineStart at, int mode, uint16_t dispcnt, bool maskMode4, uint16_t* out) {
  const uint8_t* vram = memRanges[6];
  RenderMosaic mosaic = renderBgMosaic(ioGet16(IO_BG2CNT));
  bool frame1 = (dispcnt & 0x10) != 0;
  switch (mode) {
  case 3:
    // The usual case, an unscaled and unrotated picture that starts within the first
    // column: the line shows one row of the frame as it is stored.
    if (mosaic.h == 1 && at.stepX == 0x100 && at.stepY == 0 && at.x < 0x100 && at.y < 160 * 256) {
      const uint8_t* row = vram + (at.y >> 8) * 240 * 2;
      for (int i = 0; i < SCREEN_WIDTH; ++i)
        out[i] = renderLoad16(row + i * 2) & 0x7FFF;
      break;
    }
    bitmapLine<240, 160>(at, mosaic.h, out, [vram](uint32_t px, uint32_t py) -> uint16_t {
      return renderLoad16(vram + (py * 240 + px) * 2) & 0x7FFF;
    });
    break;
  case 4: {
    // Mode 4 takes the palette entry as stored (an entry with bit 15 set is transparent),
    // or masked to its colour like every other layer when maskMode4 is set.
    const uint8_t* frame = vram + (frame1 ? RENDER_FRAME1_OFFSET : 0);
    const uint8_t* palette = memRanges[5];
    auto mode4 = [&](auto mask) {
      bitmapLine<240, 160>(at, mosaic.h, out, [frame, palette, mask](uint32_t px, uint32_t py) -> uint16_t {
        uint32_t index = frame[py * 240 + px];
        return index ? static_cast<uint16_t>(renderLoad16(palette + index * 2) & mask()) : PIXEL_TRANSPARENT;
      });
    };
    // The mask is a compile-time constant in each variant.
    if (maskMode4)
      mode4([] { return uint16_t(0x7FFF); });
    else
      mode4([] { return uint16_t(0xFFFF); });
    break;
  }
  case 5: {
    // 160 x 128 frames; the second starts 128 rows (0xA000 bytes) in.
    uint32_t firstRow = frame1 ? 128 : 0;
    bitmapLine<160, 128>(at, mosaic.h, out, [vram, firstRow](uint32_t px, uint32_t py) -> uint16_t {
      return renderLoad16(vram + ((py + firstRow) * 160 + px) * 2) & 0x7FFF;
    });
    break;
  }
  default: return;
  }
  renderMosaicCopy(out, mosaic.h);
}
