// Host services the emulator needs. Declared once here; the desktop program links the Qt
// implementation, the runner and the tests link the headless one (platform/headless.cpp).
#pragma once
#include <cstdint>

// Milliseconds since some fixed point; wraps like a 32-bit tick counter.
uint32_t platTickCount();
// Gives the processor away for about one millisecond.
void platSleep1ms();
// Sets the main window's title.
void platSetTitle(const char* title);
// Shows a blocking message box with an OK button; returns when the user has closed it.
void platMessageBox(const char* caption, const char* text);
// Whether the host key with the given Windows virtual-key code is held down.
// Codes follow the Windows numbering: 0x41-0x5A letters, 0x25-0x28 arrows and so on.
bool platKeyDown(uint32_t virtualKey);

// The debugger windows that can ask for a repaint.
// PLAT_WINDOW_GRAPHICS stands for the tile, map, sprite and I/O viewers together.
enum PlatWindow : int {
  PLAT_WINDOW_DISASM = 0,
  PLAT_WINDOW_MEMORY = 1,
  PLAT_WINDOW_PALETTE = 2,
  PLAT_WINDOW_GRAPHICS = 3,
};
// Asks for a repaint of an open debugger window; nothing happens when it is closed.
void platRequestRepaint(PlatWindow window);
