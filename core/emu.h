// Run states, the pass contract of the two interpreters and the globals they share.
#pragma once
#include <cstdint>

enum EmuState : int32_t {
  EMU_IDLE = 0,
  EMU_RUN = 1,
  EMU_RUN_CYCLES = 2,
  EMU_TRACE = 3,
  EMU_LOG_TRACE = 4,
  EMU_REGCMP_TRACE = 5,
  EMU_BAD_MODE = 6,
  EMU_HALTED = 7,
  EMU_UNDEFINED = 8,
  EMU_BREAKPOINT = 9,
  EMU_STOP = 10,
};

// Added to a cycle count by a store or a mode change to end the current pass after the
// current instruction; pushes the counter past any budget.
constexpr int32_t EMU_LEAVE_FLAG = 0x10000000;
constexpr int32_t EMU_CYCLE_MASK = 0x0FFFFFFF;

extern EmuState g_emuState;
// Cycles used so far by the current interpreter pass.
extern int32_t g_cycles;
// 1 while the instruction at the PC may run although it carries a breakpoint.
extern uint32_t g_stepOverBreakpoint;

// One interpreter pass: whole instructions until the cycle count reaches the budget.
// Returns the cycles used, possibly with EMU_LEAVE_FLAG.
int32_t emuRunArm(int32_t budget);
int32_t emuRunThumb(int32_t budget);
