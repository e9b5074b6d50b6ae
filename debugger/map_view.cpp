// The map viewer's logic.
#include "debugger/map_view.h"
#include "debugger/gfx_decode.h"
#include "core/memsystem.h"
#include "debugger/palette_view.h"

#include <cstdarg>

#include <cstdio>

namespace {
// Mode 0: all four text; mode 1: BG0 and BG1 text, BG2 affine, BG3 none; mode 2: BG2 and BG3
// affine; modes 3 to 5: only BG2, as a bitmap; modes 6 and 7: none.
MapViewKind kindOf(int mode, int bg) {
  switch (mode) {
  case 0: return MAPVIEW_TEXT;
  case 1: return bg < 2 ? MAPVIEW_TEXT : bg == 2 ? MAPVIEW_AFFINE : MAPVIEW_NONE;
  case 2: return bg >= 2 ? MAPVIEW_AFFINE : MAPVIEW_NONE;
  case 3:
  case 4:
  case 5: return bg == 2 ? MAPVIEW_BITMAP : MAPVIEW_NONE;
  default: return MAPVIEW_NONE;
  }
}

// A 28-bit signed reference point register, in whole pixels.
int referencePixels(uint32_t offset) {
  // Shifting left 4 then right 4 sign-extends bit 27, and the final shift drops the 8 fraction
  // bits: raw 0x0FFFFF00 is -256, so -1 pixel.
  uint32_t raw = ioGet32(offset) & 0x0FFFFFFF;
  int32_t value = static_cast<int32_t>(raw << 4) >> 4;
  return value >> 8;
}

// The format attribute lets the compiler check the arguments; output longer than 95 characters is
// cut.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}
} // namespace

uint32_t mapViewTextEntry(uint32_t screenBase, int width, int column, int row) {
  // Example: a 512-wide map at column 40, row 3 is in block 1, entry 0x800 + (3 * 32 + 8) * 2 =
  // 0x8D0 from screenBase; a 256-wide map puts row 40 in block 1, below block 0.
  const int block = (column >> 5) + (row >> 5) * (width > 256 ? 2 : 1);
  return screenBase + 0x800u * static_cast<uint32_t>(block) +
         static_cast<uint32_t>(((row & 31) * 32 + (column & 31)) * 2);
}

MapViewBg mapViewDescribe(int bg) {
  MapViewBg m;
  // bg is reduced to 0-3, so any int picks a real background.
  m.bg = bg & 3;
  const uint16_t dispcnt = ioGet16(0x000);
  m.mode = dispcnt & 7;
  m.enabled = (dispcnt >> (8 + m.bg)) & 1;
  m.kind = kindOf(m.mode, m.bg);
  m.control = ioGet16(0x008 + 2 * static_cast<uint32_t>(m.bg));
  m.priority = m.control & 3;
  // Char base counts in 16 KB steps and screen base in 2 KB steps: control 0x1F04 gives char base
  // 0x06004000 and screen base 0x0600F800.
  m.charBase = GFX_VRAM_BASE + ((m.control >> 2) & 3) * 0x4000u;
  m.screenBase = GFX_VRAM_BASE + ((m.control >> 8) & 31) * 0x800u;
  m.mosaic = (m.control >> 6) & 1;
  m.bpp8 = (m.control >> 7) & 1;
  const int size = (m.control >> 14) & 3;
  switch (m.kind) {
  case MAPVIEW_TEXT:
    // Size bit 0 doubles the width and bit 1 the height of a 256 x 256 map.
    m.width = size & 1 ? 512 : 256;
    m.height = size & 2 ? 512 : 256;
    // Text scroll registers keep 9 bits, so scroll values run 0-511.
    m.scrollX = ioGet16(0x010 + 4 * static_cast<uint32_t>(m.bg)) & 511;
    m.scrollY = ioGet16(0x012 + 4 * static_cast<uint32_t>(m.bg)) & 511;
    break;
  case MAPVIEW_AFFINE:
    // Sizes 0-3 give 128, 256, 512 and 1024, the last equal to MAPVIEW_MAX_SIZE.
    m.width = m.height = 128 << size;
    // Affine maps are 8-bit whatever BGxCNT bit 7 says.
    m.bpp8 = true;
    m.wrap = (m.control >> 13) & 1;
    // BG2's reference point is at 0x028 and 0x02C, BG3's at 0x038 and 0x03C.
    m.scrollX = referencePixels(m.bg == 2 ? 0x028 : 0x038);
    m.scrollY = referencePixels(m.bg == 2 ? 0x02C : 0x03C);
    break;
  case MAPVIEW_BITMAP:
    m.width = m.mode == 5 ? 160 : 240;
    m.height = m.mode == 5 ? 128 : 160;
    m.bpp8 = m.mode == 4;
    // Modes 4 and 5 show one of two frames.
    m.screenBase = GFX_VRAM_BASE + (m.mode != 3 && (dispcnt & 0x10) ? 0xA000u : 0u);
    // Bitmaps have no tile data, so charBase is cleared and not shown.
    m.charBase = 0;
    break;
  case MAPVIEW_NONE: break;
  }
  return m;
}

