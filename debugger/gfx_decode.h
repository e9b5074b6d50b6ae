// Pieces the tile, map and sprite viewers share: palettes as display colours and 8 x 8 tiles
// drawn from video RAM into 0xRRGGBB pictures. Everything here reads memory only, straight
// from the buffers, so a paint has no effect on the machine.
#pragma once
#include <cstdint>

constexpr uint32_t GFX_VRAM_BASE = 0x06000000;
constexpr uint32_t GFX_OBJ_VRAM_BASE = 0x06010000;
constexpr uint32_t GFX_PALETTE_BASE = 0x05000000;
constexpr uint32_t GFX_OAM_BASE = 0x07000000;

// The 256 colours of the background (obj false) or sprite (obj true) palette as 0xRRGGBB.
void gfxLoadPalette(bool obj, uint32_t* colors);

// Draws the 8 x 8 tile at address into pixels (row stride in pixels): 4-bit tiles take
// colours bank * 16 + index from palette, 8-bit tiles the index itself. hflip and vflip
// mirror it. A pixel of index 0 is left untouched when transparent0 is set.
void gfxDrawTile(uint32_t address, bool bpp8, int bank, const uint32_t* palette, bool hflip,
                 bool vflip, bool transparent0, uint32_t* pixels, int stride);
