// The logic of the desktop's "Debug Output" window: the cartridge's debug messages as the
// window's lines ("INFO: text"), kept from the start of the program whether the window is
// open or not, the oldest dropped past a bound, emptied by its Clear button.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The window keeps this many lines; older ones are dropped.
constexpr size_t DEBUG_OUTPUT_MAX_LINES = 10000;

// Takes one message (the debug port's sink: level and text as sent).
void debugOutputAdd(int level, const char* text);
void debugOutputClear();
// Lines kept, oldest first.
size_t debugOutputLineCount();
const std::string& debugOutputLine(size_t index);
// Lines added since the start (or the last clear), dropped ones included: a window that has
// shown up to n of them shows the ones after it.
uint64_t debugOutputTotal();