std::vector<std::string> mapViewLines(const MapViewBg& m) {
  // Indexed by MapViewKind, so the strings must stay in the enum's order.
  static const char* const kinds[] = {"not shown in this mode", "text", "affine", "bitmap"};
  std::vector<std::string> lines;
  lines.push_back(line("Mode %d  BG%d %s", m.mode, m.bg, m.enabled ? "on" : "off"));
  lines.push_back(line("Type %s", kinds[m.kind]));
  // A background the mode does not show gets only the mode and type lines.
  if (m.kind == MAPVIEW_NONE) return lines;
  lines.push_back(line("Control %04X", m.control));
  lines.push_back(line("Priority %d", m.priority));
  if (m.kind == MAPVIEW_BITMAP) {
    lines.push_back(line("Frame %08X", m.screenBase));
  } else {
    lines.push_back(line("Char base %08X", m.charBase));
    lines.push_back(line("Screen base %08X", m.screenBase));
  }
  lines.push_back(line("Colours %s", m.bpp8 ? (m.kind == MAPVIEW_BITMAP ? "256 (palette)" : "256x1") :
                                        m.kind == MAPVIEW_BITMAP ? "32768 (direct)" : "16x16"));
  lines.push_back(line("Size %dx%d", m.width, m.height));
  if (m.kind == MAPVIEW_AFFINE) lines.push_back(line("Wrap %s", m.wrap ? "on" : "off"));
  lines.push_back(line("Mosaic %s", m.mosaic ? "on" : "off"));
  lines.push_back(line("%s %d,%d", m.kind == MAPVIEW_AFFINE ? "Reference" : "Scroll", m.scrollX, m.scrollY));
  return lines;
}

