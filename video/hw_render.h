// The hardware profile's line renderer: windows, colour effects, affine and
// semi-transparent sprites, sprite mosaic and the OBJ window, on top of the classic
// background layers.
#pragma once
#include <cstdint>

// Composes visible line 0-159 into its frameBuffer row, as the handheld does.
void hwRenderLine(int line);

// The layers a viewer wants to see (Options > Video Options > Visible Layers): a clear bit
// hides that layer or feature in the picture without touching the emulated registers.
enum HwLayer : uint32_t {
  HW_LAYER_BG0 = 0x001, // BG0-BG3: 0x001 << n
  HW_LAYER_OBJ = 0x010,
  HW_LAYER_WIN0 = 0x020,
  HW_LAYER_WIN1 = 0x040,
  HW_LAYER_OBJWIN = 0x080,
  HW_LAYER_EFFECTS = 0x100,
  HW_LAYER_ALL = 0x1FF,
};
extern uint32_t g_hwLayerMask;

// Composes lines with the portable per-pixel compositor instead of the vector one, where
// the build has both (the tests check that the two agree).
extern bool g_hwComposeScalar;
// Uses the AVX2 paths where the processor has AVX2: the compositor takes sixteen columns at
// a time, the sprite layer looks 16-colour pixels up with byte shuffles. false: the paths
// every x86-64 processor runs (SSE2, eight columns). The tests check both.
extern bool g_hwRenderWide;
// Whether the processor runs AVX2 code (asked from code built for every processor).
bool hwAvx2Usable();

// A program wrote a background reference point register (ioOffset 0x28-0x3F): the
// handheld reloads that internal reference point before the next line. The renderer also
// notices changed values on its own; this covers a rewrite of the same value.
void hwRenderReferenceWritten(uint32_t ioOffset);
