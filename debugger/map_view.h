// The map viewer's logic: one background as the machine holds it (a text map of 256 x 256 to
// 512 x 512 pixels, an affine map of 128 to 1024, or the bitmap of modes 3-5), the 240 x 160
// rectangle the screen shows at the scroll position, the control values, and what a map cell
// holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int MAPVIEW_MAX_SIZE = 1024;

enum MapViewKind : int { MAPVIEW_NONE, MAPVIEW_TEXT, MAPVIEW_AFFINE, MAPVIEW_BITMAP };

struct MapViewBg {
  int bg = 0;
  MapViewKind kind = MAPVIEW_NONE; // what the display mode makes of this background
  bool enabled = false;            // its DISPCNT bit
  int mode = 0;                    // DISPCNT bits 0-2
  uint16_t control = 0;            // BGxCNT
  int priority = 0;
  uint32_t charBase = 0, screenBase = 0;
  bool bpp8 = false, mosaic = false, wrap = false;
  int width = 0, height = 0; // pixels
  int scrollX = 0, scrollY = 0; // top-left of the screen on the map (affine: reference point)
};
// Decodes background bg (0-3) from DISPCNT, BGxCNT and its scroll or reference registers.
MapViewBg mapViewDescribe(int bg);
// The control values as lines: "Mode 0  BG0 on", "Priority 1", "Char base 06004000", ...
std::vector<std::string> mapViewLines(const MapViewBg& m);

// Draws the whole background, m.width x m.height pixels, as 0xRRGGBB (stride in pixels).
// Colour 0 shows the backdrop. Nothing is drawn for MAPVIEW_NONE.
void mapViewRender(const MapViewBg& m, uint32_t* pixels, int stride);

struct MapViewCell {
  bool valid = false;
  int column = 0, row = 0;   // in 8 x 8 cells (bitmap: in pixels)
  uint32_t address = 0;      // the map entry (bitmap: the pixel)
  int tile = 0, palette = 0; // text maps: palette bank; affine: palette 0
  bool hflip = false, vflip = false;
  uint16_t value = 0;        // the entry (bitmap: the pixel's value)
};
// The cell under map pixel (x, y).
MapViewCell mapViewCellAt(const MapViewBg& m, int x, int y);
// "Cell 12,3  Entry 0600F8C4 = 5012  Tile 0x012  Palette 5  H-flip" and the like.
std::string mapViewCellText(const MapViewBg& m, const MapViewCell& cell);
// Address of text-map cell (column, row) for a map of the given size: 32 x 32 screen blocks
// of 2 KB, side by side for 512-pixel widths, one above the other for 512-pixel heights.
uint32_t mapViewTextEntry(uint32_t screenBase, int width, int column, int row);