void mapViewRender(const MapViewBg& m, uint32_t* pixels, int stride) {
  uint32_t palette[256];
  gfxLoadPalette(false, palette);
  // Every map pixel is filled with colour 0 first, so tile pixels of index 0, skipped by
  // gfxDrawTile with transparent0 set, show the backdrop; pixels needs height rows of stride, with
  // stride at least width.
  const uint32_t backdrop = palette[0];
  switch (m.kind) {
  case MAPVIEW_TEXT:
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) pixels[y * stride + x] = backdrop;
    for (int row = 0; row < m.height / 8; ++row)
      for (int column = 0; column < m.width / 8; ++column) {
        // A text entry holds tile number in bits 0-9, H-flip in bit 10, V-flip in bit 11 and
        // palette bank in bits 12-15.
        const uint16_t e = memRead16(mapViewTextEntry(m.screenBase, m.width, column, row));
        // A tile is 32 bytes at 4 bits per pixel and 64 bytes at 8.
        const uint32_t tile = m.charBase + (e & 0x3FFu) * (m.bpp8 ? 64u : 32u);
        gfxDrawTile(tile, m.bpp8, e >> 12, palette, (e >> 10) & 1, (e >> 11) & 1, true,
                    pixels + row * 8 * stride + column * 8, stride);
      }
    break;
  case MAPVIEW_AFFINE: {
    const int cells = m.width / 8;
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) pixels[y * stride + x] = backdrop;
    for (int row = 0; row < cells; ++row)
      for (int column = 0; column < cells; ++column) {
        // Affine maps use one byte per cell, row after row, width / 8 cells per row (32 for a
        // 256-pixel map).
        const uint8_t t = memRead8(m.screenBase + static_cast<uint32_t>(row * cells + column));
        gfxDrawTile(m.charBase + t * 64u, true, 0, palette, false, false, true,
                    pixels + row * 8 * stride + column * 8, stride);
      }
    break;
  }
  case MAPVIEW_BITMAP:
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) {
        const uint32_t i = static_cast<uint32_t>(y * m.width + x);
        // Mode 4 pixels are indices into the background palette; modes 3 and 5 hold direct 15-bit
        // colours converted with paletteColorRgb.
        pixels[y * stride + x] = m.bpp8 ? palette[memRead8(m.screenBase + i)]
                                        : paletteColorRgb(memRead16(m.screenBase + 2 * i));
      }
    break;
  case MAPVIEW_NONE: break;
  }
}

MapViewCell mapViewCellAt(const MapViewBg& m, int x, int y) {
  MapViewCell c;
  // Outside the map, or for a background the mode does not show, the default cell with valid false
  // is returned.
  if (m.kind == MAPVIEW_NONE || x < 0 || y < 0 || x >= m.width || y >= m.height) return c;
  c.valid = true;
  switch (m.kind) {
  case MAPVIEW_TEXT:
    c.column = x / 8;
    c.row = y / 8;
    c.address = mapViewTextEntry(m.screenBase, m.width, c.column, c.row);
    c.value = memRead16(c.address);
    c.tile = c.value & 0x3FF;
    c.hflip = (c.value >> 10) & 1;
    c.vflip = (c.value >> 11) & 1;
    // 8-bit text maps ignore the entry's bank bits, so palette stays 0.
    c.palette = m.bpp8 ? 0 : c.value >> 12;
    break;
  case MAPVIEW_AFFINE:
    c.column = x / 8;
    c.row = y / 8;
    c.address = m.screenBase + static_cast<uint32_t>(c.row * (m.width / 8) + c.column);
    c.value = memRead8(c.address);
    c.tile = c.value;
    break;
  case MAPVIEW_BITMAP:
    c.column = x;
    c.row = y;
    // A bitmap pixel takes 1 byte in mode 4 and 2 bytes in modes 3 and 5.
    c.address = m.screenBase + static_cast<uint32_t>(y * m.width + x) * (m.bpp8 ? 1u : 2u);
    c.value = m.bpp8 ? memRead8(c.address) : memRead16(c.address);
    break;
  case MAPVIEW_NONE: break;
  }
  return c;
}

std::string mapViewCellText(const MapViewBg& m, const MapViewCell& c) {
  // An invalid cell gives an empty string.
  if (!c.valid) return {};
  if (m.kind == MAPVIEW_BITMAP)
    return line("Pixel %d,%d  %08X = %0*X", c.column, c.row, c.address, m.bpp8 ? 2 : 4, c.value);
  if (m.kind == MAPVIEW_AFFINE)
    return line("Cell %d,%d  Entry %08X = %02X  Tile 0x%03X", c.column, c.row, c.address, c.value, c.tile);
  return line("Cell %d,%d  Entry %08X = %04X  Tile 0x%03X  Palette %d%s%s", c.column, c.row, c.address,
              c.value, c.tile, c.palette, c.hflip ? "  H-flip" : "", c.vflip ? "  V-flip" : "");
}
