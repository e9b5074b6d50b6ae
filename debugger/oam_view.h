// The sprite viewer's logic: the 128 entries of sprite attribute memory decoded, each sprite
// drawn alone, and where it lies on the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int OAMVIEW_SPRITE_COUNT = 128;
constexpr int OAMVIEW_MAX_SIZE = 64;

struct OamViewSprite {
  int index = 0;
  uint16_t attr0 = 0, attr1 = 0, attr2 = 0;
  int x = 0, y = 0;          // x as a signed 9-bit value; y 0..255
  int shape = 0, sizeCode = 0;
  bool validShape = true;    // shape 3 is not a shape
  int width = 8, height = 8; // pixels, before double size
  int tile = 0, palette = 0, priority = 0;
  bool hflip = false, vflip = false;
  int mode = 0;              // 0 normal, 1 semi-transparent, 2 window, 3 prohibited
  bool affine = false, doubleSize = false, hidden = false, mosaic = false, bpp8 = false;
  int affineIndex = 0;
  int16_t pa = 0, pb = 0, pc = 0, pd = 0; // the affine group's parameters (8.8)
};
// Decodes entry index (0-127) as memory holds it now.
OamViewSprite oamViewDecode(int index);
// The attributes as lines: "Position 120,64", "Size 32x16 (wide)", ...
std::vector<std::string> oamViewLines(const OamViewSprite& s);

// Draws the sprite alone and unrotated, width x height pixels (flips applied), as 0xRRGGBB;
// transparent pixels keep what pixels held. oneDimensional: DISPCNT's sprite tile mapping.
void oamViewRender(const OamViewSprite& s, bool oneDimensional, uint32_t* pixels, int stride);

struct OamViewRect {
  int x, y, width, height;
};
// The box the sprite covers on the 240 x 160 screen (may reach outside it): y wraps at 256,
// double-size affine sprites cover twice their size.
OamViewRect oamViewScreenRect(const OamViewSprite& s);
