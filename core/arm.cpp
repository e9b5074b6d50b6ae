// ARM interpreter: the pass loop, branches, SWI, the undefined handler and the dispatch
// tables, built at compile time.
//
// r15 convention in ARM state: between instructions r15 = next fetch + 4; the loop adds 4
// and fetches from r15 - 8, so during an instruction r15 reads as its address + 8 (the
// architectural PC); a jump to T stores T + 4.
//
// A pass keeps its cycle count in a host register: the handlers add to `cycles`, and
// g_cycles receives it before anything outside the pass can read it (SWI, the idle
// shortcut) and when the pass ends.
#include "core/arm.h"

#include <cstring>
#include <utility>

#include "core/arm_dataproc.h"
#include "core/arm_transfer.h"
#include "core/dispatch_switch.h"
#include "core/emu.h"
#include "core/fetch_window.h"
#include "core/idle.h"
#include "core/memsystem.h"
#include "core/watch.h"

void cpuSoftwareInterrupt() {
  g_cycles += 1;
  enterException(CPU_VECTOR_SWI, CPU_MODE_SVC);
  g_cycles += 1;
}

bool armUndefined(CpuState*, uint32_t) {
  g_emuState = EMU_UNDEFINED;
  return false;
}

namespace arm {
namespace {

// A handler of the pass loop; false ends the pass after the instruction.
using PassHandler = bool (*)(CpuState* c, uint32_t op, int32_t& cycles);

template <bool Link> bool branch(CpuState* c, uint32_t op, int32_t& cycles) {
  cycles += 2;
  if constexpr (Link) c->r[14] = c->r[15] - 4;
  c->r[15] += uint32_t(int32_t(op << 8) >> 6) + 4;
  return true;
}

// Bits 19-8 are not looked at.
bool branchExchange(CpuState* c, uint32_t op, int32_t& cycles) {
  cycles += 2;
  uint32_t target = c->r[op & 15];
  if (target & 1) {
    // Thumb state: the Thumb interpreter takes over at the next pass.
    c->r[15] = (target + 2) & ~1u;
    c->cpsr |= CPSR_T;
    return false;
  }
  c->r[15] = target + 4;
  return true;
}

bool softwareInterrupt(CpuState*, uint32_t, int32_t& cycles) {
  g_cycles = cycles;
  cpuSoftwareInterrupt();
  cycles = g_cycles;
  return true;
}

bool undefined(CpuState* c, uint32_t op, int32_t&) {
  return armUndefined(c, op);
}

// ---- Handler families, instantiated once per template argument combination ---------------

template <typename Family, size_t... I> constexpr auto handlersOf(std::index_sequence<I...>) {
  return std::array<PassHandler, sizeof...(I)>{Family::template at<I>()...};
}
template <typename Family> constexpr auto handlersOf() {
  return handlersOf<Family>(std::make_index_sequence<Family::COUNT>{});
}

// Index: opcode * 18 + S * 9 + operand form. TST, TEQ, CMP and CMN without S are other
// instructions; their slots are never used.
struct DataProcessingFamily {
  static constexpr size_t COUNT = 16 * 2 * ARM_OPERAND_FORM_COUNT;
  template <size_t I> static constexpr PassHandler at() {
    constexpr int op = int(I / 18), form = int(I % 9);
    constexpr bool s = (I / 9) & 1;
    if constexpr (!s && !writesRd(op))
      return &undefined;
    else
      return &dataProcessing<op, s, form>;
  }
};

// Index: register offset * 128 + shift type * 32 + bits 24-20 (P, U, B, W, L).
struct SingleTransferFamily {
  static constexpr size_t COUNT = 256;
  template <size_t I> static constexpr PassHandler at() {
    constexpr bool reg = I & 128;
    constexpr int shift = reg ? int(I >> 5) & 3 : 0;
    return &singleTransfer<reg, shift, (I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
  }
};

// Index: bits 24-20 (P, U, I, W, L) * 4 + bits 6-5 (SH); SH 0 is a multiply slot, never used.
struct HalfwordTransferFamily {
  static constexpr size_t COUNT = 128;
  template <size_t I> static constexpr PassHandler at() {
    constexpr size_t b = I >> 2;
    constexpr int sh = I & 3;
    if constexpr (sh == 0)
      return &undefined;
    else
      return &halfwordTransfer<(b & 16) != 0, (b & 8) != 0, (b & 4) != 0, (b & 2) != 0, (b & 1) != 0, sh>;
  }
};

// Index: bits 24-20 (P, U, S, W, L) without S: P * 8 + U * 4 + W * 2 + L.
struct BlockTransferFamily {
  static constexpr size_t COUNT = 16;
  template <size_t I> static constexpr PassHandler at() {
    return &blockTransfer<(I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
  }
};

// Index: bits 23-20 of the multiply encodings: long, signed, accumulate, S.
struct MultiplyFamily {
  static constexpr size_t COUNT = 16;
  template <size_t I> static constexpr PassHandler at() {
    if constexpr (I & 8)
      return &multiplyLong<(I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
    else if constexpr (I & 4)
      return &undefined;
    else
      return &multiply<(I & 2) != 0, (I & 1) != 0>;
  }
};

constexpr auto dataProcessingHandlers = handlersOf<DataProcessingFamily>();
constexpr auto singleTransferHandlers = handlersOf<SingleTransferFamily>();
constexpr auto halfwordTransferHandlers = handlersOf<HalfwordTransferFamily>();
constexpr auto blockTransferHandlers = handlersOf<BlockTransferFamily>();
constexpr auto multiplyHandlers = handlersOf<MultiplyFamily>();

// ---- The dispatch map -------------------------------------------------------------------

constexpr bool between(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}

// The rules in the order they apply; `hi` is bits 27-20, `lo` bits 7-4.
constexpr uint8_t ruleOf(uint32_t index) {
  uint32_t hi = index >> 4, lo = index & 15;
  if (between(hi, 0xA0, 0xAF)) return 1;                               // B
  if (between(hi, 0xB0, 0xBF)) return 2;                               // BL
  if (between(hi, 0xF0, 0xFF)) return 3;                               // SWI
  if (between(hi, 0xC0, 0xEF)) return 4;                               // coprocessor: undefined
  if (between(hi, 0x60, 0x7F) && (lo & 1)) return 5;                   // undefined
  if (between(hi, 0x40, 0x7F)) return 6;                               // LDR, STR, LDRB, STRB
  if (between(hi, 0x80, 0x9F) && (hi & 0x04)) return 7;                // LDM/STM with S: undefined
  if (between(hi, 0x80, 0x9F)) return 8;                               // LDM, STM
  if (hi <= 0x03 && lo == 9) return 9;                                 // MUL, MLA
  if (between(hi, 0x08, 0x0F) && lo == 9) return 10;                   // long multiplies
  if ((between(hi, 0x04, 0x07) || between(hi, 0x10, 0x1F)) && lo == 9) // SWP, SWPB and the rest:
    return 11;                                                         // undefined
  if (hi <= 0x1F && (lo == 0xB || lo == 0xD || lo == 0xF)) return 12;  // halfword and signed
  if (hi == 0x10 && lo == 0) return 13;                                // MRS CPSR
  if (hi == 0x14 && lo == 0) return 14;                                // MRS SPSR
  if (hi == 0x12 && lo == 0) return 15;                                // MSR CPSR, Rm
  if (hi == 0x16 && lo == 0) return 16;                                // MSR SPSR, Rm
  if (hi == 0x12 && lo == 1) return 17;                                // BX
  if (hi == 0x10 || hi == 0x12 || hi == 0x14 || hi == 0x16) return 18; // undefined
  if (hi == 0x32) return 19;                                           // MSR CPSR flags, #imm
  if (hi == 0x36) return 20;                                           // MSR SPSR flags, #imm
  if (hi == 0x30 || hi == 0x34) return 21;                             // undefined
  if (between(hi, 0x20, 0x3F)) return 22;                              // data processing, immediate
  return 23;                                                           // data processing, register
}

// Every entry's handler has a number: the single handlers first, then each family's
// handlers by their index in the family. The dispatch table and the interpreter loop's
// switch (below) both come from handlerOfNumber.
enum HandlerNumber : uint32_t {
  HANDLER_B,
  HANDLER_BL,
  HANDLER_SWI,
  HANDLER_MRS_CPSR,
  HANDLER_MRS_SPSR,
  HANDLER_MSR_CPSR,
  HANDLER_MSR_SPSR,
  HANDLER_BX,
  HANDLER_MSR_CPSR_FLAGS,
  HANDLER_MSR_SPSR_FLAGS,
  HANDLER_UNDEFINED,
  HANDLER_SINGLE_TRANSFER = 16,
  HANDLER_BLOCK_TRANSFER = HANDLER_SINGLE_TRANSFER + SingleTransferFamily::COUNT,
  HANDLER_MULTIPLY = HANDLER_BLOCK_TRANSFER + BlockTransferFamily::COUNT,
  HANDLER_HALFWORD_TRANSFER = HANDLER_MULTIPLY + MultiplyFamily::COUNT,
  HANDLER_DATA_PROCESSING = HANDLER_HALFWORD_TRANSFER + HalfwordTransferFamily::COUNT,
  HANDLER_NUMBER_COUNT = HANDLER_DATA_PROCESSING + DataProcessingFamily::COUNT,
};

constexpr uint32_t handlerNumberOf(uint32_t index) {
  uint32_t hi = index >> 4, lo = index & 15;
  uint32_t opcode = (hi >> 1) & 15, s = hi & 1;
  switch (ruleOf(index)) {
  case 1: return HANDLER_B;
  case 2: return HANDLER_BL;
  case 3: return HANDLER_SWI;
  case 6: return HANDLER_SINGLE_TRANSFER + (((hi & 0x20) << 2) | ((lo & 6) << 4) | (hi & 31));
  case 8: return HANDLER_BLOCK_TRANSFER + (((hi >> 1) & 12) | (hi & 3));
  case 9:
  case 10: return HANDLER_MULTIPLY + (hi & 15);
  case 12: return HANDLER_HALFWORD_TRANSFER + (((hi & 31) << 2) | ((lo >> 1) & 3));
  case 13: return HANDLER_MRS_CPSR;
  case 14: return HANDLER_MRS_SPSR;
  case 15: return HANDLER_MSR_CPSR;
  case 16: return HANDLER_MSR_SPSR;
  case 17: return HANDLER_BX;
  case 19: return HANDLER_MSR_CPSR_FLAGS;
  case 20: return HANDLER_MSR_SPSR_FLAGS;
  case 22: return HANDLER_DATA_PROCESSING + opcode * 18 + s * 9 + ARM_OPERAND_IMM;
  case 23: {
    uint32_t type = (lo >> 1) & 3;
    uint32_t form = (lo & 1) ? ARM_OPERAND_LSL_REG + type : ARM_OPERAND_LSL_IMM + type;
    return HANDLER_DATA_PROCESSING + opcode * 18 + s * 9 + form;
  }
  default: return HANDLER_UNDEFINED; // rules 4, 5, 7, 11, 18, 21
  }
}

constexpr PassHandler handlerOfNumber(uint32_t number) {
  switch (number) {
  case HANDLER_B: return &branch<false>;
  case HANDLER_BL: return &branch<true>;
  case HANDLER_SWI: return &softwareInterrupt;
  case HANDLER_MRS_CPSR: return &mrs<false>;
  case HANDLER_MRS_SPSR: return &mrs<true>;
  case HANDLER_MSR_CPSR: return &msrRegister<false>;
  case HANDLER_MSR_SPSR: return &msrRegister<true>;
  case HANDLER_BX: return &branchExchange;
  case HANDLER_MSR_CPSR_FLAGS: return &msrFlagsImmediate<false>;
  case HANDLER_MSR_SPSR_FLAGS: return &msrFlagsImmediate<true>;
  default: break;
  }
  if (number >= HANDLER_NUMBER_COUNT) return &undefined;
  if (number >= HANDLER_DATA_PROCESSING) return dataProcessingHandlers[number - HANDLER_DATA_PROCESSING];
  if (number >= HANDLER_HALFWORD_TRANSFER)
    return halfwordTransferHandlers[number - HANDLER_HALFWORD_TRANSFER];
  if (number >= HANDLER_MULTIPLY) return multiplyHandlers[number - HANDLER_MULTIPLY];
  if (number >= HANDLER_BLOCK_TRANSFER) return blockTransferHandlers[number - HANDLER_BLOCK_TRANSFER];
  if (number >= HANDLER_SINGLE_TRANSFER) return singleTransferHandlers[number - HANDLER_SINGLE_TRANSFER];
  return &undefined;
}

// A pass handler as a table entry for callers outside a pass: the cycle count is taken
// from g_cycles and put back.
template <PassHandler Handler> bool tableEntry(CpuState* c, uint32_t op) {
  int32_t cycles = g_cycles;
  bool next = Handler(c, op, cycles);
  g_cycles = cycles;
  return next;
}

template <size_t... K> constexpr auto tableEntries(std::index_sequence<K...>) {
  return std::array<ArmHandler, sizeof...(K)>{
      (handlerOfNumber(K) == &undefined ? &armUndefined : &tableEntry<handlerOfNumber(K)>)...};
}
constexpr auto tableEntriesByNumber = tableEntries(std::make_index_sequence<HANDLER_NUMBER_COUNT>{});

constexpr ArmHandler handlerOf(uint32_t index) {
  return tableEntriesByNumber[handlerNumberOf(index)];
}

// N, Z, C, V are bits 3, 2, 1, 0 of the flag nibble.
constexpr bool conditionPasses(uint32_t cond, uint32_t flags) {
  bool n = flags & 8, z = flags & 4, c = flags & 2, v = flags & 1;
  switch (cond) {
  case 0x0: return z;
  case 0x1: return !z;
  case 0x2: return c;
  case 0x3: return !c;
  case 0x4: return n;
  case 0x5: return !n;
  case 0x6: return v;
  case 0x7: return !v;
  case 0x8: return c && !z;
  case 0x9: return !c || z;
  case 0xA: return n == v;
  case 0xB: return n != v;
  case 0xC: return !z && n == v;
  case 0xD: return z || n != v;
  case 0xE: return true;
  default: return false; // NV
  }
}

} // namespace
} // namespace arm

constexpr std::array<ArmHandler, ARM_DISPATCH_SIZE> armDispatchTable = [] {
  std::array<ArmHandler, ARM_DISPATCH_SIZE> t{};
  for (uint32_t i = 0; i < ARM_DISPATCH_SIZE; ++i)
    t[i] = arm::handlerOf(i);
  return t;
}();

constexpr std::array<uint8_t, ARM_DISPATCH_SIZE> armDispatchRules = [] {
  std::array<uint8_t, ARM_DISPATCH_SIZE> t{};
  for (uint32_t i = 0; i < ARM_DISPATCH_SIZE; ++i)
    t[i] = arm::ruleOf(i);
  return t;
}();

constexpr std::array<uint16_t, 16> armConditionTable = [] {
  std::array<uint16_t, 16> t{};
  for (uint32_t cond = 0; cond < 16; ++cond)
    for (uint32_t flags = 0; flags < 16; ++flags)
      if (arm::conditionPasses(cond, flags)) t[cond] |= uint16_t(1u << flags);
  return t;
}();

namespace arm {
namespace {

// The dispatch table as the loop's switch: every entry's handler number selects a case,
// and each case calls its handler directly (see core/dispatch_switch.h).
static_assert(HANDLER_NUMBER_COUNT <= 1024, "the switch has 1024 cases");
constexpr std::array<uint16_t, ARM_DISPATCH_SIZE> handlerNumbers = [] {
  std::array<uint16_t, ARM_DISPATCH_SIZE> t{};
  for (uint32_t i = 0; i < ARM_DISPATCH_SIZE; ++i)
    t[i] = uint16_t(handlerNumberOf(i));
  return t;
}();

template <size_t K> [[gnu::always_inline]] inline bool execute(CpuState* c, uint32_t op, int32_t& cycles) {
  if constexpr (K < HANDLER_NUMBER_COUNT) {
    constexpr PassHandler handler = handlerOfNumber(K);
    return handler(c, op, cycles);
  } else {
    return true; // no such handler: never reached
  }
}

// One pass. CheckBreakpoints is false while no breakpoint byte is set anywhere, so that
// the common case tests none; Watch checks the loads and stores against the watchpoints.
template <bool CheckBreakpoints, bool Watch = false> [[gnu::flatten]] int32_t runPass(int32_t budget) {
  CpuState* c = g_cpu;
  int32_t cycles = g_cycles;
  uint32_t executed = 0;
  FetchWindow window;
  uint32_t busy = 1; // the last branch found rejected as a waiting loop; 1 is no address
  while (cycles < budget) {
    uint32_t pc = c->r[15] + 4;
    c->r[15] = pc;
    uint32_t address = pc - 8;
    uint32_t offset = window.offsetOf(address, memSeqCost32);
    if constexpr (CheckBreakpoints) {
      if (window.breakpoints[offset]) [[unlikely]] {
        if (!g_stepOverBreakpoint) {
          c->r[15] = pc - 4;
          g_emuState = EMU_BREAKPOINT;
          break;
        }
        g_stepOverBreakpoint = 0;
      }
    }
    // The fetch address is never aligned; the spare bytes after every buffer keep a word
    // at the last offsets inside owned memory.
    uint32_t op;
    std::memcpy(&op, window.host + offset, 4);
    cycles += window.cost;
    ++executed; // a failed condition counts: the instruction was fetched and took its cycles
    // Condition AL (bits 31-28 = 0xE) in one comparison.
    if (op - 0xE0000000u >= 0x10000000u && !((armConditionTable[op >> 28] >> aluConditionFlags(c->cpsr)) & 1))
      continue;
    bool watched = false;
    if constexpr (Watch) watched = watchCheckArm(c, op);
    bool next;
    switch (handlerNumbers[armDispatchIndex(op)]) {
#define ARM_CASE(k)                                                                                          \
  case k:                                                                                                    \
    next = execute<k>(c, op, cycles);                                                                        \
    if constexpr (k == HANDLER_B && !CheckBreakpoints) {                                                     \
      if (address != busy && (op & 0x00FFFFF0) == 0x00FFFFF0) [[unlikely]] {                                 \
        if (idleRejected(address))                                                                           \
          busy = address;                                                                                    \
        else {                                                                                               \
          g_cycles = cycles;                                                                                 \
          executed += idleArmLoop(address, op, budget);                                                      \
          cycles = g_cycles;                                                                                 \
        }                                                                                                    \
      }                                                                                                      \
    }                                                                                                        \
    break;
      DISPATCH_CASES_1024(ARM_CASE)
#undef ARM_CASE
    default: __builtin_unreachable();
    }
    if (watched) [[unlikely]] {
      watchAfterInstruction();
      break;
    }
    if (!next) break;
  }
  g_cycles = cycles;
  g_instructionCount += executed;
  return cycles;
}

} // namespace
} // namespace arm

int32_t emuRunArm(int32_t budget) {
  g_cycles = 0;
  // The step-over permission lasts only while the next instruction carries a breakpoint.
  if (g_stepOverBreakpoint && !bpRead8(g_cpu->r[15] - 4)) g_stepOverBreakpoint = 0;
  if (g_watchAnySet) [[unlikely]]
    return arm::runPass<true, true>(budget);
  return g_bpAnySet ? arm::runPass<true>(budget) : arm::runPass<false>(budget);
}
