// What the hardware renderer's sprite layer hands to its compositor, and the layer keys the
// compositor sorts by.
#pragma once
#include <cstdint>

#include "video/framebuffer.h"

// A pixel of a layer as the compositor sees it: bits 24-31 the order (smaller is in front:
// priority * 8 + slot, slot 0 for sprites, 1-4 for backgrounds 0-3, 5 for the backdrop),
// bits 16-22 a sprite's OAM number (0 for the other layers: of two sprite pixels of equal
// order the lower number is in front, so the smaller key wins), bit 15 set for a
// semi-transparent sprite pixel, bits 0-14 the colour. HW_KEY_NONE is "nothing here"; it
// sorts behind everything, the backdrop included. Bit 31 is clear in every key, so that
// signed compares (SSE2 has no other on 32 bits) order keys as well.
constexpr uint32_t HW_KEY_NONE = 0x7FFFFFFFu;
constexpr uint32_t HW_KEY_SEMI = 0x8000u;
constexpr uint32_t HW_KEY_OAM_SHIFT = 16;
constexpr uint32_t HW_SLOT_BACKDROP = 5;
constexpr uint32_t hwKeyOrder(uint32_t priority, uint32_t slot) {
  return (priority * 8 + slot) << 24;
}

// The sprite layer of the line: the front sprite pixel per column (HW_KEY_NONE where there
// is none), and 1 where a sprite in window mode has an opaque pixel (made only when
// hwObjWindowDrawn is set: else no column of the line is in the OBJ window).
extern uint32_t hwObjKeys[SCREEN_WIDTH];
extern uint8_t hwObjWindow[SCREEN_WIDTH];
extern bool hwObjWindowDrawn;
// Set when a semi-transparent sprite was drawn on the line (it may blend).
extern bool hwObjSemi;

// Draws the sprites of a line into hwObjKeys and hwObjWindow; dispcnt as the line sees it.
// Returns whether a sprite was drawn on the line; when none was, both arrays are left as
// they were (the line has no sprite pixel and no OBJ window).
bool hwRenderSprites(int line, uint16_t dispcnt);
