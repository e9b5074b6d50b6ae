// The hardware profile's line renderer: windows, colour effects, affine and
// semi-transparent sprites, sprite mosaic and the OBJ window, on top of the classic layers.
#pragma once

// Composes visible line 0-159 into its frameBuffer row, as the handheld does.
void hwRenderLine(int line);
