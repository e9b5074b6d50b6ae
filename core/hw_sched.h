// The hardware profile's scheduler: the handheld's display timing (1232-cycle lines,
// H-Blank from cycle 1006, 228 lines, 280,896 cycles a frame) and the events of the
// devices it adds (timer overflows, DMA starts), as one queue of events in cycles.
#pragma once
#include <cstdint>

// Takes the cycles of one pass, runs the events that fall due and sets g_cycleBudget.
void hwSchedAdvance(int32_t cycles);
// Display timing and the event queue at power-on.
void hwSchedReset();
