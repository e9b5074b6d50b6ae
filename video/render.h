// The line renderer: backgrounds, sprites and the line compositor.
#pragma once
#include <cstdint>

// Set by every renderLine; the view refresh presents the frame only when it is set.
extern uint8_t g_frameDirty;

// Composes visible line 0-159 into its frameBuffer row.
void renderLine(int line);
// Fills a frameBuffer row with white (video output off).
void blankLine(int line);
// Fills the whole frameBuffer with white.
void clearScreen();
