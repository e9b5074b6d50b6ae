// The tile viewer's logic.
#include "debugger/tile_view.h"
#include "debugger/gfx_decode.h"

#include <algorithm>
#include <cstdio>

const char* const tileViewBlockNames[TILEVIEW_BLOCK_COUNT] = {
    "BG block 0 (06000000)", "BG block 1 (06004000)", "BG block 2 (06008000)",
    "BG block 3 (0600C000)", "OBJ (06010000)"};

// Each field is clamped on its own: block 7 becomes 4 (sprites) and zoom 0 becomes 1. Render and
// hit test clamp first, so callers may pass raw settings.
TileViewSettings tileViewClamp(TileViewSettings s) {
  s.block = std::clamp(s.block, 0, TILEVIEW_BLOCK_COUNT - 1);
  s.bank = std::clamp(s.bank, 0, 15);
  s.zoom = std::clamp(s.zoom, 1, TILEVIEW_MAX_ZOOM);
  return s;
}

uint32_t tileViewBlockBase(int block) {
  // Background blocks lie 0x4000 bytes apart from GFX_VRAM_BASE, so block 2 starts 0x8000 above
  // it.
  return block >= TILEVIEW_OBJ_BLOCK ? GFX_OBJ_VRAM_BASE : GFX_VRAM_BASE + 0x4000u * static_cast<uint32_t>(block);
}

uint32_t tileViewBlockSize(int block) {
  return block >= TILEVIEW_OBJ_BLOCK ? 0x8000u : 0x4000u;
}

int tileViewTileCount(const TileViewSettings& s) {
  // A 4-bit tile is 8 x 8 half-bytes, which is 32 bytes, and an 8-bit tile is 64. So the sprite
  // block holds 0x8000 / 32 = 1024 tiles in 4-bit colour, which gives 32 rows and 256 pixels.
  return static_cast<int>(tileViewBlockSize(s.block) / (s.bpp8 ? 64u : 32u));
}

int tileViewHeight(const TileViewSettings& s) {
  return tileViewTileCount(s) / TILEVIEW_COLUMNS * 8;
}

void tileViewRender(const TileViewSettings& in, uint32_t* pixels, int stride) {
  const TileViewSettings s = tileViewClamp(in);
  uint32_t palette[256];
  gfxLoadPalette(s.objPalette, palette);
  const uint32_t base = tileViewBlockBase(s.block);
  const uint32_t tileBytes = s.bpp8 ? 64 : 32;
  const int count = tileViewTileCount(s);
  for (int i = 0; i < count; ++i) {
    // Tile i goes to row i / 32 and column i % 32, unzoomed: tile 33 starts at pixel (8, 8). The
    // stride counts pixels, not bytes.
    uint32_t* at = pixels + (i / TILEVIEW_COLUMNS) * 8 * stride + (i % TILEVIEW_COLUMNS) * 8;
    gfxDrawTile(base + static_cast<uint32_t>(i) * tileBytes, s.bpp8, s.bank, palette, false, false,
                false, at, stride);
  }
}

TileViewHit tileViewHitTest(const TileViewSettings& in, int x, int y) {
  const TileViewSettings s = tileViewClamp(in);
  TileViewHit hit;
  if (x < 0 || y < 0) return hit;
  // The point is in zoomed pixels, so a tile spans 8 * zoom: at zoom 2, x = 40 is column 2.
  const int column = x / (8 * s.zoom), row = y / (8 * s.zoom);
  if (column >= TILEVIEW_COLUMNS) return hit;
  const int index = row * TILEVIEW_COLUMNS + column;
  // A 4-bit background block has 512 tiles, which is 16 rows, so y of 128 or more at zoom 1 gives
  // an invalid hit.
  if (index >= tileViewTileCount(s)) return hit;
  hit.valid = true;
  hit.index = index;
  hit.block = s.block;
  hit.address = tileViewBlockBase(s.block) + static_cast<uint32_t>(index) * (s.bpp8 ? 64u : 32u);
  // Sprite attributes count sprite tiles in 32-byte units whatever the colour depth.
  hit.tileNumber = s.block == TILEVIEW_OBJ_BLOCK && s.bpp8 ? index * 2 : index;
  return hit;
}

std::string tileViewHitText(const TileViewHit& hit) {
  if (!hit.valid) return {};
  char text[64];
  if (hit.block == TILEVIEW_OBJ_BLOCK)
    std::snprintf(text, sizeof text, "Tile 0x%03X  Address %08X  OBJ", hit.tileNumber, hit.address);
  else
    std::snprintf(text, sizeof text, "Tile 0x%03X  Address %08X  Block %d", hit.tileNumber, hit.address,
                  hit.block);
  return text;
}
