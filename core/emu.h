// Run states, the pass contract of the two interpreters, the run-state machine that drives
// them in bounded slices, and the run commands.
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
  // The cartridge wrote the exit register (g_emuExitValue holds the value).
  EMU_EXIT = 11,
  // A watchpoint was hit (g_watchHit, core/watch.h, holds the access).
  EMU_WATCHPOINT = 12,
};

// Added to a cycle count by a store or a mode change to end the current pass after the
// current instruction; pushes the counter past any budget.
constexpr int32_t EMU_LEAVE_FLAG = 0x10000000;
constexpr int32_t EMU_CYCLE_MASK = 0x0FFFFFFF;

// A slice returns to the caller's loop once it has run this many cycles, so that the user
// interface stays responsive (about 6 ms of emulated time).
constexpr int32_t SLICE_CYCLES = 100000;
// Added to the slice total for every instruction of the two logging traces, so that a
// slice there runs about a thousand instructions instead of a hundred thousand.
constexpr int32_t TRACE_STEP_WEIGHT = 100;

extern EmuState g_emuState;
// Cycles used so far by the current interpreter pass.
extern int32_t g_cycles;
// Cycles the running slice had used when the current pass began (while running freely):
// a pass that runs events inside itself (the hardware profile's waiting loops) stops where
// the slice would have ended, so that slices end where they always do.
extern int32_t g_sliceUsed;
// 1 while the instruction at the PC may run although it carries a breakpoint.
extern uint32_t g_stepOverBreakpoint;
// Nonzero while a debugger needs breakpoints in Thumb code: the Thumb loop then stops
// before an instruction whose breakpoint byte is nonzero, as the ARM loop always does.
// 0 by default: the emulator's own breakpoints are examined in ARM code only.
extern uint32_t g_thumbBreakpointsEnabled;
// While set (and Thumb breakpoints are not enabled), called when the Thumb loop runs over
// an instruction that carries an emulator breakpoint (BP_USER), with its address; the
// instruction runs on. Null by default: the Thumb loop then pays nothing for it. A caller
// that wants to hear only once clears it in the call.
extern void (*g_thumbBreakpointPassed)(uint32_t address);
// The state that last came to rest: EMU_UNDEFINED, EMU_BREAKPOINT, EMU_STOP, EMU_EXIT or
// EMU_WATCHPOINT when a slice turned it into EMU_IDLE, EMU_RUN_CYCLES when a step ended.
// Lets a caller that looks only between slices tell why emulation stopped.
extern EmuState g_emuStopReason;
// Cycles still to run in EMU_RUN_CYCLES.
extern int32_t g_stepCycles;
// Instructions executed by all interpreter passes since program start; every pass adds the
// number it executed before it returns. Never reset: callers measure differences.
extern uint64_t g_instructionCount;

// One interpreter pass: whole instructions until the cycle count reaches the budget.
// Returns the cycles used, possibly with EMU_LEAVE_FLAG.
int32_t emuRunArm(int32_t budget);
int32_t emuRunThumb(int32_t budget);

// One pass of the interpreter the CPSR's T bit selects, without the scheduler; the result
// has EMU_LEAVE_FLAG removed. A budget of 1 runs exactly one instruction.
int32_t emuRunPass(int32_t budget);

// One slice of emulation according to g_emuState; bounded, so the caller's loop can serve
// its user interface between slices. Idle and stopped states sleep about 1 ms.
void emuRunSlice();

// Run commands. They only change the run state (and the step-over flag); the next slice
// carries them out. All but emuContinueRegCompareTrace end an open trace file.
void emuStart();
void emuStepInto(int32_t cycles);
void emuStop();
void emuTrace();
// Trace log of every instruction, "trace_log.txt" unless named otherwise.
void emuLogTrace(const char* fileName = nullptr);
// Register comparison against a recorded trace, "gbatrace.bin" unless named otherwise.
void emuRegCompareTrace(const char* fileName = nullptr);
void emuContinueRegCompareTrace();

// The machine's power-on state: memory and I/O reset (the BIOS image read again, the
// cartridge kept), white picture, processor reset values, EMU_IDLE, views refreshed.
void emuReset();
// Creates the memory system (clearing all breakpoints), then emuReset.
void emuPowerOn();
// Presents a pending frame, keeps the PC visible in the disassembler and repaints the
// open debugger windows.
void emuRefreshViews();

// Set by the disassembler window while it exists: scrolls its listing so that the
// instruction at r15 stays visible. Null when there is no such window (headless).
extern void (*g_disasmFollowPc)(uint32_t r15);

// "EMU_RUN" and so on; "EMU_UNKNOWN" for a value outside the enumeration.
const char* emuStateName(int32_t state);
