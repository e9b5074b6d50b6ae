// The hardware interpreters' three-stage pipeline and the helpers both instruction sets
// share. While the instruction at A executes, the opcodes at A + 4 and A + 8 (Thumb: A + 2
// and A + 4) have already been fetched: those copies run next, whatever a store does to
// memory meanwhile. Included only by core/hw_arm.cpp and core/hw_thumb.cpp.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu.h"
#include "core/hw_bus.h"
#include "core/hw_cpu.h"

// Between instructions: op[0] is the next instruction to execute, op[1] the one after it.
// They belong to the processor while r[15] == r15 and the T bit == state; anything else
// (an exception entered from a store or between passes, the debugger writing r15, a
// reset) makes the next pass fetch them again.
struct HwPipeline {
  uint32_t op[2];
  uint32_t r15;
  uint32_t state;     // CPSR_T of the state the opcodes were fetched in; 1: none
  HwAccess nextFetch; // the kind of the next code fetch: N after a data store
};
extern HwPipeline g_hwPipeline;

// After a data store: the next code fetch is nonsequential.
inline void hwStoreBreaksSequence() {
  g_hwPipeline.nextFetch = HW_NONSEQ;
  hwFetchBreaksSequence();
}

// The loops' fetch of the next opcode at address (r15): from the fetch window when it
// holds the address, else by the bus's full path with the kind the pipeline asks for.
// The bus's latch (open bus, the code's region) is left to the caller.
template <bool Thumb> [[gnu::always_inline]] inline uint32_t hwFetchNext(uint32_t address) {
  const HwFetchWindow& w = g_hwFetchWindow;
  uint32_t offset = address - w.start;
  if (offset < w.size) [[likely]] {
    g_cycles += w.cost;
    if constexpr (Thumb) {
      uint16_t opcode;
      std::memcpy(&opcode, w.host + offset, 2);
      return opcode;
    } else {
      uint32_t opcode;
      std::memcpy(&opcode, w.host + offset, 4);
      return opcode;
    }
  }
  HwPipeline& p = g_hwPipeline;
  using Opcode = std::conditional_t<Thumb, uint16_t, uint32_t>;
  uint32_t opcode;
  if (offset < w.limit && w.width == sizeof(Opcode))
    opcode = hwFetchReopen<Opcode>(address, offset, p.nextFetch);
  else
    opcode = Thumb ? hwFetchMiss16(address, p.nextFetch) : hwFetchMiss32(address, p.nextFetch);
  p.nextFetch = HW_SEQ;
  return opcode;
}

// At the start of a pass: a window of the other instruction set's width is closed.
inline void hwFetchWindowFor(uint32_t width) {
  HwFetchWindow& w = g_hwFetchWindow;
  if (w.width != width) w.size = w.limit = w.keep = w.prefetch = 0;
}

// A jump: fetches the target (N) and the instruction after it (S), the cost every change of
// flow adds to the instruction's own fetch. The target's low bits are cleared.
template <bool Thumb> inline void hwJump(CpuState* c, uint32_t target) {
  HwPipeline& p = g_hwPipeline;
  constexpr uint32_t size = Thumb ? 2 : 4;
  target &= ~(size - 1);
  HwFetchWindow& w = g_hwFetchWindow;
  uint32_t offset = target - w.start;
  // The two opcodes stay in locals for the latch too: read back from the pipeline just
  // written, the two words would come as one wider load that waits for both stores.
  uint32_t first, second;
  if (offset < w.limit && offset + size < w.limit && w.width == size && !w.prefetch) [[likely]] {
    // Both opcodes from the fetch window. A cartridge fetch ends what internal cycles do
    // to the next one.
    if (!w.keep) g_hwBus.idle = 0;
    g_cycles += w.firstCost + w.cost;
    w.size = w.limit;
    using Opcode = std::conditional_t<Thumb, uint16_t, uint32_t>;
    Opcode a, b;
    std::memcpy(&a, w.host + offset, size);
    std::memcpy(&b, w.host + offset + size, size);
    first = a;
    second = b;
  } else {
    first = Thumb ? hwFetchMiss16(target, HW_NONSEQ) : hwFetchMiss32(target, HW_NONSEQ);
    second = Thumb ? hwFetchMiss16(target + size, HW_SEQ) : hwFetchMiss32(target + size, HW_SEQ);
  }
  p.op[0] = first;
  p.op[1] = second;
  g_hwBus.prevOpcode = first;
  g_hwBus.opcode = second;
  g_hwBus.address = target + size;
  g_hwBus.thumb = Thumb;
  p.r15 = c->r[15] = target + size;
  p.state = Thumb ? CPSR_T : 0;
  p.nextFetch = HW_SEQ;
}
inline void hwArmJump(CpuState* c, uint32_t target) {
  hwJump<false>(c, target);
}
inline void hwThumbJump(CpuState* c, uint32_t target) {
  hwJump<true>(c, target);
}
// A jump to target in the state the CPSR's T bit names.
inline void hwJumpInState(CpuState* c, uint32_t target) {
  if (c->cpsr & CPSR_T)
    hwThumbJump(c, target);
  else
    hwArmJump(c, target);
}
// At the start of a pass: fetches the pipeline again unless it still belongs to r15.
inline void hwPipelineSync(CpuState* c, uint32_t state) {
  const HwPipeline& p = g_hwPipeline;
  if (p.r15 != c->r[15] || p.state != state) [[unlikely]]
    hwJumpInState(c, c->r[15] - (state ? 2 : 4));
}

// The multiplier's internal cycles m (1-4): one per significant byte of the multiplier
// operand. With SignOnes, leading bytes of all ones count as insignificant too (MUL, MLA,
// SMULL, SMLAL); without it only zero bytes do (UMULL, UMLAL).
template <bool SignOnes> inline int32_t hwMultiplierCycles(uint32_t rs) {
  if constexpr (SignOnes) rs ^= uint32_t(int32_t(rs) >> 31);
  return 1 + int32_t((rs >> 8) != 0) + int32_t((rs >> 16) != 0) + int32_t((rs >> 24) != 0);
}

inline bool hwModeHasSpsr(uint32_t mode) {
  mode &= CPU_MODE_MASK;
  return mode == CPU_MODE_FIQ || mode == CPU_MODE_IRQ || mode == CPU_MODE_SVC || mode == CPU_MODE_ABT ||
         mode == CPU_MODE_UND;
}

// The exception return of a data operation with S into r15 and of LDM with ^ and r15:
// CPSR ← SPSR with the mode's banks, then a jump to target in the restored state. In a
// mode without SPSR it is a plain jump. Returns false when the pass must end (the state
// changed, the mode is invalid, an interrupt was taken).
bool hwReturnFromException(CpuState* c, uint32_t target);
// After the CPSR's I bit may have been cleared: takes a pending interrupt at once.
// Returns false when one was taken.
bool hwCheckInterrupt(CpuState* c, uint32_t oldCpsr);
