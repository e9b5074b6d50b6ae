// Thumb interpreter: one pass executes ARMv4T Thumb instructions until the cycle budget is
// spent, the processor leaves Thumb state or an unimplemented opcode is met.
//
// r15 convention in Thumb state: between instructions r15 = next fetch + 2; the loop adds
// 2 and fetches from r15 - 4, so during an instruction r15 reads as its address + 4 (the
// architectural PC); a jump to T stores T + 2.
#include "core/thumb.h"

#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/alu.h"
#include "core/arm.h"
#include "core/dispatch_switch.h"
#include "core/emu.h"
#include "core/fetch_window.h"
#include "core/idle.h"
#include "core/memsystem.h"
#include "core/watch.h"

namespace {

// ---- Flags ----------------------------------------------------------------------------
// The shared helpers of core/alu.h compute results with the host's arithmetic and
// translate its flags through flagTable; every flag-setting instruction writes the whole
// top byte of the CPSR, which clears bits 27-24.

inline uint32_t addWithFlags(CpuState* c, uint32_t a, uint32_t b) {
  return aluAdd(a, b, 0, c->cpsr);
}
inline uint32_t subWithFlags(CpuState* c, uint32_t a, uint32_t b) {
  return aluSubtract(a, b, 0, c->cpsr);
}
// N and Z from the result; C and V kept.
inline void logicFlags(CpuState* c, uint32_t r) {
  aluLogicalFlags(c->cpsr, r);
}
// N and Z from the result, C from the shifter; V kept.
inline void shiftFlags(CpuState* c, uint32_t r, uint32_t carryOut) {
  aluLogicalFlagsC(c->cpsr, r, carryOut);
}

// ---- Memory access --------------------------------------------------------------------
// Loads read host memory in place (unaligned, no rotation, no side effect); stores go
// through the store routines, whose count may carry EMU_LEAVE_FLAG.

// T is uint8_t, int8_t, uint16_t, int16_t or uint32_t; the signed types sign-extend.
template <typename T> inline uint32_t load(uint32_t a) {
  g_cycles += 2 + (sizeof(T) == 4 ? memCost32 : memCost16)[memRegionOf(a)];
  T v;
  std::memcpy(&v, memHostPtr(a), sizeof v);
  return uint32_t(int32_t(v));
}

// A word of a block load: the region's sequential cost and nothing else.
inline uint32_t loadSequentialWord(uint32_t a) {
  g_cycles += memSeqCost32[memRegionOf(a)];
  return memRead32(a);
}

// T is uint8_t, uint16_t or uint32_t: the low bytes of v that go out.
template <typename T> inline void store(uint32_t a, uint32_t v) {
  if constexpr (sizeof(T) == 1)
    g_cycles += 1 + memWrite8(a, uint8_t(v));
  else if constexpr (sizeof(T) == 2)
    g_cycles += 1 + memWrite16(a, uint16_t(v));
  else
    g_cycles += 1 + memWrite32(a, v);
}

// Rd loaded from or stored at a; T as for load and store.
template <typename T, bool Load> inline bool transfer(CpuState* c, uint32_t rd, uint32_t a) {
  if constexpr (Load)
    c->r[rd] = load<T>(a);
  else
    store<T>(a, c->r[rd]);
  return true;
}

// ---- Format 1: shift by immediate -------------------------------------------------------
// LSL #0 moves Rs and keeps C; LSR #0 and ASR #0 shift by 32.
template <uint32_t H> bool thumbShiftImmediate(CpuState* c, uint32_t op) {
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftImmC<int(H >> 3)>(c->r[(op >> 3) & 7], (op >> 6) & 31, carry);
  c->r[op & 7] = r;
  shiftFlags(c, r, carry);
  return true;
}

// ---- Format 2: add/subtract with a register or a 3-bit immediate -------------------------
template <uint32_t H> bool thumbAddSub(CpuState* c, uint32_t op) {
  constexpr bool immediate = H & 4;
  constexpr bool subtract = H & 2;
  uint32_t field = (op >> 6) & 7;
  uint32_t b = immediate ? field : c->r[field];
  uint32_t a = c->r[(op >> 3) & 7];
  c->r[op & 7] = subtract ? subWithFlags(c, a, b) : addWithFlags(c, a, b);
  return true;
}

// ---- Format 3: MOV/CMP/ADD/SUB with an 8-bit immediate ---------------------------------
template <uint32_t H> bool thumbImmediate(CpuState* c, uint32_t op) {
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

// ---- Format 4: ALU operations, second table on bits 9-6 ---------------------------------
enum ThumbAluOp {
  THUMB_AND,
  THUMB_EOR,
  THUMB_LSL,
  THUMB_LSR,
  THUMB_ASR,
  THUMB_ADC,
  THUMB_SBC,
  THUMB_ROR,
  THUMB_TST,
  THUMB_NEG,
  THUMB_CMP,
  THUMB_CMN,
  THUMB_ORR,
  THUMB_MUL,
  THUMB_BIC,
  THUMB_MVN,
};

// Shift of Rd by the bottom byte of Rs: 0 leaves Rd and C; 32 and more follow the
// architecture per type.
template <int Type> inline void shiftByRegister(CpuState* c, uint32_t rd, uint32_t amount) {
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftRegC<Type>(c->r[rd], amount & 0xFF, carry);
  c->r[rd] = r;
  shiftFlags(c, r, carry);
}

template <uint32_t Op> bool thumbAlu(CpuState* c, uint32_t op) {
  uint32_t rd = op & 7;
  uint32_t s = c->r[(op >> 3) & 7];
  uint32_t d = c->r[rd];
  if constexpr (Op == THUMB_AND) {
    c->r[rd] = d & s;
    logicFlags(c, d & s);
  } else if constexpr (Op == THUMB_EOR) {
    c->r[rd] = d ^ s;
    logicFlags(c, d ^ s);
  } else if constexpr (Op == THUMB_LSL) {
    shiftByRegister<ALU_LSL>(c, rd, s);
  } else if constexpr (Op == THUMB_LSR) {
    shiftByRegister<ALU_LSR>(c, rd, s);
  } else if constexpr (Op == THUMB_ASR) {
    shiftByRegister<ALU_ASR>(c, rd, s);
  } else if constexpr (Op == THUMB_ADC) {
    c->r[rd] = aluAdd(d, s, aluCarryFlag(c->cpsr), c->cpsr);
  } else if constexpr (Op == THUMB_SBC) {
    c->r[rd] = aluSubtract(d, s, aluCarryFlag(c->cpsr) ^ 1, c->cpsr); // borrows NOT C
  } else if constexpr (Op == THUMB_ROR) {
    shiftByRegister<ALU_ROR>(c, rd, s);
  } else if constexpr (Op == THUMB_TST) {
    logicFlags(c, d & s);
  } else if constexpr (Op == THUMB_NEG) {
    c->r[rd] = subWithFlags(c, 0, s);
  } else if constexpr (Op == THUMB_CMP) {
    subWithFlags(c, d, s);
  } else if constexpr (Op == THUMB_CMN) {
    addWithFlags(c, d, s);
  } else if constexpr (Op == THUMB_ORR) {
    c->r[rd] = d | s;
    logicFlags(c, d | s);
  } else if constexpr (Op == THUMB_MUL) {
    // The multiplier array retires 8 bits of Rd per internal cycle.
    if (d != 0) g_cycles += (31 - std::countl_zero(d)) / 8;
    c->r[rd] = d * s;
    logicFlags(c, d * s);
  } else if constexpr (Op == THUMB_BIC) {
    c->r[rd] = d & ~s;
    logicFlags(c, d & ~s);
  } else {
    c->r[rd] = ~s;
    logicFlags(c, ~s);
  }
  return true;
}

bool thumbAluFormat(CpuState* c, uint32_t op) {
  return thumbAluTable[(op >> 6) & 15](c, op);
}

// ---- Format 5: high-register ADD/CMP/MOV and BX -----------------------------------------
// Destination: bit 7 as bit 3 with bits 2-0; source: bits 6-3. r15 reads as the
// instruction + 4; a write to r15 is a jump with bit 0 cleared.
template <uint32_t H> bool thumbHighRegister(CpuState* c, uint32_t op) {
  constexpr uint32_t opcode = H & 3;
  uint32_t s = c->r[(op >> 3) & 15];
  if constexpr (opcode == 3) {
    // BX; bit 7 is ignored. Bit 0 of the target selects the instruction set.
    g_cycles += 2;
    if (s & 1) {
      c->r[15] = (s + 2) & ~1u;
      return true;
    }
    c->cpsr &= ~CPSR_T;
    c->r[15] = s + 4;
    return false;
  } else {
    uint32_t rd = (op & 7) | ((op >> 4) & 8);
    if constexpr (opcode == 1) {
      subWithFlags(c, c->r[rd], s);
      return true;
    } else {
      uint32_t v = opcode == 0 ? c->r[rd] + s : s;
      c->r[rd] = rd == 15 ? (v + 2) & ~1u : v;
      return true;
    }
  }
}

// ---- Format 6: PC-relative load ----------------------------------------------------------
template <uint32_t H> bool thumbLoadPcRelative(CpuState* c, uint32_t op) {
  uint32_t a = (c->r[15] + (op & 0xFF) * 4) & ~3u;
  g_cycles += memCost32[memRegionOf(a)];
  c->r[H & 7] = memRead32(a);
  return true;
}

// ---- Formats 7 and 8: load/store with a register offset ---------------------------------
// By bits 11-9: STR, STRH, STRB, LDSB, LDR, LDRH, LDRB, LDSH.
using RegisterOffsetTypes =
    std::tuple<uint32_t, uint16_t, uint8_t, int8_t, uint32_t, uint16_t, uint8_t, int16_t>;

template <uint32_t H> bool thumbTransferRegister(CpuState* c, uint32_t op) {
  constexpr uint32_t opcode = (H >> 1) & 7;
  using T = std::tuple_element_t<opcode, RegisterOffsetTypes>;
  return transfer<T, (opcode >= 3)>(c, op & 7, c->r[(op >> 3) & 7] + c->r[(op >> 6) & 7]);
}

// ---- Formats 9 and 10: load/store with a 5-bit immediate offset ---------------------------
// Words at 60-6F, bytes at 70-7F, halfwords at 80-8F; the offset counts units of the size.
template <uint32_t H> bool thumbTransferImmediate(CpuState* c, uint32_t op) {
  using T = std::conditional_t<(H < 0x70), uint32_t, std::conditional_t<(H < 0x80), uint8_t, uint16_t>>;
  return transfer<T, (H & 8) != 0>(c, op & 7, c->r[(op >> 3) & 7] + ((op >> 6) & 31) * uint32_t(sizeof(T)));
}

// ---- Format 11: SP-relative load/store ---------------------------------------------------
template <uint32_t H> bool thumbTransferSp(CpuState* c, uint32_t op) {
  return transfer<uint32_t, (H & 8) != 0>(c, H & 7, c->r[13] + (op & 0xFF) * 4);
}

// ---- Format 12: load address -------------------------------------------------------------
template <uint32_t H> bool thumbLoadAddress(CpuState* c, uint32_t op) {
  uint32_t offset = (op & 0xFF) * 4;
  if constexpr (H & 8)
    c->r[H & 7] = c->r[13] + offset;
  else
    c->r[H & 7] = (c->r[15] + offset) & ~3u;
  return true;
}

// ---- Format 13: adjust SP ----------------------------------------------------------------
bool thumbAdjustSp(CpuState* c, uint32_t op) {
  uint32_t offset = (op & 0x7F) * 4;
  c->r[13] = (op & 0x80) ? c->r[13] - offset : c->r[13] + offset;
  return true;
}

// Registers of an 8-bit list in increasing order at increasing addresses from a; both
// return the address after the last word.
inline uint32_t storeList(CpuState* c, uint32_t list, uint32_t a) {
  for (; list; list &= list - 1, a += 4)
    store<uint32_t>(a, c->r[std::countr_zero(list)]);
  return a;
}
inline uint32_t loadList(CpuState* c, uint32_t list, uint32_t a) {
  for (; list; list &= list - 1, a += 4)
    c->r[std::countr_zero(list)] = loadSequentialWord(a);
  return a;
}

// ---- Format 14: PUSH/POP -----------------------------------------------------------------
template <uint32_t H> bool thumbPush(CpuState* c, uint32_t op) {
  constexpr bool withLr = H & 1;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[13] - 4 * (aluBitCount16(list) + withLr);
  c->r[13] = a;
  a = storeList(c, list, a);
  if constexpr (withLr) store<uint32_t>(a, c->r[14]);
  return true;
}

// The PC word is placed in r15 plus 1: an odd value (a return address from BL or PUSH
// {LR}) continues in Thumb state at the value with bit 0 cleared; an even one leaves r15
// odd, which stops the next loop step.
template <uint32_t H> bool thumbPop(CpuState* c, uint32_t op) {
  constexpr bool withPc = H & 1;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[13];
  c->r[13] = a + 4 * (aluBitCount16(list) + withPc);
  a = loadList(c, list, a);
  if constexpr (withPc) c->r[15] = loadSequentialWord(a) + 1;
  return true;
}

// ---- Format 15: multiple load/store ------------------------------------------------------
// An empty list transfers nothing and writes the base back unchanged.
template <uint32_t H> bool thumbStoreMultiple(CpuState* c, uint32_t op) {
  constexpr uint32_t rb = H & 7;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[rb];
  uint32_t newBase = a + 4 * aluBitCount16(list);
  // The base as the lowest listed register stores its old value; in any other position
  // the write-back has already happened and the new base is stored.
  bool baseFirst = (list & ((2u << rb) - 1)) == (1u << rb);
  if (!baseFirst) c->r[rb] = newBase;
  storeList(c, list, a);
  if (baseFirst) c->r[rb] = newBase;
  return true;
}

template <uint32_t H> bool thumbLoadMultiple(CpuState* c, uint32_t op) {
  constexpr uint32_t rb = H & 7;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[rb];
  // Write-back comes first, so a listed base ends with its loaded value.
  c->r[rb] = a + 4 * aluBitCount16(list);
  loadList(c, list, a);
  return true;
}

// ---- Format 16: conditional branch -------------------------------------------------------
template <uint32_t H> bool thumbBranchConditional(CpuState* c, uint32_t op) {
  // The ARM condition codes, EQ to LE. Target = PC + offset * 2; stored + 2.
  if ((armConditionTable[H & 15] >> aluConditionFlags(c->cpsr)) & 1)
    c->r[15] += uint32_t(int32_t(op << 24) >> 23) + 2;
  return true;
}

// ---- Format 17: SWI ----------------------------------------------------------------------
bool thumbSwi(CpuState*, uint32_t) {
  cpuSoftwareInterrupt();
  return false;
}

// ---- Formats 18 and 19: branches ---------------------------------------------------------
bool thumbBranch(CpuState* c, uint32_t op) {
  c->r[15] += uint32_t(int32_t(op << 21) >> 20) + 2;
  return true;
}

// The two BL halves are independent instructions that meet through LR.
bool thumbBranchLinkHigh(CpuState* c, uint32_t op) {
  c->r[14] = c->r[15] + uint32_t(int32_t(op << 21) >> 9);
  return true;
}

bool thumbBranchLinkLow(CpuState* c, uint32_t op) {
  uint32_t next = c->r[15] - 1; // the following instruction, bit 0 set
  c->r[15] = c->r[14] + (op & 0x7FF) * 2 + 2;
  c->r[14] = next;
  return true;
}

// ---- Tables ------------------------------------------------------------------------------

template <uint32_t H> constexpr ThumbHandler thumbHandlerFor() {
  if constexpr (H < 0x18)
    return &thumbShiftImmediate<H>;
  else if constexpr (H < 0x20)
    return &thumbAddSub<H>;
  else if constexpr (H < 0x40)
    return &thumbImmediate<H>;
  else if constexpr (H < 0x44)
    return &thumbAluFormat;
  else if constexpr (H < 0x48)
    return &thumbHighRegister<H>;
  else if constexpr (H < 0x50)
    return &thumbLoadPcRelative<H>;
  else if constexpr (H < 0x60)
    return &thumbTransferRegister<H>;
  else if constexpr (H < 0x90)
    return &thumbTransferImmediate<H>;
  else if constexpr (H < 0xA0)
    return &thumbTransferSp<H>;
  else if constexpr (H < 0xB0)
    return &thumbLoadAddress<H>;
  else if constexpr (H == 0xB0 || H == 0xB1)
    return &thumbAdjustSp;
  else if constexpr (H == 0xB4 || H == 0xB5)
    return &thumbPush<H>;
  else if constexpr (H == 0xBC || H == 0xBD)
    return &thumbPop<H>;
  else if constexpr (H >= 0xC0 && H < 0xC8)
    return &thumbStoreMultiple<H>;
  else if constexpr (H >= 0xC8 && H < 0xD0)
    return &thumbLoadMultiple<H>;
  else if constexpr (H >= 0xD0 && H < 0xDE)
    return &thumbBranchConditional<H>;
  else if constexpr (H == 0xDF)
    return &thumbSwi;
  else if constexpr (H >= 0xE0 && H < 0xE8)
    return &thumbBranch;
  else if constexpr (H >= 0xF0 && H < 0xF8)
    return &thumbBranchLinkHigh;
  else if constexpr (H >= 0xF8)
    return &thumbBranchLinkLow;
  else
    return &armUndefined; // B2-B3, B6-BB, BE-BF, DE, E8-EF: the same stop as in ARM state
}

template <size_t... I> constexpr std::array<ThumbHandler, 256> makeDispatchTable(std::index_sequence<I...>) {
  return {thumbHandlerFor<uint32_t(I)>()...};
}

template <size_t... I> constexpr std::array<ThumbAluHandler, 16> makeAluTable(std::index_sequence<I...>) {
  return {&thumbAlu<uint32_t(I)>...};
}

} // namespace

constexpr std::array<ThumbHandler, 256> thumbDispatchTable =
    makeDispatchTable(std::make_index_sequence<256>());
constexpr std::array<ThumbAluHandler, 16> thumbAluTable = makeAluTable(std::make_index_sequence<16>());

uint32_t g_thumbBreakpointsEnabled = 0;
void (*g_thumbBreakpointPassed)(uint32_t address) = nullptr;

namespace {

// The dispatch table as the loop's switch: the case of each high byte calls that entry's
// handler directly (see core/dispatch_switch.h); the ALU format switches again on its
// own table.
template <size_t K> [[gnu::always_inline]] inline bool executeAlu(CpuState* c, uint32_t op) {
  constexpr ThumbAluHandler handler = thumbAluTable[K];
  return handler(c, op);
}

template <size_t H> [[gnu::always_inline]] inline bool execute(CpuState* c, uint32_t op) {
  if constexpr (H >= 0x40 && H < 0x44) {
    switch ((op >> 6) & 15) {
#define THUMB_ALU_CASE(k)                                                                                    \
  case k: return executeAlu<k>(c, op);
      DISPATCH_CASES_16(THUMB_ALU_CASE, 0)
#undef THUMB_ALU_CASE
    default: __builtin_unreachable();
    }
  } else {
    constexpr ThumbHandler handler = thumbDispatchTable[H];
    return handler(c, op);
  }
}

// B and the conditional branches: the closing branches of a waiting loop.
constexpr bool isBranch(uint32_t h) {
  return (h >= 0xD0 && h < 0xDE) || (h >= 0xE0 && h < 0xE8);
}
// The offset bits that are all set when a branch goes back by 1 to 16 instructions
// (offset field -16 to -1; -1 is the next instruction and no loop).
constexpr uint32_t backwardMask(uint32_t h) {
  return h < 0xE0 ? 0xF0 : 0x7F0;
}

// How a pass looks at breakpoint bytes: not at all; stopping on them, while a debugger asks
// for breakpoints in Thumb code (g_thumbBreakpointsEnabled) and one is set somewhere; or
// telling g_thumbBreakpointPassed about a user breakpoint it runs over.
enum BreakpointMode { BREAKPOINTS_NONE, BREAKPOINTS_STOP, BREAKPOINTS_NOTICE };

// Watch checks the loads and stores against the watchpoints.
template <BreakpointMode Mode, bool Watch> [[gnu::flatten]] int32_t runPass(int32_t budget) {
  CpuState* c = g_cpu;
  uint32_t executed = 0;
  FetchWindow window;
  uint32_t busy = 1; // the last branch found rejected as a waiting loop; 1 is no address
  while (g_cycles < budget) {
    uint32_t pc = c->r[15];
    if (pc & 1) [[unlikely]] {
      g_emuState = EMU_UNDEFINED;
      break;
    }
    pc += 2;
    c->r[15] = pc;
    uint32_t address = pc - 4;
    uint32_t offset = window.offsetOf(address, memSeqCost16);
    if constexpr (Mode == BREAKPOINTS_NOTICE) {
      if ((window.breakpoints[offset] & BP_USER) && g_thumbBreakpointPassed) [[unlikely]]
        g_thumbBreakpointPassed(address);
    }
    if constexpr (Mode == BREAKPOINTS_STOP) {
      if (window.breakpoints[offset]) [[unlikely]] {
        if (!g_stepOverBreakpoint) {
          c->r[15] = pc - 2;
          g_emuState = EMU_BREAKPOINT;
          break;
        }
        g_stepOverBreakpoint = 0;
      }
    }
    uint16_t op;
    std::memcpy(&op, window.host + offset, 2);
    g_cycles += window.cost;
    ++executed;
    bool watched = false;
    if constexpr (Watch) watched = watchCheckThumb(c, op);
    bool next;
    switch (op >> 8) {
#define THUMB_CASE(k)                                                                                        \
  case k:                                                                                                    \
    next = execute<k>(c, op);                                                                                \
    if constexpr (isBranch(k) && Mode == BREAKPOINTS_NONE && !Watch) {                                       \
      /* back by 1 to 16 instructions and taken: perhaps a waiting loop */                                   \
      if (address != busy && (op & backwardMask(k)) == backwardMask(k) && c->r[15] != pc) [[unlikely]] {     \
        if (idleRejected(address))                                                                           \
          busy = address;                                                                                    \
        else                                                                                                 \
          executed += idleThumbLoop(address, c->r[15] - 2, budget);                                          \
      }                                                                                                      \
    }                                                                                                        \
    break;
      DISPATCH_CASES_256(THUMB_CASE, 0)
#undef THUMB_CASE
    default: __builtin_unreachable();
    }
    if (watched) [[unlikely]] {
      watchAfterInstruction();
      break;
    }
    if (!next) break;
  }
  g_instructionCount += executed;
  return g_cycles;
}

template <bool Watch> int32_t runThumb(int32_t budget) {
  if (g_thumbBreakpointsEnabled) {
    // As in ARM state: the step-over permission lasts only while the next instruction
    // carries a breakpoint.
    if (g_stepOverBreakpoint && !bpRead8(g_cpu->r[15] - 2)) g_stepOverBreakpoint = 0;
    if (g_bpAnySet) return runPass<BREAKPOINTS_STOP, Watch>(budget);
  } else if (g_thumbBreakpointPassed && g_bpAnySet) [[unlikely]] {
    return runPass<BREAKPOINTS_NOTICE, Watch>(budget);
  }
  return runPass<BREAKPOINTS_NONE, Watch>(budget);
}

} // namespace

int32_t emuRunThumb(int32_t budget) {
  g_cycles = 0;
  return g_watchAnySet ? runThumb<true>(budget) : runThumb<false>(budget);
}
