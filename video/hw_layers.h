// What the hardware renderer's sprite layer hands to its compositor, and the layer keys the
// compositor sorts by.
#pragma once
#include <cstdint>

#include "video/framebuffer.h"

// A pixel of a layer as the compositor sees it: bits 24-31 the order (smaller is in front:
// priority * 8 + slot, slot 0 for sprites, 1-4 for backgrounds 0-3, 5 for the backdrop),
// bit 15 set for a semi-transparent sprite pixel, bits 0-14 the colour. HW_KEY_NONE is
// "nothing here"; it sorts behind everything, the backdrop included. Bit 31 is clear in
// every key, so that signed compares order keys as well.
constexpr uint32_t HW_KEY_NONE = 0x7FFFFFFFu;
constexpr uint32_t HW_KEY_SEMI = 0x8000u;
constexpr uint32_t HW_SLOT_BACKDROP = 5;
constexpr uint32_t hwKeyOrder(uint32_t priority, uint32_t slot) {
  return (priority * 8 + slot) << 24;
}

// The sprite layer of the line, as two halfwords per column, so that the compositor takes
// eight columns with one load each: the front sprite pixel's order (the upper half of its
// key, HW_OBJ_NONE where there is no sprite pixel) and its colour (bit 15 set when
// semi-transparent; meaningless where there is none). hwObjWindow: 1 where a sprite in
// window mode has an opaque pixel (made only when hwObjWindowDrawn is set: else no column
// of the line is in the OBJ window).
constexpr uint16_t HW_OBJ_NONE = 0x7F00;
extern uint16_t hwObjOrders[SCREEN_WIDTH];
extern uint16_t hwObjColors[SCREEN_WIDTH];
extern uint8_t hwObjWindow[SCREEN_WIDTH];
extern bool hwObjWindowDrawn;
// Set when a semi-transparent sprite was drawn on the line (it may blend).
extern bool hwObjSemi;

// Draws the sprites of a line into hwObjOrders, hwObjColors and hwObjWindow; dispcnt as
// the line sees it. Returns whether a sprite was drawn on the line; when none was, the
// arrays are left as they were (the line has no sprite pixel and no OBJ window).
bool hwRenderSprites(int line, uint16_t dispcnt);
