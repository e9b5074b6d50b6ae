// Exact idle skipping: a program that waits (for the display, an interrupt, a timer) spins
// in a short loop whose every turn leaves the machine exactly as it found it. Once one
// turn has been shown to do so, the turns that follow are counted at once, with their
// exact cycles and instruction count, instead of being interpreted one by one.
//
// The proof, run by the interpreters when a short backward branch is taken:
// - the loop is contiguous (no other branch, no write to r15) and made of instructions
//   whose only effects are on r0-r15 and the CPSR flags: data processing, loads, MRS,
//   multiplies, and stores to memory whose store routine has no effect besides the
//   stored bytes (not the logged I/O registers, not the DMA control);
// - one turn, executed instruction by instruction with the interpreter's own handlers,
//   ends with the same r0-r15 and CPSR it started with, and every store in it rewrote
//   the bytes that were already there (a second turn is tried when the first one read
//   a value that a scanline event had just changed).
// Within a pass nothing but the processor's own stores changes memory, so from then on
// every turn repeats that turn exactly until the pass ends. The pass still ends at the
// very instruction where it would have ended, with the registers that instruction leaves.
//
// Between passes the scanline scheduler changes I/O registers and may take an interrupt;
// schedRunWaiting (core/sched.h) goes on through those events while none of them touches
// a byte the loop reads or stores and the processor state stays as it was.
//
// Never used while breakpoints are looked at (they need each instruction); a pass with
// a budget of one instruction (traces, single steps) never gets to run a proving turn.
#pragma once
#include <cstdint>

// 1 (the default): the shortcuts above run. 0: every instruction is interpreted; results
// are the same either way. VARNEL_NO_IDLE_SKIP=1 in the environment starts with 0.
extern uint32_t g_idleSkip;
// Instructions counted without being interpreted since program start (for tests and for
// anyone who wants to see the shortcut at work); never reset.
extern uint64_t g_idleSkippedInstructions;

// The longest loop body looked at, in instructions (the closing branch included).
constexpr uint32_t IDLE_MAX_BODY = 16;

// Branches whose loops failed the proof lately, in a small table by address: a busy loop
// is examined once until the table is cleared, once a slice and at every memory reset.
constexpr uint32_t IDLE_REJECTION_SLOTS = 64;
extern uint32_t g_idleRejected[IDLE_REJECTION_SLOTS];
inline bool idleRejected(uint32_t address) {
  return g_idleRejected[(address >> 1) % IDLE_REJECTION_SLOTS] == address;
}
void idleForgetRejections();
// A branch found in the table, that an interpreter need not look up again until the table
// is cleared (1: none); the hardware interpreters keep it across passes.
extern uint32_t g_idleBusy;
// Puts a branch whose loop failed the proof in the table.
void idleReject(uint32_t address);

// Thumb instructions (by their high byte) that may close a waiting loop: B and the
// conditional branches; and the offset bits that are all set when such a branch goes back
// by 1 to 16 instructions (offset field -16 to -1; -1 is the next instruction and no loop).
constexpr bool idleThumbClosesLoop(uint32_t h) {
  return (h >= 0xD0 && h < 0xDE) || (h >= 0xE0 && h < 0xE8);
}
constexpr uint32_t idleThumbBackwardMask(uint32_t h) {
  return h < 0xE0 ? 0xF0 : 0x7F0;
}

// Called by the ARM pass after a taken B whose offset field lies in -16..-1, at address,
// with the instruction word op, unless idleRejected(address): returns the instructions
// it executed or counted. g_cycles stays exactly where interpretation would have left it.
uint32_t idleArmLoop(uint32_t address, uint32_t op, int32_t budget);
// The same in Thumb state, after a taken B or conditional branch back by 1 to 16
// instructions to target.
uint32_t idleThumbLoop(uint32_t address, uint32_t target, int32_t budget);

// Whether the last pass ended inside a proven loop; cleared by idleForget. While it is set
// the two functions below continue that loop.
bool idleWaiting();
void idleForget();
// One interpreter pass of the proven loop with this budget, without interpreting: leaves
// the registers, cycles and instruction count the pass would have. Result as emuRunPass.
int32_t idleWaitPass(int32_t budget);
// After a scanline event: whether the loop still waits, that is the processor state is
// the one the last pass left and no byte the loop reads or stores has changed, and
// nothing asks for each instruction (breakpoints, the switch, the run state).
bool idleStillWaiting();
