// The 240x160 picture, rows top-down, in the handheld's 15-bit colour format.
#pragma once
#include <cstdint>

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 160;

// Points at the pixels of whatever owns the picture: the in-memory holder below for the
// runner and the tests, the active display back-end in the desktop program.
extern uint16_t* frameBuffer;

// The in-memory holder's pixels, used until a display back-end takes the picture over.
extern uint16_t g_frameBufferMemory[SCREEN_WIDTH * SCREEN_HEIGHT];
