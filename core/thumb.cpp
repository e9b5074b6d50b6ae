// Thumb interpreter: one pass executes ARMv4T Thumb instructions until the cycle budget is
// spent, the processor leaves Thumb state or an unimplemented opcode is met.
//
// r15 convention in Thumb state: between instructions r15 = next fetch + 2; the loop adds
// 2 and fetches from r15 - 4, so during an instruction r15 reads as its address + 4 (the
// architectural PC); a jump to T stores T + 2.
//
// A pass keeps r15 and its cycle count in host registers (Pass below): g_cpu->r[15] and
// g_cycles are brought up to date before anything outside the pass can read them (a store
// that may take an interrupt, SWI, the idle shortcut) and when the pass ends.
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

// The state a pass keeps out of memory: r15 as the instruction sees it (its address + 4)
// and the cycles the pass has used (g_cycles' value).
struct Pass {
  CpuState* c;
  uint32_t pc;
  int32_t cycles;
};

// A handler of the pass loop; false ends the pass after the instruction.
using PassHandler = bool (*)(Pass& p, uint32_t op);

// ---- Flags ----------------------------------------------------------------------------
// The shared helpers of core/alu.h compute results with the host's arithmetic and
// translate its flags through flagTable; every flag-setting instruction writes the whole
// top byte of the CPSR, which clears bits 27-24.

inline uint32_t addWithFlags(Pass& p, uint32_t a, uint32_t b) {
  return aluAdd(a, b, 0, p.c->cpsr);
}
inline uint32_t subWithFlags(Pass& p, uint32_t a, uint32_t b) {
  return aluSubtract(a, b, 0, p.c->cpsr);
}
// N and Z from the result; C and V kept.
inline void logicFlags(Pass& p, uint32_t r) {
  aluLogicalFlags(p.c->cpsr, r);
}
// N and Z from the result, C from the shifter; V kept.
inline void shiftFlags(Pass& p, uint32_t r, uint32_t carryOut) {
  aluLogicalFlagsC(p.c->cpsr, r, carryOut);
}

// ---- Memory access --------------------------------------------------------------------
// Loads read host memory in place (unaligned, no rotation, no side effect); stores go
// through the store routines, whose count may carry EMU_LEAVE_FLAG.

// T is uint8_t, int8_t, uint16_t, int16_t or uint32_t; the signed types sign-extend.
template <typename T> inline uint32_t load(Pass& p, uint32_t a) {
  p.cycles += 2 + (sizeof(T) == 4 ? memCost32 : memCost16)[memRegionOf(a)];
  T v;
  std::memcpy(&v, memHostPtr(a), sizeof v);
  return uint32_t(int32_t(v));
}

// A word of a block load: the region's sequential cost and nothing else.
inline uint32_t loadSequentialWord(Pass& p, uint32_t a) {
  p.cycles += memSeqCost32[memRegionOf(a)];
  return memRead32(a);
}

// T is uint8_t, uint16_t or uint32_t: the low bytes of v that go out. An I/O store may
// take an interrupt, which reads and moves r15: it is up to date in memory during the
// store, and taken back from there when the store says so.
template <typename T> inline void store(Pass& p, uint32_t a, uint32_t v) {
  p.c->r[15] = p.pc;
  int32_t cost;
  if constexpr (sizeof(T) == 1)
    cost = memWrite8(a, uint8_t(v));
  else if constexpr (sizeof(T) == 2)
    cost = memWrite16(a, uint16_t(v));
  else
    cost = memWrite32(a, v);
  p.cycles += 1 + cost;
  if (cost & EMU_LEAVE_FLAG) [[unlikely]]
    p.pc = p.c->r[15];
}

// Rd loaded from or stored at a; T as for load and store.
template <typename T, bool Load> inline bool transfer(Pass& p, uint32_t rd, uint32_t a) {
  if constexpr (Load)
    p.c->r[rd] = load<T>(p, a);
  else
    store<T>(p, a, p.c->r[rd]);
  return true;
}

// ---- Format 1: shift by immediate -------------------------------------------------------
// LSL #0 moves Rs and keeps C; LSR #0 and ASR #0 shift by 32.
template <uint32_t H> bool thumbShiftImmediate(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftImmC<int(H >> 3)>(c->r[(op >> 3) & 7], (op >> 6) & 31, carry);
  c->r[op & 7] = r;
  shiftFlags(p, r, carry);
  return true;
}

