// The hardware profile's Thumb interpreter: ARMv4T Thumb as the ARM7TDMI executes it, every
// access through the hardware bus with its S/N/I cycle kinds, and the prefetched pipeline.
//
// r15 convention in Thumb state, as in the classic interpreter: between instructions r15 =
// next fetch + 2; during an instruction r15 reads as its address + 4; a jump to T stores
// T + 2. The loop runs the pipeline's first opcode and fetches the one at r15 (address + 4).
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/alu.h"
#include "core/arm.h"
#include "core/dispatch_switch.h"
#include "core/emu.h"
#include "core/hw_idle.h"
#include "core/hw_pipeline.h"
#include "core/idle.h"
#include "core/memsystem.h"
#include "core/watch.h"
#include "core/thumb.h"

namespace hwthumb {
namespace {

inline uint32_t addWithFlags(CpuState* c, uint32_t a, uint32_t b) {
  return aluAdd(a, b, 0, c->cpsr);
}
inline uint32_t subWithFlags(CpuState* c, uint32_t a, uint32_t b) {
  return aluSubtract(a, b, 0, c->cpsr);
}
inline void logicFlags(CpuState* c, uint32_t r) {
  aluLogicalFlags(c->cpsr, r);
}

// ---- Memory access ------------------------------------------------------------------------
// Loads: the data (N) and an internal cycle; a word from an unaligned address is rotated,
// a halfword from an odd address too, and a signed halfword from an odd address is the
// sign-extended byte. Stores: the data (N), after which the next code fetch is N.

// T is uint8_t, int8_t, uint16_t, int16_t or uint32_t.
template <typename T> inline uint32_t load(uint32_t a) {
  uint32_t v;
  if constexpr (sizeof(T) == 4) {
    v = std::rotr(hwRead32(a, HW_NONSEQ), int((a & 3) * 8));
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    v = std::rotr(hwRead16(a, HW_NONSEQ), int((a & 1) * 8));
  } else if constexpr (std::is_same_v<T, int16_t>) {
    v = (a & 1) ? uint32_t(int32_t(int8_t(hwRead8(a, HW_NONSEQ))))
                : uint32_t(int32_t(int16_t(hwRead16(a, HW_NONSEQ))));
  } else {
    v = uint32_t(int32_t(T(hwRead8(a, HW_NONSEQ))));
  }
  hwIdle(1);
  return v;
}

template <typename T> inline void store(uint32_t a, uint32_t v) {
  if constexpr (sizeof(T) == 1)
    g_cycles += hwWrite8(a, uint8_t(v), HW_NONSEQ);
  else if constexpr (sizeof(T) == 2)
    g_cycles += hwWrite16(a, uint16_t(v), HW_NONSEQ);
  else
    g_cycles += hwWrite32(a, v, HW_NONSEQ);
  hwStoreBreaksSequence();
}

template <typename T, bool Load> inline bool transfer(CpuState* c, uint32_t rd, uint32_t a) {
  if constexpr (Load)
    c->r[rd] = load<T>(a);
  else
    store<T>(a, c->r[rd]);
  return true;
}

// ---- Format 1: shift by immediate -----------------------------------------------------------
template <uint32_t H> bool shiftImmediate(CpuState* c, uint32_t op) {
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftImmC<int(H >> 3)>(c->r[(op >> 3) & 7], (op >> 6) & 31, carry);
  c->r[op & 7] = r;
  aluLogicalFlagsC(c->cpsr, r, carry);
  return true;
}

// ---- Format 2: add/subtract -----------------------------------------------------------------
template <uint32_t H> bool addSub(CpuState* c, uint32_t op) {
  constexpr bool immediate = H & 4;
  constexpr bool subtract = H & 2;
  uint32_t field = (op >> 6) & 7;
  uint32_t b = immediate ? field : c->r[field];
  uint32_t a = c->r[(op >> 3) & 7];
  c->r[op & 7] = subtract ? subWithFlags(c, a, b) : addWithFlags(c, a, b);
  return true;
}

// ---- Format 3: MOV/CMP/ADD/SUB with an 8-bit immediate ------------------------------------
template <uint32_t H> bool immediateOp(CpuState* c, uint32_t op) {
  constexpr uint32_t opcode = (H >> 3) & 3;
  constexpr uint32_t rd = H & 7;
  uint32_t imm = op & 0xFF;
  if constexpr (opcode == 0) {
    c->r[rd] = imm;
    logicFlags(c, imm);
  } else if constexpr (opcode == 1) {
    subWithFlags(c, c->r[rd], imm);
  } else if constexpr (opcode == 2) {
    c->r[rd] = addWithFlags(c, c->r[rd], imm);
  } else {
    c->r[rd] = subWithFlags(c, c->r[rd], imm);
  }
  return true;
}

// ---- Format 4: ALU operations ---------------------------------------------------------------
enum AluOp : uint32_t { AND, EOR, LSL, LSR, ASR, ADC, SBC, ROR, TST, NEG, CMP, CMN, ORR, MUL, BIC, MVN };

// A shift by register takes an internal cycle.
template <int Type> inline void shiftByRegister(CpuState* c, uint32_t rd, uint32_t amount) {
  hwIdle(1);
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftRegC<Type>(c->r[rd], amount & 0xFF, carry);
  c->r[rd] = r;
  aluLogicalFlagsC(c->cpsr, r, carry);
}

template <uint32_t Op> bool alu(CpuState* c, uint32_t op) {
  uint32_t rd = op & 7;
  uint32_t s = c->r[(op >> 3) & 7];
  uint32_t d = c->r[rd];
  if constexpr (Op == AND) {
    c->r[rd] = d & s;
    logicFlags(c, d & s);
  } else if constexpr (Op == EOR) {
    c->r[rd] = d ^ s;
    logicFlags(c, d ^ s);
  } else if constexpr (Op == LSL) {
    shiftByRegister<ALU_LSL>(c, rd, s);
  } else if constexpr (Op == LSR) {
    shiftByRegister<ALU_LSR>(c, rd, s);
  } else if constexpr (Op == ASR) {
    shiftByRegister<ALU_ASR>(c, rd, s);
  } else if constexpr (Op == ADC) {
    c->r[rd] = aluAdd(d, s, aluCarryFlag(c->cpsr), c->cpsr);
  } else if constexpr (Op == SBC) {
    c->r[rd] = aluSubtract(d, s, aluCarryFlag(c->cpsr) ^ 1, c->cpsr);
  } else if constexpr (Op == ROR) {
    shiftByRegister<ALU_ROR>(c, rd, s);
  } else if constexpr (Op == TST) {
    logicFlags(c, d & s);
  } else if constexpr (Op == NEG) {
    c->r[rd] = subWithFlags(c, 0, s);
  } else if constexpr (Op == CMP) {
    subWithFlags(c, d, s);
  } else if constexpr (Op == CMN) {
    addWithFlags(c, d, s);
  } else if constexpr (Op == ORR) {
    c->r[rd] = d | s;
    logicFlags(c, d | s);
  } else if constexpr (Op == MUL) {
    // MULS Rd, Rs, Rd: Rd is the multiplier operand. N and Z set; C and V unchanged.
    hwIdle(hwMultiplierCycles<true>(d));
    c->r[rd] = d * s;
    logicFlags(c, d * s);
  } else if constexpr (Op == BIC) {
    c->r[rd] = d & ~s;
    logicFlags(c, d & ~s);
  } else {
    c->r[rd] = ~s;
    logicFlags(c, ~s);
  }
  return true;
}

// ---- Format 5: high-register ADD/CMP/MOV and BX -----------------------------------------
template <uint32_t H> bool highRegister(CpuState* c, uint32_t op) {
  constexpr uint32_t opcode = H & 3;
  uint32_t s = c->r[(op >> 3) & 15];
  if constexpr (opcode == 3) {
    // BX: bit 0 of the target selects the instruction set.
    if (s & 1) {
      hwThumbJump(c, s);
      return true;
    }
    c->cpsr &= ~CPSR_T;
    hwArmJump(c, s);
    return false;
  } else {
    uint32_t rd = (op & 7) | ((op >> 4) & 8);
    if constexpr (opcode == 1) {
      subWithFlags(c, c->r[rd], s);
    } else {
      uint32_t v = opcode == 0 ? c->r[rd] + s : s;
      if (rd == 15)
        hwThumbJump(c, v);
      else
        c->r[rd] = v;
    }
    return true;
  }
}

// ---- Format 6: PC-relative load -----------------------------------------------------------
template <uint32_t H> bool loadPcRelative(CpuState* c, uint32_t op) {
  c->r[H & 7] = load<uint32_t>((c->r[15] & ~3u) + (op & 0xFF) * 4);
  return true;
}

// ---- Formats 7 and 8: register offset ------------------------------------------------------
using RegisterOffsetTypes =
    std::tuple<uint32_t, uint16_t, uint8_t, int8_t, uint32_t, uint16_t, uint8_t, int16_t>;

template <uint32_t H> bool transferRegister(CpuState* c, uint32_t op) {
  constexpr uint32_t opcode = (H >> 1) & 7;
  using T = std::tuple_element_t<opcode, RegisterOffsetTypes>;
  return transfer<T, (opcode >= 3)>(c, op & 7, c->r[(op >> 3) & 7] + c->r[(op >> 6) & 7]);
}

// ---- Formats 9 and 10: immediate offset ---------------------------------------------------
template <uint32_t H> bool transferImmediate(CpuState* c, uint32_t op) {
  using T = std::conditional_t<(H < 0x70), uint32_t, std::conditional_t<(H < 0x80), uint8_t, uint16_t>>;
  return transfer<T, (H & 8) != 0>(c, op & 7, c->r[(op >> 3) & 7] + ((op >> 6) & 31) * uint32_t(sizeof(T)));
}

// ---- Format 11: SP-relative --------------------------------------------------------------
template <uint32_t H> bool transferSp(CpuState* c, uint32_t op) {
  return transfer<uint32_t, (H & 8) != 0>(c, H & 7, c->r[13] + (op & 0xFF) * 4);
}

// ---- Format 12: load address -------------------------------------------------------------
template <uint32_t H> bool loadAddress(CpuState* c, uint32_t op) {
  uint32_t offset = (op & 0xFF) * 4;
  if constexpr (H & 8)
    c->r[H & 7] = c->r[13] + offset;
  else
    c->r[H & 7] = (c->r[15] & ~3u) + offset;
  return true;
}

// ---- Format 13: adjust SP ----------------------------------------------------------------
bool adjustSp(CpuState* c, uint32_t op) {
  uint32_t offset = (op & 0x7F) * 4;
  c->r[13] = (op & 0x80) ? c->r[13] - offset : c->r[13] + offset;
  return true;
}

// ---- Block transfers -------------------------------------------------------------------------
// Words of a list at increasing addresses from a: the first N, the rest S. Bit 8 of a list
// stands for the extra register (LR for PUSH, PC for POP and for an empty list).

// Stores the listed registers; `extra` is the value of bit 8.
inline void storeList(CpuState* c, uint32_t list, uint32_t a, uint32_t extra) {
  HwAccess kind = HW_NONSEQ;
  for (; list; list &= list - 1, a += 4) {
    uint32_t i = uint32_t(std::countr_zero(list));
    g_cycles += hwWrite32(a, i == 8 ? extra : c->r[i], kind);
    kind = HW_SEQ;
  }
  hwStoreBreaksSequence();
}
// Loads the listed registers; returns the word of bit 8.
inline uint32_t loadList(CpuState* c, uint32_t list, uint32_t a) {
  HwAccess kind = HW_NONSEQ;
  uint32_t extra = 0;
  for (; list; list &= list - 1, a += 4) {
    uint32_t i = uint32_t(std::countr_zero(list));
    uint32_t v = hwRead32(a, kind);
    kind = HW_SEQ;
    if (i == 8)
      extra = v;
    else
      c->r[i] = v;
  }
  hwIdle(1);
  return extra;
}

// An empty list transfers r15 alone and moves the base by 0x40; a stored r15 is the
// instruction's address + 6.
inline uint32_t listOf(uint32_t op, bool extra) {
  uint32_t list = (op & 0xFF) | (extra ? 0x100 : 0);
  return list ? list : 0x100;
}
inline uint32_t listBytes(uint32_t op, bool extra) {
  uint32_t list = (op & 0xFF) | (extra ? 0x100 : 0);
  return list ? aluBitCount16(list) * 4 : 0x40;
}

// ---- Format 14: PUSH/POP -----------------------------------------------------------------
template <uint32_t H> bool push(CpuState* c, uint32_t op) {
  constexpr bool withLr = H & 1;
  uint32_t a = c->r[13] - listBytes(op, withLr);
  c->r[13] = a;
  storeList(c, listOf(op, withLr), a, (op & 0x1FF) ? c->r[14] : c->r[15] + 2);
  return true;
}

// POP {pc} stays in Thumb state: bit 0 of the loaded word is cleared.
template <uint32_t H> bool pop(CpuState* c, uint32_t op) {
  constexpr bool withPc = H & 1;
  uint32_t a = c->r[13];
  c->r[13] = a + listBytes(op, withPc);
  uint32_t list = listOf(op, withPc);
  uint32_t pc = loadList(c, list, a);
  if (list & 0x100) hwThumbJump(c, pc);
  return true;
}

// ---- Format 15: multiple load/store ------------------------------------------------------
template <uint32_t H> bool storeMultiple(CpuState* c, uint32_t op) {
  constexpr uint32_t rb = H & 7;
  uint32_t list = listOf(op, false);
  uint32_t a = c->r[rb];
  uint32_t newBase = a + listBytes(op, false);
  // The base as the lowest listed register stores its old value; in any other position
  // the new base is stored.
  bool baseFirst = (list & ((2u << rb) - 1)) == (1u << rb);
  if (!baseFirst) c->r[rb] = newBase;
  storeList(c, list, a, c->r[15] + 2);
  if (baseFirst) c->r[rb] = newBase;
  return true;
}

template <uint32_t H> bool loadMultiple(CpuState* c, uint32_t op) {
  constexpr uint32_t rb = H & 7;
  uint32_t list = listOf(op, false);
  uint32_t a = c->r[rb];
  // Write-back comes first, so a listed base ends with its loaded value.
  c->r[rb] = a + listBytes(op, false);
  uint32_t pc = loadList(c, list, a);
  if (list & 0x100) hwThumbJump(c, pc);
  return true;
}

// ---- Branches and SWI ------------------------------------------------------------------------
template <uint32_t H> bool branchConditional(CpuState* c, uint32_t op) {
  if ((armConditionTable[H & 15] >> aluConditionFlags(c->cpsr)) & 1)
    hwThumbJump(c, c->r[15] + uint32_t(int32_t(op << 24) >> 23));
  return true;
}

bool softwareInterrupt(CpuState* c, uint32_t) {
  enterException(CPU_VECTOR_SWI, CPU_MODE_SVC);
  hwArmJump(c, CPU_VECTOR_SWI);
  return false;
}

bool branch(CpuState* c, uint32_t op) {
  hwThumbJump(c, c->r[15] + uint32_t(int32_t(op << 21) >> 20));
  return true;
}

bool branchLinkHigh(CpuState* c, uint32_t op) {
  c->r[14] = c->r[15] + uint32_t(int32_t(op << 21) >> 9);
  return true;
}

bool branchLinkLow(CpuState* c, uint32_t op) {
  uint32_t next = c->r[15] - 1; // the following instruction, bit 0 set
  hwThumbJump(c, c->r[14] + (op & 0x7FF) * 2);
  c->r[14] = next;
  return true;
}

// ---- Tables ------------------------------------------------------------------------------

template <uint32_t H> constexpr ThumbHandler handlerFor() {
  if constexpr (H < 0x18)
    return &shiftImmediate<H>;
  else if constexpr (H < 0x20)
    return &addSub<H>;
  else if constexpr (H < 0x40)
    return &immediateOp<H>;
  else if constexpr (H < 0x44)
    return nullptr; // the ALU format: switched on bits 9-6 in the loop
  else if constexpr (H < 0x48)
    return &highRegister<H>;
  else if constexpr (H < 0x50)
    return &loadPcRelative<H>;
  else if constexpr (H < 0x60)
    return &transferRegister<H>;
  else if constexpr (H < 0x90)
    return &transferImmediate<H>;
  else if constexpr (H < 0xA0)
    return &transferSp<H>;
  else if constexpr (H < 0xB0)
    return &loadAddress<H>;
  else if constexpr (H == 0xB0 || H == 0xB1)
    return &adjustSp;
  else if constexpr (H == 0xB4 || H == 0xB5)
    return &push<H>;
  else if constexpr (H == 0xBC || H == 0xBD)
    return &pop<H>;
  else if constexpr (H >= 0xC0 && H < 0xC8)
    return &storeMultiple<H>;
  else if constexpr (H >= 0xC8 && H < 0xD0)
    return &loadMultiple<H>;
  else if constexpr (H >= 0xD0 && H < 0xDE)
    return &branchConditional<H>;
  else if constexpr (H == 0xDF)
    return &softwareInterrupt;
  else if constexpr (H >= 0xE0 && H < 0xE8)
    return &branch;
  else if constexpr (H >= 0xF0 && H < 0xF8)
    return &branchLinkHigh;
  else if constexpr (H >= 0xF8)
    return &branchLinkLow;
  else
    return &armUndefined; // B2-B3, B6-BB, BE-BF, DE, E8-EF
}

template <size_t H> [[gnu::always_inline]] inline bool execute(CpuState* c, uint32_t op) {
  if constexpr (H >= 0x40 && H < 0x44) {
    switch ((op >> 6) & 15) {
#define HW_THUMB_ALU_CASE(k)                                                                                 \
  case k: return alu<k>(c, op);
      DISPATCH_CASES_16(HW_THUMB_ALU_CASE, 0)
#undef HW_THUMB_ALU_CASE
    default: __builtin_unreachable();
    }
  } else {
    constexpr ThumbHandler handler = handlerFor<uint32_t(H)>();
    return handler(c, op);
  }
}

// One pass. CheckBreakpoints is false while no breakpoint byte is set anywhere; Watch
// checks the loads and stores against the watchpoints.
template <bool CheckBreakpoints, bool Watch = false> [[gnu::flatten]] int32_t runPass(int32_t budget) {
  CpuState* c = g_cpu;
  HwPipeline& p = g_hwPipeline;
  uint32_t executed = 0;
  hwPipelineSync(c, CPSR_T);
  budget += g_cycles; // the refill does not shorten the pass: it runs at least one instruction
  hwFetchWindowFor(2);
  g_hwBus.thumb = 1;
  // The pipeline lives in registers during the pass; a jump refills g_hwPipeline, which the
  // loop then takes over.
  uint32_t op0 = p.op[0], op1 = p.op[1];
  uint32_t last = c->r[15]; // r15 after the last fetch of the loop
  while (g_cycles < budget) {
    if constexpr (CheckBreakpoints) {
      if (bpRead8(c->r[15] - 2)) [[unlikely]] {
        if (!g_stepOverBreakpoint) {
          g_emuState = EMU_BREAKPOINT;
          break;
        }
        g_stepOverBreakpoint = 0;
      }
    }
    uint32_t pc = c->r[15] + 2;
    c->r[15] = pc;
    last = pc;
    uint32_t op = op0;
    op0 = op1;
    op1 = hwFetchNext<true>(pc);
    // The bus's latch: open bus reads see the last two fetched opcodes.
    g_hwBus.prevOpcode = op0;
    g_hwBus.opcode = op1;
    g_hwBus.address = pc;
    ++executed;
    bool watched = false;
    if constexpr (Watch) watched = watchCheckThumb(c, op);
    bool next;
    switch (op >> 8) {
#define HW_THUMB_CASE(k)                                                                                     \
  case k:                                                                                                    \
    next = execute<k>(c, op);                                                                                \
    if constexpr (idleThumbClosesLoop(k) && !CheckBreakpoints) {                                             \
      /* taken back by 1 to 16 instructions: perhaps a waiting loop, for hwRunThumb to look at */            \
      constexpr uint32_t back = idleThumbBackwardMask(k);                                                    \
      if ((op & back) == back && c->r[15] != pc && pc != g_idleBusy) [[unlikely]] {                          \
        g_hwIdleCandidate = pc;                                                                              \
        next = false;                                                                                        \
      }                                                                                                      \
    }                                                                                                        \
    break;
      DISPATCH_CASES_256(HW_THUMB_CASE, 0)
#undef HW_THUMB_CASE
    default: __builtin_unreachable();
    }
    if (c->r[15] != pc) [[unlikely]] {
      // A jump refilled the pipeline; anything else (an interrupt taken by a store) leaves it
      // to the next pass.
      if (p.r15 != c->r[15]) break;
      op0 = p.op[0];
      op1 = p.op[1];
      last = c->r[15];
    }
    if (watched) [[unlikely]] {
      watchAfterInstruction();
      break;
    }
    if (!next) break;
  }
  // r15 as the loop left it: the opcodes in the registers belong to it.
  if (c->r[15] == last) {
    p.op[0] = op0;
    p.op[1] = op1;
    p.r15 = last;
  }
  g_instructionCount += executed;
  g_hwPassEnd = budget;
  return g_cycles;
}

} // namespace
} // namespace hwthumb

int32_t hwThumbStep() {
  // (The result is used: a clone of the pass without it would lose its inlining.)
  int32_t cycles = hwthumb::runPass<false>(1);
  g_hwIdleCandidate = 0; // a proof's own turns are not looked at again
  return cycles;
}

int32_t hwRunThumb(int32_t budget) {
  g_cycles = 0;
  // The emulator's breakpoints stop in Thumb code too; the step-over permission lasts only
  // while the next instruction carries a breakpoint.
  if (g_stepOverBreakpoint && !bpRead8(g_cpu->r[15] - 2)) g_stepOverBreakpoint = 0;
  if (g_watchAnySet) [[unlikely]]
    return hwthumb::runPass<true, true>(budget);
  if (g_bpAnySet) return hwthumb::runPass<true>(budget);
  return hwIdlePasses<true, hwthumb::runPass<false>>(budget);
}
