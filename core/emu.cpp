#include "core/emu.h"

EmuState g_emuState = EMU_IDLE;
int32_t g_cycles = 0;
uint32_t g_stepOverBreakpoint = 0;
