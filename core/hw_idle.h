// Exact idle skipping in the hardware profile's interpreters. The proof is the classic
// one's (core/idle.h), with what the handheld's bus adds: a turn of the loop repeats when
// the processor's registers, its pipeline and the bus's state (latch, fetch window, the
// prefetch buffer relative to the clock) are the same at its end as at its start, every
// store rewrote the bytes already there, and no load read a value that a device works out
// at the time of the read (timer counters, DMA and sound state) or a store reached a
// device. The turns that follow, up to the pass's budget, are then counted at once with
// their exact cycles, and the bus's clock moves with them.
//
// A pass ends inside the loop at the very instruction where interpretation would end it.
// The loop is remembered: when the next pass starts in the state the last one left, or its
// branch is reached again in the state of its turn's start, with the bytes its turn reads
// and stores and its own code unchanged, the turns are counted without running one
// (programs that poll a register wait so through many passes). When a poll's value
// changed between passes (VCOUNT at every line), its next turns come from the new value.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/emu.h"

// How the interpreters' pass loops reach it: a pass loop without breakpoints stops at a
// taken branch back by at most IDLE_MAX_BODY instructions and leaves its address + 8
// (Thumb: + 4) in g_hwIdleCandidate, and g_cycles's value at the pass's end in
// g_hwPassEnd; hwIdlePasses then lets the idle skip look at the loop and goes on to that
// end. A branch in g_idleBusy (core/idle.h) does not stop it: a busy loop stops it once a
// slice.
extern uint32_t g_hwIdleCandidate;
extern int32_t g_hwPassEnd;

// Called by the hardware interpreters' pass loops after a taken branch at branch back to
// target (at most IDLE_MAX_BODY instructions), with the pipeline refilled at target, when
// no breakpoint or watchpoint is set. Runs proving turns with the interpreter itself and
// counts further turns; leaves g_cycles, the instruction count, the registers, the
// pipeline and the bus exactly as interpreting would. Returns false when an instruction it
// ran ended the pass (the caller's loop stops too).
bool hwIdleLoop(bool thumb, uint32_t branch, uint32_t target, int32_t budget);
// Set when a pass ended inside a proven loop: the interpreters then call hwIdleResume at
// the start of the next pass.
extern bool g_hwIdleWaiting;
// What hwIdleResume did with a pass: nothing (the pass is interpreted), the whole pass
// (g_cycles holds its cycles), or a part of it, which the interpreter goes on with.
enum HwResume { HW_RESUME_NONE, HW_RESUME_DONE, HW_RESUME_PARTIAL };
// A pass of budget cycles that starts where the last one left the proven loop, with the
// processor, pipeline and bus as it left them (the events between passes may have ended
// the wait): while nothing the loop reads or stores changed since, counts the pass's
// instructions without interpreting them; when the loop is a poll (a load, a compare with
// a constant and a branch back) and only the value it loads changed, works out its next
// turns from that value. Clears g_hwIdleWaiting.
//
// While running freely, the pass then goes on waiting through the events that touch
// neither the processor nor the bus (hwSchedRunQuiet), each run at its time inside the
// pass, up to where the slice would end: budget is moved to the next event each time.
HwResume hwIdleResume(bool thumb, int32_t& budget);
// After a pass loop stopped at g_hwIdleCandidate (which this clears): lets the idle skip
// prove and count the loop's turns up to end, or marks the branch busy. Returns false when
// the pass must end.
bool hwIdleTakeCandidate(bool thumb, int32_t end);

// A pass without breakpoints or watchpoints of the interpreter whose pass loop is Pass (in
// the state Thumb says): resumes a loop the last pass left waiting, and after each stop of
// the pass loop at a candidate lets the idle skip look at it and goes on to the same end.
// Returns the pass's cycles (g_cycles).
template <bool Thumb, int32_t (*Pass)(int32_t)> inline int32_t hwIdlePasses(int32_t budget) {
  if (g_hwIdleWaiting) [[unlikely]] {
    HwResume resumed = hwIdleResume(Thumb, budget);
    if (resumed == HW_RESUME_DONE) return g_cycles;
    if (resumed == HW_RESUME_PARTIAL) budget -= g_cycles;
  }
  for (;;) {
    Pass(budget);
    if (!g_hwIdleCandidate) [[likely]]
      break;
    int32_t end = g_hwPassEnd;
    if (!hwIdleTakeCandidate(Thumb, end) || g_cycles >= end || ((g_cpu->cpsr & CPSR_T) != 0) != Thumb) break;
    budget = end - g_cycles;
  }
  return g_cycles;
}

// Forgets the remembered loop (power-on, reset).
void hwIdleForget();

// One instruction as the pass loop runs it (a pass with a budget of one cycle, which runs
// exactly one); returns g_cycles. Implemented by the interpreters.
int32_t hwArmStep();
int32_t hwThumbStep();
