// The sprite viewer's logic.
#include "debugger/oam_view.h"
#include "debugger/gfx_decode.h"
#include "core/memsystem.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Widths and heights by shape (square, wide, tall) and size code.
constexpr int spriteSizes[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

// Formats up to three ints into an 80-byte buffer, cut there by snprintf; callers whose format has
// fewer conversions leave the rest at 0, and the extra arguments are ignored.
std::string text(const char* format, int a, int b = 0, int c = 0) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// Writes an 8.8 fixed-point value as sign, whole part and a three-digit fraction of abs(v): 384
// (0x180) gives "1.500", -64 gives 64 * 1000 / 256 = 250 and so "-0.250". The int16_t is promoted
// to int first, so abs(-32768) does not overflow.
std::string fixed(int16_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%s%d.%03d", v < 0 ? "-" : "", std::abs(v) >> 8,
                (std::abs(v) & 255) * 1000 / 256);
  return buffer;
}
} // namespace

// The index is masked to 0-127, so any int names an entry. Each entry is 8 bytes, and only its
// first three halfwords are read here.
OamViewSprite oamViewDecode(int index) {
  OamViewSprite s;
  s.index = index & 127;
  const uint32_t at = GFX_OAM_BASE + 8u * static_cast<uint32_t>(s.index);
  s.attr0 = memRead16(at);
  s.attr1 = memRead16(at + 2);
  s.attr2 = memRead16(at + 4);
  s.y = s.attr0 & 255;
  s.affine = (s.attr0 >> 8) & 1;
  // Bit 9 means double size for an affine sprite and hidden for any other.
  s.doubleSize = s.affine && ((s.attr0 >> 9) & 1);
  s.hidden = !s.affine && ((s.attr0 >> 9) & 1);
  s.mode = (s.attr0 >> 10) & 3;
  s.mosaic = (s.attr0 >> 12) & 1;
  s.bpp8 = (s.attr0 >> 13) & 1;
  s.shape = s.attr0 >> 14;
  // Moves the 9-bit field's top bit to bit 15 and shifts back arithmetically to sign-extend it: a
  // field of 0x1FF gives -1, 0x0F0 gives 240.
  s.x = static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(s.attr1 << 7)) >> 7);
  s.sizeCode = s.attr1 >> 14;
  if (s.affine) {
    s.affineIndex = (s.attr1 >> 9) & 31;
    // A group is 32 bytes, and its four parameters sit at offsets 6, 14, 22 and 30, the fourth
    // halfword of four entries in a row: group 1 reads entries 4 to 7.
    const uint32_t group = GFX_OAM_BASE + 32u * static_cast<uint32_t>(s.affineIndex);
    s.pa = static_cast<int16_t>(memRead16(group + 6));
    s.pb = static_cast<int16_t>(memRead16(group + 14));
    s.pc = static_cast<int16_t>(memRead16(group + 22));
    s.pd = static_cast<int16_t>(memRead16(group + 30));
  } else {
    s.hflip = (s.attr1 >> 12) & 1;
    s.vflip = (s.attr1 >> 13) & 1;
  }
  s.validShape = s.shape != 3;
  // Shape 3 borrows the square sizes so the table index stays in range. sizeCode is two bits, so
  // it is always 0-3.
  const int shape = s.validShape ? s.shape : 0;
  s.width = spriteSizes[shape][s.sizeCode][0];
  s.height = spriteSizes[shape][s.sizeCode][1];
  s.tile = s.attr2 & 0x3FF;
  s.priority = (s.attr2 >> 10) & 3;
  s.palette = s.attr2 >> 12;
  return s;
}

std::vector<std::string> oamViewLines(const OamViewSprite& s) {
  static const char* const shapes[] = {"square", "wide", "tall", "invalid shape"};
  static const char* const modes[] = {"normal", "semi-transparent", "window", "prohibited"};
  std::vector<std::string> lines;
  lines.push_back(text("Sprite %d", s.index));
  // text takes three ints at most, so the three attributes are formatted in two calls.
  lines.push_back(text("Attributes %04X %04X", s.attr0, s.attr1) + text(" %04X", s.attr2));
  lines.push_back(text("Position %d,%d", s.x, s.y));
  lines.push_back(text("Size %dx%d (", s.width, s.height) + shapes[s.shape] + ")");
  lines.push_back(text("Tile 0x%03X", s.tile));
  lines.push_back(s.bpp8 ? std::string("Colours 256x1") : text("Palette %d", s.palette));
  lines.push_back(text("Priority %d", s.priority));
  lines.push_back(std::string("Mode ") + modes[s.mode]);
  if (s.affine) {
    lines.push_back(text("Affine group %d", s.affineIndex) + (s.doubleSize ? ", double size" : ""));
    lines.push_back("PA " + fixed(s.pa) + "  PB " + fixed(s.pb));
    lines.push_back("PC " + fixed(s.pc) + "  PD " + fixed(s.pd));
  } else {
    lines.push_back(std::string("Flips ") + (s.hflip ? "H" : "-") + (s.vflip ? "V" : "-"));
    if (s.hidden) lines.push_back("Hidden");
  }
  if (s.mosaic) lines.push_back("Mosaic");
  return lines;
}

// Tile numbers count 32-byte units, so an 8-bit tile, at 64 bytes, takes two. For a 32x16 4-bit
// sprite at tile 4, the tile at row 1, column 2 is 4 + (1 * 4 + 2) = 10 with one-dimensional
// mapping, and 4 + 32 + 2 = 38 in the 32-tile-wide two-dimensional layout.
void oamViewRender(const OamViewSprite& s, bool oneDimensional, uint32_t* pixels, int stride) {
  uint32_t palette[256];
  gfxLoadPalette(true, palette);
  const int columns = s.width / 8, rows = s.height / 8;
  const int step = s.bpp8 ? 2 : 1; // tiles of 32 bytes per 8 x 8 tile
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const int number = oneDimensional ? s.tile + (row * columns + column) * step
                                        : s.tile + row * 32 + column * step;
      // Masking to 0x3FF keeps the number inside the 1024 tile slots, wrapping past the last.
      const uint32_t address = GFX_OBJ_VRAM_BASE + static_cast<uint32_t>(number & 0x3FF) * 32u;
      // A flipped sprite takes its tiles from the other side too.
      const int outColumn = s.hflip ? columns - 1 - column : column;
      // The tile goes to the mirrored cell while gfxDrawTile flips its pixels, so the whole sprite
      // is mirrored.
      const int outRow = s.vflip ? rows - 1 - row : row;
      gfxDrawTile(address, s.bpp8, s.palette, palette, s.hflip, s.vflip, true,
                  pixels + outRow * 8 * stride + outColumn * 8, stride);
    }
}

// For y 200 and a height of 64, 264 exceeds 256, so the box starts at -56. x needs no wrap, being
// signed already.
OamViewRect oamViewScreenRect(const OamViewSprite& s) {
  const int scale = s.doubleSize ? 2 : 1;
  const int width = s.width * scale, height = s.height * scale;
  int y = s.y;
  // A sprite that reaches past line 255 shows its lower part from the top of the screen.
  if (y + height > 256) y -= 256;
  return {s.x, y, width, height};
}
