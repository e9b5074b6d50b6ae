// The hardware profile's scheduler: the handheld's display timing (1232-cycle lines,
// H-Blank from cycle 1006, 228 lines, 280,896 cycles a frame) and the events of the
// devices it adds (timer overflows, DMA starts), as one queue of events in cycles.
//
// The clock counts cycles since power-on. An interpreter pass starts at g_hwClock and its
// budget ends at the next event; events run in time order after the pass, each at the
// time it was due (a pass in which the processor waits in a proven loop runs the quiet
// ones inside itself, see hwSchedRunQuiet). Cycles that devices take on the bus outside a pass (DMA transfers)
// stall the processor: the passes that follow run no instruction until they are spent.
#pragma once
#include <cstdint>

constexpr int32_t HW_LINE_CYCLES = 1232;
constexpr int32_t HW_HBLANK_START = 1006;
constexpr uint32_t HW_LINES = 228;
constexpr uint32_t HW_VISIBLE_LINES = 160;
constexpr int32_t HW_FRAME_CYCLES = HW_LINE_CYCLES * static_cast<int32_t>(HW_LINES);
static_assert(HW_FRAME_CYCLES == 280896);

// A time no event reaches.
constexpr uint64_t HW_NEVER = ~0ull;

enum HwEvent : uint32_t {
  HW_EVENT_LINE,  // the next line phase: H-Blank start or line end
  HW_EVENT_TIMER, // the next timer overflow that requests an interrupt
  HW_EVENT_DMA,   // a DMA channel started by a register write
  HW_EVENT_COUNT,
};

// Cycles since power-on at the start of the current pass (or of the running event).
extern uint64_t g_hwClock;
// Bus cycles of device transfers that the processor still has to wait for.
extern uint32_t g_hwStall;

// The current time: the pass's start plus the cycles it has used so far (during an event:
// plus the stall the events before have caused).
uint64_t hwNow();
// Sets when an event falls due (HW_NEVER: not at all). Returns EMU_LEAVE_FLAG when the
// event falls before the end of the running pass's budget, so that a register write
// which scheduled it ends the pass and the event runs on time; else 0.
int32_t hwSchedAt(HwEvent event, uint64_t when);

// Takes the cycles of one pass, runs the events that fall due and sets g_cycleBudget.
void hwSchedAdvance(int32_t cycles);
// For a pass that has reached its budget while the processor waits in a loop that the idle
// skip has proven (core/hw_idle.h): runs the event due now inside the pass, at its time,
// when it is one that touches neither the processor nor the bus and ends no frame: the
// start of an H-Blank or of a line other than the first of V-Blank, asking for no
// interrupt, with no DMA channel enabled and no stall. Returns the pass's new budget, the
// cycles from its start to the next event (and sets g_cycleBudget so), or 0 when the event
// due is not such (nothing is run then).
int32_t hwSchedRunQuiet();
// Display timing and the event queue at power-on.
void hwSchedReset();

// Halt and stop (HALTCNT). While the processor waits, a pass runs no instruction: it
// spends the cycles up to the next event.
enum HwHaltState : uint32_t {
  HW_RUNNING = 0,
  HW_HALTED = 1,  // until IE & IF is nonzero, whatever IME says
  HW_STOPPED = 2, // until a key interrupt; the picture holds still meanwhile
};
extern HwHaltState g_hwHaltState;
// Whether the processor waits (stalled by DMA, halted or stopped) instead of running.
inline bool hwProcessorWaits() {
  return g_hwStall | g_hwHaltState;
}
// The pass of a waiting processor: no instruction. A stall spends its cycles (up to the
// next event); a halt skips straight to the next event.
int32_t hwWaitPass();
