// The tile viewer's logic: the four character blocks of background video RAM and sprite video
// RAM as sheets of 8 x 8 tiles, 32 to a row, in 4-bit colour with a palette bank or in 8-bit
// colour with the whole palette.
#pragma once
#include <cstdint>
#include <string>

constexpr int TILEVIEW_BLOCK_COUNT = 5; // blocks 0-3: backgrounds; 4: sprites
constexpr int TILEVIEW_OBJ_BLOCK = 4;
constexpr int TILEVIEW_COLUMNS = 32;
constexpr int TILEVIEW_WIDTH = TILEVIEW_COLUMNS * 8; // sheet width in pixels
constexpr int TILEVIEW_MAX_HEIGHT = 256;             // the sprite block in 4-bit colour
constexpr int TILEVIEW_MAX_ZOOM = 4;

struct TileViewSettings {
  int block = 0;      // 0..4
  bool bpp8 = false;  // 8-bit tiles
  int bank = 0;       // palette bank of 4-bit tiles, 0..15
  bool objPalette = false; // the sprite palette instead of the background one
  int zoom = 1;       // 1..4
};
// Brings every field into its range.
TileViewSettings tileViewClamp(TileViewSettings s);

// Block names for the viewer's list: "BG block 0 (06000000)" .. "OBJ (06010000)".
extern const char* const tileViewBlockNames[TILEVIEW_BLOCK_COUNT];

uint32_t tileViewBlockBase(int block);
uint32_t tileViewBlockSize(int block);
int tileViewTileCount(const TileViewSettings& s);
// Sheet height in pixels (unzoomed).
int tileViewHeight(const TileViewSettings& s);

// Draws the sheet, TILEVIEW_WIDTH x tileViewHeight(s) pixels, as 0xRRGGBB (stride in pixels).
void tileViewRender(const TileViewSettings& s, uint32_t* pixels, int stride);

struct TileViewHit {
  bool valid = false;
  int index = 0;        // position in the sheet
  int tileNumber = 0;   // as maps (background blocks) or sprite attributes (sprite block) name it
  uint32_t address = 0; // first byte of the tile
  int block = 0;
};
// The tile under the zoomed sheet's pixel (x, y).
TileViewHit tileViewHitTest(const TileViewSettings& s, int x, int y);
// "Tile 0x012  Address 06004240  Block 1" or "Tile 0x024  Address 06010480  OBJ".
std::string tileViewHitText(const TileViewHit& hit);