// ---- Format 2: add/subtract with a register or a 3-bit immediate -------------------------
template <uint32_t H> bool thumbAddSub(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr bool immediate = H & 4;
  constexpr bool subtract = H & 2;
  uint32_t field = (op >> 6) & 7;
  uint32_t b = immediate ? field : c->r[field];
  uint32_t a = c->r[(op >> 3) & 7];
  c->r[op & 7] = subtract ? subWithFlags(p, a, b) : addWithFlags(p, a, b);
  return true;
}

// ---- Format 3: MOV/CMP/ADD/SUB with an 8-bit immediate ---------------------------------
template <uint32_t H> bool thumbImmediate(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr uint32_t opcode = (H >> 3) & 3;
  constexpr uint32_t rd = H & 7;
  uint32_t imm = op & 0xFF;
  if constexpr (opcode == 0) {
    c->r[rd] = imm;
    logicFlags(p, imm);
  } else if constexpr (opcode == 1) {
    subWithFlags(p, c->r[rd], imm);
  } else if constexpr (opcode == 2) {
    c->r[rd] = addWithFlags(p, c->r[rd], imm);
  } else {
    c->r[rd] = subWithFlags(p, c->r[rd], imm);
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
template <int Type> inline void shiftByRegister(Pass& p, uint32_t rd, uint32_t amount) {
  CpuState* c = p.c;
  uint32_t carry = aluCarryFlag(c->cpsr);
  uint32_t r = aluShiftRegC<Type>(c->r[rd], amount & 0xFF, carry);
  c->r[rd] = r;
  shiftFlags(p, r, carry);
}

template <uint32_t Op> bool thumbAlu(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  uint32_t rd = op & 7;
  uint32_t s = c->r[(op >> 3) & 7];
  uint32_t d = c->r[rd];
  if constexpr (Op == THUMB_AND) {
    c->r[rd] = d & s;
    logicFlags(p, d & s);
  } else if constexpr (Op == THUMB_EOR) {
    c->r[rd] = d ^ s;
    logicFlags(p, d ^ s);
  } else if constexpr (Op == THUMB_LSL) {
    shiftByRegister<ALU_LSL>(p, rd, s);
  } else if constexpr (Op == THUMB_LSR) {
    shiftByRegister<ALU_LSR>(p, rd, s);
  } else if constexpr (Op == THUMB_ASR) {
    shiftByRegister<ALU_ASR>(p, rd, s);
  } else if constexpr (Op == THUMB_ADC) {
    c->r[rd] = aluAdd(d, s, aluCarryFlag(c->cpsr), c->cpsr);
  } else if constexpr (Op == THUMB_SBC) {
    c->r[rd] = aluSubtract(d, s, aluCarryFlag(c->cpsr) ^ 1, c->cpsr); // borrows NOT C
  } else if constexpr (Op == THUMB_ROR) {
    shiftByRegister<ALU_ROR>(p, rd, s);
  } else if constexpr (Op == THUMB_TST) {
    logicFlags(p, d & s);
  } else if constexpr (Op == THUMB_NEG) {
    c->r[rd] = subWithFlags(p, 0, s);
  } else if constexpr (Op == THUMB_CMP) {
    subWithFlags(p, d, s);
  } else if constexpr (Op == THUMB_CMN) {
    addWithFlags(p, d, s);
  } else if constexpr (Op == THUMB_ORR) {
    c->r[rd] = d | s;
    logicFlags(p, d | s);
  } else if constexpr (Op == THUMB_MUL) {
    // The multiplier array retires 8 bits of Rd per internal cycle.
    if (d != 0) p.cycles += (31 - std::countl_zero(d)) / 8;
    c->r[rd] = d * s;
    logicFlags(p, d * s);
  } else if constexpr (Op == THUMB_BIC) {
    c->r[rd] = d & ~s;
    logicFlags(p, d & ~s);
  } else {
    c->r[rd] = ~s;
    logicFlags(p, ~s);
  }
  return true;
}

// The operation's handler is chosen by a switch, so that the pass loop jumps to it
// directly (see core/dispatch_switch.h).
[[gnu::always_inline]] inline bool thumbAluFormat(Pass& p, uint32_t op) {
  switch ((op >> 6) & 15) {
#define THUMB_ALU_CASE(k)                                                                                    \
  case k: return thumbAlu<k>(p, op);
    DISPATCH_CASES_16(THUMB_ALU_CASE, 0)
#undef THUMB_ALU_CASE
  default: __builtin_unreachable();
  }
}

// ---- Format 5: high-register ADD/CMP/MOV and BX -----------------------------------------
// Destination: bit 7 as bit 3 with bits 2-0; source: bits 6-3. r15 reads as the
// instruction + 4; a write to r15 is a jump with bit 0 cleared.
inline uint32_t highRegister(const Pass& p, uint32_t n) {
  return n == 15 ? p.pc : p.c->r[n];
}

template <uint32_t H> bool thumbHighRegister(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr uint32_t opcode = H & 3;
  uint32_t s = highRegister(p, (op >> 3) & 15);
  if constexpr (opcode == 3) {
    // BX; bit 7 is ignored. Bit 0 of the target selects the instruction set.
    p.cycles += 2;
    if (s & 1) {
      p.pc = (s + 2) & ~1u;
      return true;
    }
    c->cpsr &= ~CPSR_T;
    p.pc = s + 4;
    return false;
  } else {
    uint32_t rd = (op & 7) | ((op >> 4) & 8);
    if constexpr (opcode == 1) {
      subWithFlags(p, highRegister(p, rd), s);
      return true;
    } else {
      uint32_t v = opcode == 0 ? highRegister(p, rd) + s : s;
      if (rd == 15)
        p.pc = (v + 2) & ~1u;
      else
        c->r[rd] = v;
      return true;
    }
  }
}

// ---- Format 6: PC-relative load ----------------------------------------------------------
template <uint32_t H> bool thumbLoadPcRelative(Pass& p, uint32_t op) {
  uint32_t a = (p.pc + (op & 0xFF) * 4) & ~3u;
  p.cycles += memCost32[memRegionOf(a)];
  p.c->r[H & 7] = memRead32(a);
  return true;
}

// ---- Formats 7 and 8: load/store with a register offset ---------------------------------
// By bits 11-9: STR, STRH, STRB, LDSB, LDR, LDRH, LDRB, LDSH.
using RegisterOffsetTypes =
    std::tuple<uint32_t, uint16_t, uint8_t, int8_t, uint32_t, uint16_t, uint8_t, int16_t>;

template <uint32_t H> bool thumbTransferRegister(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr uint32_t opcode = (H >> 1) & 7;
  using T = std::tuple_element_t<opcode, RegisterOffsetTypes>;
  return transfer<T, (opcode >= 3)>(p, op & 7, c->r[(op >> 3) & 7] + c->r[(op >> 6) & 7]);
}

// ---- Formats 9 and 10: load/store with a 5-bit immediate offset ---------------------------
// Words at 60-6F, bytes at 70-7F, halfwords at 80-8F; the offset counts units of the size.
template <uint32_t H> bool thumbTransferImmediate(Pass& p, uint32_t op) {
  using T = std::conditional_t<(H < 0x70), uint32_t, std::conditional_t<(H < 0x80), uint8_t, uint16_t>>;
  return transfer<T, (H & 8) != 0>(p, op & 7, p.c->r[(op >> 3) & 7] + ((op >> 6) & 31) * uint32_t(sizeof(T)));
}

// ---- Format 11: SP-relative load/store ---------------------------------------------------
template <uint32_t H> bool thumbTransferSp(Pass& p, uint32_t op) {
  return transfer<uint32_t, (H & 8) != 0>(p, H & 7, p.c->r[13] + (op & 0xFF) * 4);
}

// ---- Format 12: load address -------------------------------------------------------------
template <uint32_t H> bool thumbLoadAddress(Pass& p, uint32_t op) {
  uint32_t offset = (op & 0xFF) * 4;
  if constexpr (H & 8)
    p.c->r[H & 7] = p.c->r[13] + offset;
  else
    p.c->r[H & 7] = (p.pc + offset) & ~3u;
  return true;
}

// ---- Format 13: adjust SP ----------------------------------------------------------------
bool thumbAdjustSp(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  uint32_t offset = (op & 0x7F) * 4;
  c->r[13] = (op & 0x80) ? c->r[13] - offset : c->r[13] + offset;
  return true;
}

// Registers of an 8-bit list in increasing order at increasing addresses from a; both
// return the address after the last word.
inline uint32_t storeList(Pass& p, uint32_t list, uint32_t a) {
  for (; list; list &= list - 1, a += 4)
    store<uint32_t>(p, a, p.c->r[std::countr_zero(list)]);
  return a;
}
inline uint32_t loadList(Pass& p, uint32_t list, uint32_t a) {
  for (; list; list &= list - 1, a += 4)
    p.c->r[std::countr_zero(list)] = loadSequentialWord(p, a);
  return a;
}

// ---- Format 14: PUSH/POP -----------------------------------------------------------------
template <uint32_t H> bool thumbPush(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr bool withLr = H & 1;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[13] - 4 * (aluBitCount16(list) + withLr);
  c->r[13] = a;
  a = storeList(p, list, a);
  if constexpr (withLr) store<uint32_t>(p, a, c->r[14]);
  return true;
}

// The PC word is placed in r15 plus 1: an odd value (a return address from BL or PUSH
// {LR}) continues in Thumb state at the value with bit 0 cleared; an even one leaves r15
// odd, which stops the next loop step (the pass loop looks at it only after the handlers
// that can leave it so: this one and BL's second half).
template <uint32_t H> bool thumbPop(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr bool withPc = H & 1;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[13];
  c->r[13] = a + 4 * (aluBitCount16(list) + withPc);
  a = loadList(p, list, a);
  if constexpr (withPc) {
    p.pc = loadSequentialWord(p, a) + 1;
    return (p.pc & 1) == 0;
  }
  return true;
}

// ---- Format 15: multiple load/store ------------------------------------------------------
// An empty list transfers nothing and writes the base back unchanged.
template <uint32_t H> bool thumbStoreMultiple(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr uint32_t rb = H & 7;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[rb];
  uint32_t newBase = a + 4 * aluBitCount16(list);
  // The base as the lowest listed register stores its old value; in any other position
  // the write-back has already happened and the new base is stored.
  bool baseFirst = (list & ((2u << rb) - 1)) == (1u << rb);
  if (!baseFirst) c->r[rb] = newBase;
  storeList(p, list, a);
  if (baseFirst) c->r[rb] = newBase;
  return true;
}

template <uint32_t H> bool thumbLoadMultiple(Pass& p, uint32_t op) {
  CpuState* c = p.c;
  constexpr uint32_t rb = H & 7;
  uint32_t list = op & 0xFF;
  uint32_t a = c->r[rb];
  // Write-back comes first, so a listed base ends with its loaded value.
  c->r[rb] = a + 4 * aluBitCount16(list);
  loadList(p, list, a);
  return true;
}

// ---- Format 16: conditional branch -------------------------------------------------------
template <uint32_t H> bool thumbBranchConditional(Pass& p, uint32_t op) {
  // The ARM condition codes, EQ to LE. Target = PC + offset * 2; stored + 2.
  if ((armConditionTable[H & 15] >> aluConditionFlags(p.c->cpsr)) & 1)
    p.pc += uint32_t(int32_t(op << 24) >> 23) + 2;
  return true;
}

// ---- Format 17: SWI ----------------------------------------------------------------------
bool thumbSwi(Pass& p, uint32_t) {
  p.c->r[15] = p.pc;
  g_cycles = p.cycles;
  cpuSoftwareInterrupt();
  p.pc = p.c->r[15];
  p.cycles = g_cycles;
  return false;
}

// ---- Formats 18 and 19: branches ---------------------------------------------------------
bool thumbBranch(Pass& p, uint32_t op) {
  p.pc += uint32_t(int32_t(op << 21) >> 20) + 2;
  return true;
}

// The two BL halves are independent instructions that meet through LR.
bool thumbBranchLinkHigh(Pass& p, uint32_t op) {
  p.c->r[14] = p.pc + uint32_t(int32_t(op << 21) >> 9);
  return true;
}

// An odd LR leaves r15 odd, as POP does.
bool thumbBranchLinkLow(Pass& p, uint32_t op) {
  uint32_t next = p.pc - 1; // the following instruction, bit 0 set
  p.pc = p.c->r[14] + (op & 0x7FF) * 2 + 2;
  p.c->r[14] = next;
  return (p.pc & 1) == 0;
}

// B2-B3, B6-BB, BE-BF, DE, E8-EF: the same stop as in ARM state.
bool thumbUndefined(Pass& p, uint32_t op) {
  return armUndefined(p.c, op);
}

// ---- Tables ------------------------------------------------------------------------------

template <uint32_t H> constexpr PassHandler thumbHandlerFor() {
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
    return &thumbUndefined;
}

// A pass handler as a table entry for callers outside a pass: r15 and the cycle count
// are taken from memory and put back.
template <PassHandler Handler> bool tableEntry(CpuState* c, uint32_t op) {
  Pass p{c, c->r[15], g_cycles};
  bool next = Handler(p, op);
  c->r[15] = p.pc;
  g_cycles = p.cycles;
  return next;
}

template <size_t... I> constexpr std::array<ThumbHandler, 256> makeDispatchTable(std::index_sequence<I...>) {
  return {(thumbHandlerFor<uint32_t(I)>() == &thumbUndefined
               ? &armUndefined
               : &tableEntry<thumbHandlerFor<uint32_t(I)>()>)...};
}

template <size_t... I> constexpr std::array<ThumbAluHandler, 16> makeAluTable(std::index_sequence<I...>) {
  return {&tableEntry<&thumbAlu<uint32_t(I)>>...};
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
// own operation.
template <size_t H> [[gnu::always_inline]] inline bool execute(Pass& p, uint32_t op) {
  constexpr PassHandler handler = thumbHandlerFor<uint32_t(H)>();
  return handler(p, op);
}

// How a pass looks at breakpoint bytes: not at all; stopping on them, while a debugger asks
// for breakpoints in Thumb code (g_thumbBreakpointsEnabled) and one is set somewhere; or
// telling g_thumbBreakpointPassed about a user breakpoint it runs over.
enum BreakpointMode { BREAKPOINTS_NONE, BREAKPOINTS_STOP, BREAKPOINTS_NOTICE };

// r15 and the cycle count in memory, for code outside the pass.
inline void writeBack(const Pass& p) {
  p.c->r[15] = p.pc;
  g_cycles = p.cycles;
}
inline void readBack(Pass& p) {
  p.pc = p.c->r[15];
  p.cycles = g_cycles;
}

// Watch checks the loads and stores against the watchpoints.
template <BreakpointMode Mode, bool Watch> [[gnu::flatten]] int32_t runPass(int32_t budget) {
  Pass p{g_cpu, g_cpu->r[15], g_cycles};
  uint32_t executed = 0;
  FetchWindow window;
  uint32_t busy = 1; // the last branch found rejected as a waiting loop; 1 is no address
  // r15 is odd only at the start or after the handlers that end the pass when they leave
  // it so; the next step would stop there, unless the budget is spent.
  bool odd = p.pc & 1;
  while (!odd && p.cycles < budget) {
    uint32_t address = p.pc - 2;
    p.pc += 2;
    uint32_t offset = window.offsetOf(address, memSeqCost16);
    if constexpr (Mode == BREAKPOINTS_NOTICE) {
      if ((window.breakpoints[offset] & BP_USER) && g_thumbBreakpointPassed) [[unlikely]] {
        writeBack(p);
        g_thumbBreakpointPassed(address);
        readBack(p);
      }
    }
    if constexpr (Mode == BREAKPOINTS_STOP) {
      if (window.breakpoints[offset]) [[unlikely]] {
        if (!g_stepOverBreakpoint) {
          p.pc = address + 2;
          g_emuState = EMU_BREAKPOINT;
          break;
        }
        g_stepOverBreakpoint = 0;
      }
    }
    uint16_t half;
    std::memcpy(&half, window.host + offset, 2);
    uint32_t op = half;
    p.cycles += window.cost;
    ++executed;
    bool watched = false;
    if constexpr (Watch) {
      p.c->r[15] = p.pc; // the check reads r15 for PC-relative loads and the hit's address
      watched = watchCheckThumb(p.c, op);
    }
    bool next;
    switch (op >> 8) {
#define THUMB_CASE(k)                                                                                        \
  case k:                                                                                                    \
    next = execute<k>(p, op);                                                                                \
    if constexpr (idleThumbClosesLoop(k) && Mode == BREAKPOINTS_NONE && !Watch) {                            \
      /* back by 1 to 16 instructions and taken: perhaps a waiting loop */                                   \
      constexpr uint32_t back = idleThumbBackwardMask(k);                                                    \
      if (address != busy && (op & back) == back && p.pc != address + 4) [[unlikely]] {                      \
        if (idleRejected(address)) {                                                                         \
          busy = address;                                                                                    \
        } else {                                                                                             \
          writeBack(p);                                                                                      \
          executed += idleThumbLoop(address, p.pc - 2, budget);                                              \
          readBack(p);                                                                                       \
        }                                                                                                    \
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
    if (!next) {
      odd = p.pc & 1;
      break;
    }
  }
  if (odd && p.cycles < budget) [[unlikely]]
    g_emuState = EMU_UNDEFINED;
  writeBack(p);
  g_instructionCount += executed;
  return p.cycles;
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
