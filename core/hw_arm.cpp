// The hardware profile's ARM interpreter: ARMv4T as the ARM7TDMI executes it, every access
// through the hardware bus with its S/N/I cycle kinds, and the prefetched pipeline.
//
// r15 convention in ARM state, as in the classic interpreter: between instructions r15 =
// next fetch + 4; during an instruction r15 reads as its address + 8; a jump to T stores
// T + 4. The loop runs the pipeline's first opcode and fetches the one at r15 (address + 8).
#include <bit>
#include <cstring>
#include <utility>

#include "core/arm.h"
#include "core/arm_dataproc.h"
#include "core/arm_transfer.h"
#include "core/dispatch_switch.h"
#include "core/emu.h"
#include "core/hw_idle.h"
#include "core/hw_pipeline.h"
#include "core/idle.h"
#include "core/memsystem.h"
#include "core/watch.h"

HwPipeline g_hwPipeline = {{0, 0}, 0, 1, HW_SEQ};

void hwPipelineFlush() {
  g_hwPipeline.state = 1;
}

bool hwCheckInterrupt(CpuState* c, uint32_t oldCpsr) {
  if (!(oldCpsr & ~c->cpsr & CPSR_I)) return true;
  int32_t taken = irqCheck();
  g_cycles += taken;
  return taken == 0;
}

bool hwReturnFromException(CpuState* c, uint32_t target) {
  uint32_t mode = c->cpsr & CPU_MODE_MASK;
  if (!hwModeHasSpsr(mode)) {
    hwJumpInState(c, target);
    return true;
  }
  uint32_t old = c->cpsr;
  uint32_t restored = c->spsr;
  switchMode(mode, restored & CPU_MODE_MASK);
  c->cpsr = restored;
  hwJumpInState(c, target);
  if (!cpuModeValid(restored)) return false;
  if (!hwCheckInterrupt(c, old)) return false;
  return ((old ^ restored) & CPSR_T) == 0;
}

namespace hwarm {
namespace {

using namespace arm; // operand forms, ALU operation numbers and the shared operand decode

// The User-mode copy of register i, for LDM/STM with ^.
inline uint32_t& userRegister(CpuState* c, uint32_t i) {
  uint32_t mode = c->cpsr & CPU_MODE_MASK;
  if (i >= 8 && i != 15 && mode == CPU_MODE_FIQ) return c->userBank[i];
  if (i >= 13 && i != 15 && hwModeHasSpsr(mode)) return c->userBank[i];
  return c->r[i];
}

// A result for Rd: r15 receives it as a jump.
inline void setRegister(CpuState* c, uint32_t d, uint32_t value) {
  if (d == 15) [[unlikely]]
    hwArmJump(c, value);
  else
    c->r[d] = value;
}

inline uint32_t rotateLoaded(uint32_t word, uint32_t address) {
  return std::rotr(word, int((address & 3) * 8));
}

// ---- Branches, SWI ------------------------------------------------------------------------

template <bool Link> bool branch(CpuState* c, uint32_t op) {
  if constexpr (Link) c->r[14] = c->r[15] - 4;
  hwArmJump(c, c->r[15] + uint32_t(int32_t(op << 8) >> 6));
  return true;
}

bool branchExchange(CpuState* c, uint32_t op) {
  uint32_t target = c->r[op & 15];
  if (target & 1) {
    c->cpsr |= CPSR_T;
    hwThumbJump(c, target);
    return false;
  }
  hwArmJump(c, target);
  return true;
}

bool softwareInterrupt(CpuState* c, uint32_t) {
  enterException(CPU_VECTOR_SWI, CPU_MODE_SVC);
  hwArmJump(c, CPU_VECTOR_SWI);
  return true;
}

// ---- Data processing ------------------------------------------------------------------

template <int Op, bool S, int Form> bool dataProcessing(CpuState* c, uint32_t op) {
  uint32_t carry = aluCarryFlag(c->cpsr);
  constexpr bool wantShifterCarry = S && isLogical(Op);
  uint32_t op2 = operand2<Form, wantShifterCarry>(c, op, carry);
  uint32_t rn = 0;
  if constexpr (readsRn(Op)) {
    uint32_t n = (op >> 16) & 15;
    rn = c->r[n];
    // With a register-specified shift the operands are read a cycle later: r15 is + 12.
    if constexpr (Form >= ARM_OPERAND_LSL_REG) rn += n == 15 ? 4 : 0;
  }
  if constexpr (Form >= ARM_OPERAND_LSL_REG) hwIdle(1);
  uint32_t result;
  uint32_t flags = 0;
  if constexpr (Op == ARM_AND || Op == ARM_TST)
    result = rn & op2;
  else if constexpr (Op == ARM_EOR || Op == ARM_TEQ)
    result = rn ^ op2;
  else if constexpr (Op == ARM_ORR)
    result = rn | op2;
  else if constexpr (Op == ARM_MOV)
    result = op2;
  else if constexpr (Op == ARM_BIC)
    result = rn & ~op2;
  else if constexpr (Op == ARM_MVN)
    result = ~op2;
  else if constexpr (S) {
    if constexpr (Op == ARM_SUB || Op == ARM_CMP)
      result = aluSubtractFlags(rn, op2, 0, flags);
    else if constexpr (Op == ARM_RSB)
      result = aluSubtractFlags(op2, rn, 0, flags);
    else if constexpr (Op == ARM_ADD || Op == ARM_CMN)
      result = aluAddFlags(rn, op2, 0, flags);
    else if constexpr (Op == ARM_ADC)
      result = aluAddFlags(rn, op2, carry, flags);
    else if constexpr (Op == ARM_SBC)
      result = aluSubtractFlags(rn, op2, carry ^ 1, flags);
    else
      result = aluSubtractFlags(op2, rn, carry ^ 1, flags);
  } else {
    if constexpr (Op == ARM_SUB)
      result = rn - op2;
    else if constexpr (Op == ARM_RSB)
      result = op2 - rn;
    else if constexpr (Op == ARM_ADD)
      result = rn + op2;
    else if constexpr (Op == ARM_ADC)
      result = rn + op2 + carry;
    else if constexpr (Op == ARM_SBC)
      result = rn - op2 - (carry ^ 1);
    else
      result = op2 - rn - (carry ^ 1);
  }
  if constexpr (writesRd(Op)) {
    uint32_t d = (op >> 12) & 15;
    if (d == 15) [[unlikely]] {
      // With S: the exception return, CPSR ← SPSR (the flags are not set from the result).
      if constexpr (S) return hwReturnFromException(c, result);
      hwArmJump(c, result);
      return true;
    }
    c->r[d] = result;
  }
  if constexpr (S) {
    if constexpr (isLogical(Op))
      aluLogicalFlagsC(c->cpsr, result, carry);
    else
      aluSetFlagByte(c->cpsr, flags);
  }
  return true;
}

// ---- PSR transfers ----------------------------------------------------------------------

template <bool Spsr> bool mrs(CpuState* c, uint32_t op) {
  // A mode without SPSR reads the CPSR.
  bool spsr = Spsr && hwModeHasSpsr(c->cpsr);
  c->r[(op >> 12) & 15] = spsr ? c->spsr : c->cpsr;
  return true;
}

// The field mask: bits 16-19 select the control, extension, status and flag bytes.
inline uint32_t fieldMask(uint32_t op) {
  uint32_t f = op >> 16;
  return ((f & 1) ? 0x000000FFu : 0) | ((f & 2) ? 0x0000FF00u : 0) | ((f & 4) ? 0x00FF0000u : 0) |
         ((f & 8) ? 0xFF000000u : 0);
}

template <bool Spsr, bool Immediate> bool msr(CpuState* c, uint32_t op) {
  uint32_t value = Immediate ? rotatedImmediate(op) : c->r[op & 15];
  // Bits 27-8 are not implemented: they read as zero.
  uint32_t mask = fieldMask(op) & 0xF00000FF;
  uint32_t mode = c->cpsr & CPU_MODE_MASK;
  if constexpr (Spsr) {
    if (hwModeHasSpsr(mode)) c->spsr = (c->spsr & ~mask) | (value & mask);
    return true;
  } else {
    // User mode changes only the flags; the T bit is never written by MSR.
    if (mode == CPU_MODE_USER) mask &= 0xFF000000;
    mask &= ~CPSR_T;
    uint32_t old = c->cpsr;
    uint32_t next = (old & ~mask) | (value & mask);
    if ((next ^ old) & CPU_MODE_MASK) {
      switchMode(mode, next & CPU_MODE_MASK);
      c->cpsr = next;
      if (!cpuModeValid(next)) return false;
    }
    c->cpsr = next;
    return hwCheckInterrupt(c, old);
  }
}

// ---- Multiplies: N and Z from the result; C and V unchanged ---------------------------------

template <bool Accumulate, bool S> bool multiply(CpuState* c, uint32_t op) {
  uint32_t rs = c->r[(op >> 8) & 15];
  uint32_t result = c->r[op & 15] * rs;
  if constexpr (Accumulate) result += c->r[(op >> 12) & 15];
  hwIdle(hwMultiplierCycles<true>(rs) + (Accumulate ? 1 : 0));
  setRegister(c, (op >> 16) & 15, result);
  if constexpr (S) aluLogicalFlags(c->cpsr, result);
  return true;
}

template <bool Signed, bool Accumulate, bool S> bool multiplyLong(CpuState* c, uint32_t op) {
  uint32_t rm = c->r[op & 15];
  uint32_t rs = c->r[(op >> 8) & 15];
  uint32_t lo = (op >> 12) & 15;
  uint32_t hi = (op >> 16) & 15;
  uint64_t result = Signed ? uint64_t(int64_t(int32_t(rm)) * int64_t(int32_t(rs))) : uint64_t(rm) * rs;
  if constexpr (Accumulate) result += (uint64_t(c->r[hi]) << 32) | c->r[lo];
  hwIdle(hwMultiplierCycles<Signed>(rs) + (Accumulate ? 2 : 1));
  c->r[lo] = uint32_t(result);
  c->r[hi] = uint32_t(result >> 32);
  if constexpr (S)
    aluSetFlagByte(c->cpsr, (aluFlagByte(c->cpsr) & 0x30) | (uint32_t(result >> 56) & 0x80) |
                                (uint32_t(result == 0) << 6));
  return true;
}

// ---- Single data swap ---------------------------------------------------------------------

template <bool B> bool swap(CpuState* c, uint32_t op) {
  uint32_t address = c->r[(op >> 16) & 15];
  uint32_t source = c->r[op & 15];
  uint32_t value;
  if constexpr (B) {
    value = hwRead8(address, HW_NONSEQ);
    g_cycles += hwWrite8(address, uint8_t(source), HW_NONSEQ);
  } else {
    value = rotateLoaded(hwRead32(address, HW_NONSEQ), address);
    g_cycles += hwWrite32(address, source, HW_NONSEQ);
  }
  hwIdle(1);
  setRegister(c, (op >> 12) & 15, value);
  return true;
}

// ---- Single and halfword transfers --------------------------------------------------------

// A load: the data (N), an internal cycle, the base written back before Rd so that a load
// into the base keeps the loaded value.
template <bool WriteBack> inline void loadDone(CpuState* c, const Transfer& t, uint32_t value) {
  hwIdle(1);
  if constexpr (WriteBack) c->r[t.n] = t.updated;
  setRegister(c, t.d, value);
}

// A store: the data (N); the next code fetch is nonsequential. r15 stores its address + 12.
template <bool WriteBack> inline void storeDone(CpuState* c, const Transfer& t, int32_t leave) {
  g_cycles += leave;
  hwStoreBreaksSequence();
  if constexpr (WriteBack) c->r[t.n] = t.updated;
}

inline uint32_t storedValue(const CpuState* c, uint32_t d) {
  return c->r[d] + (d == 15 ? 4 : 0);
}

template <bool RegisterOffset, int Shift, bool P, bool U, bool B, bool W, bool L>
bool singleTransfer(CpuState* c, uint32_t op) {
  uint32_t offset;
  if constexpr (RegisterOffset)
    offset = aluShiftImm<Shift>(c->r[op & 15], (op >> 7) & 31, aluCarryFlag(c->cpsr));
  else
    offset = op & 0xFFF;
  Transfer t = transferOf<P, U>(c, op, offset);
  constexpr bool writeBack = !P || W;
  if constexpr (L) {
    uint32_t value;
    if constexpr (B)
      value = hwRead8(t.address, HW_NONSEQ);
    else
      value = rotateLoaded(hwRead32(t.address, HW_NONSEQ), t.address);
    loadDone<writeBack>(c, t, value);
  } else {
    uint32_t value = storedValue(c, t.d);
    storeDone<writeBack>(c, t,
                           B ? hwWrite8(t.address, uint8_t(value), HW_NONSEQ)
                             : hwWrite32(t.address, value, HW_NONSEQ));
  }
  return true;
}

// LDRH from an odd address rotates the halfword; LDRSH from an odd address sign-extends
// the byte there.
template <bool P, bool U, bool Immediate, bool W, bool L, int Sh>
bool halfwordTransfer(CpuState* c, uint32_t op) {
  uint32_t offset;
  if constexpr (Immediate)
    offset = ((op >> 4) & 0xF0) | (op & 0xF);
  else
    offset = c->r[op & 15];
  Transfer t = transferOf<P, U>(c, op, offset);
  constexpr bool writeBack = !P || W;
  if constexpr (L) {
    uint32_t value;
    if constexpr (Sh == 1)
      value = std::rotr(hwRead16(t.address, HW_NONSEQ), int((t.address & 1) * 8));
    else if constexpr (Sh == 2)
      value = uint32_t(int32_t(int8_t(hwRead8(t.address, HW_NONSEQ))));
    else if (t.address & 1)
      value = uint32_t(int32_t(int8_t(hwRead8(t.address, HW_NONSEQ))));
    else
      value = uint32_t(int32_t(int16_t(hwRead16(t.address, HW_NONSEQ))));
    loadDone<writeBack>(c, t, value);
  } else {
    uint32_t value = storedValue(c, t.d);
    storeDone<writeBack>(c, t,
                           Sh == 2 ? hwWrite8(t.address, uint8_t(value), HW_NONSEQ)
                                   : hwWrite16(t.address, uint16_t(value), HW_NONSEQ));
  }
  return true;
}

// ---- Block transfers ----------------------------------------------------------------------
// An empty list transfers r15 alone and moves the base by 0x40. With S (^): LDM with r15
// restores the CPSR from the SPSR; otherwise the User-mode registers are transferred.
template <bool P, bool U, bool S, bool W, bool L> bool blockTransfer(CpuState* c, uint32_t op) {
  uint32_t list = op & 0xFFFF;
  uint32_t bytes = list ? aluBitCount16(list) * 4 : 0x40;
  if (!list) list = 0x8000;
  uint32_t n = (op >> 16) & 15;
  uint32_t base = c->r[n];
  uint32_t address;
  if constexpr (U)
    address = P ? base + 4 : base;
  else
    address = P ? base - bytes : base - bytes + 4;
  uint32_t updated = U ? base + bytes : base - bytes;
  HwAccess kind = HW_NONSEQ;
  if constexpr (L) {
    // The base is written back first, so a base register in the list ends with its loaded
    // value.
    if constexpr (W) c->r[n] = updated;
    bool userBank = S && !(list & 0x8000);
    uint32_t pc = 0;
    for (; list; list &= list - 1) {
      uint32_t i = uint32_t(std::countr_zero(list));
      uint32_t value = hwRead32(address, kind);
      kind = HW_SEQ;
      address += 4;
      if (i == 15)
        pc = value;
      else if (userBank)
        userRegister(c, i) = value;
      else
        c->r[i] = value;
    }
    hwIdle(1);
    if (op & 0x8000 || !(op & 0xFFFF)) {
      if constexpr (S) return hwReturnFromException(c, pc);
      hwArmJump(c, pc);
    }
  } else {
    uint32_t pc = c->r[15] + 4; // r15 stores the instruction + 12
    // A base that is the lowest listed register is stored with its old value; otherwise the
    // new base is stored.
    bool baseFirst = W && (list & (1u << n)) && !(list & ((1u << n) - 1));
    if (W && !baseFirst) c->r[n] = updated;
    for (; list; list &= list - 1) {
      uint32_t i = uint32_t(std::countr_zero(list));
      uint32_t value = i == 15 ? pc : S ? userRegister(c, i) : c->r[i];
      g_cycles += hwWrite32(address, value, kind);
      kind = HW_SEQ;
      address += 4;
    }
    if (baseFirst) c->r[n] = updated;
    hwStoreBreaksSequence();
  }
  return true;
}

// ---- Handler families ---------------------------------------------------------------------

template <typename Family, size_t... I> constexpr auto handlersOf(std::index_sequence<I...>) {
  return std::array<ArmHandler, sizeof...(I)>{Family::template at<I>()...};
}
template <typename Family> constexpr auto handlersOf() {
  return handlersOf<Family>(std::make_index_sequence<Family::COUNT>{});
}

// Index: opcode * 18 + S * 9 + operand form.
struct DataProcessingFamily {
  static constexpr size_t COUNT = 16 * 2 * ARM_OPERAND_FORM_COUNT;
  template <size_t I> static constexpr ArmHandler at() {
    constexpr int op = int(I / 18), form = int(I % 9);
    constexpr bool s = (I / 9) & 1;
    if constexpr (!s && !writesRd(op))
      return &armUndefined;
    else
      return &dataProcessing<op, s, form>;
  }
};

// Index: register offset * 128 + shift type * 32 + bits 24-20 (P, U, B, W, L).
struct SingleTransferFamily {
  static constexpr size_t COUNT = 256;
  template <size_t I> static constexpr ArmHandler at() {
    constexpr bool reg = I & 128;
    constexpr int shift = reg ? int(I >> 5) & 3 : 0;
    return &singleTransfer<reg, shift, (I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
  }
};

// Index: bits 24-20 (P, U, I, W, L) * 4 + bits 6-5 (SH).
struct HalfwordTransferFamily {
  static constexpr size_t COUNT = 128;
  template <size_t I> static constexpr ArmHandler at() {
    constexpr size_t b = I >> 2;
    constexpr int sh = I & 3;
    if constexpr (sh == 0)
      return &armUndefined;
    else
      return &halfwordTransfer<(b & 16) != 0, (b & 8) != 0, (b & 4) != 0, (b & 2) != 0, (b & 1) != 0, sh>;
  }
};

// Index: bits 24-20 (P, U, S, W, L).
struct BlockTransferFamily {
  static constexpr size_t COUNT = 32;
  template <size_t I> static constexpr ArmHandler at() {
    return &blockTransfer<(I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
  }
};

// Index: bits 23-20: long, signed, accumulate, S.
struct MultiplyFamily {
  static constexpr size_t COUNT = 16;
  template <size_t I> static constexpr ArmHandler at() {
    if constexpr (I & 8)
      return &multiplyLong<(I & 4) != 0, (I & 2) != 0, (I & 1) != 0>;
    else if constexpr (I & 4)
      return &armUndefined;
    else
      return &multiply<(I & 2) != 0, (I & 1) != 0>;
  }
};

constexpr auto dataProcessingHandlers = handlersOf<DataProcessingFamily>();
constexpr auto singleTransferHandlers = handlersOf<SingleTransferFamily>();
constexpr auto halfwordTransferHandlers = handlersOf<HalfwordTransferFamily>();
constexpr auto blockTransferHandlers = handlersOf<BlockTransferFamily>();
constexpr auto multiplyHandlers = handlersOf<MultiplyFamily>();

constexpr bool between(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}

enum HandlerNumber : uint32_t {
  HANDLER_B,
  HANDLER_BL,
  HANDLER_SWI,
  HANDLER_MRS_CPSR,
  HANDLER_MRS_SPSR,
  HANDLER_MSR_CPSR,
  HANDLER_MSR_SPSR,
  HANDLER_BX,
  HANDLER_MSR_CPSR_IMMEDIATE,
  HANDLER_MSR_SPSR_IMMEDIATE,
  HANDLER_SWP,
  HANDLER_SWPB,
  HANDLER_UNDEFINED,
  HANDLER_SINGLE_TRANSFER = 16,
  HANDLER_BLOCK_TRANSFER = HANDLER_SINGLE_TRANSFER + SingleTransferFamily::COUNT,
  HANDLER_MULTIPLY = HANDLER_BLOCK_TRANSFER + BlockTransferFamily::COUNT,
  HANDLER_HALFWORD_TRANSFER = HANDLER_MULTIPLY + MultiplyFamily::COUNT,
  HANDLER_DATA_PROCESSING = HANDLER_HALFWORD_TRANSFER + HalfwordTransferFamily::COUNT,
  HANDLER_NUMBER_COUNT = HANDLER_DATA_PROCESSING + DataProcessingFamily::COUNT,
};

// The decode of a dispatch index (bits 27-20 above bits 7-4), the rules in the order they
// apply.
constexpr uint32_t handlerNumberOf(uint32_t index) {
  uint32_t hi = index >> 4, lo = index & 15;
  uint32_t opcode = (hi >> 1) & 15, s = hi & 1;
  if (between(hi, 0xA0, 0xAF)) return HANDLER_B;
  if (between(hi, 0xB0, 0xBF)) return HANDLER_BL;
  if (between(hi, 0xF0, 0xFF)) return HANDLER_SWI;
  if (between(hi, 0xC0, 0xEF)) return HANDLER_UNDEFINED; // coprocessor
  if (between(hi, 0x60, 0x7F) && (lo & 1)) return HANDLER_UNDEFINED;
  if (between(hi, 0x40, 0x7F))
    return HANDLER_SINGLE_TRANSFER + (((hi & 0x20) << 2) | ((lo & 6) << 4) | (hi & 31));
  if (between(hi, 0x80, 0x9F)) return HANDLER_BLOCK_TRANSFER + (hi & 31);
  if (hi <= 0x03 && lo == 9) return HANDLER_MULTIPLY + (hi & 15);
  if (between(hi, 0x08, 0x0F) && lo == 9) return HANDLER_MULTIPLY + (hi & 15);
  if (hi == 0x10 && lo == 9) return HANDLER_SWP;
  if (hi == 0x14 && lo == 9) return HANDLER_SWPB;
  if ((between(hi, 0x04, 0x07) || between(hi, 0x10, 0x1F)) && lo == 9) return HANDLER_UNDEFINED;
  if (hi <= 0x1F && (lo == 0xB || lo == 0xD || lo == 0xF))
    return HANDLER_HALFWORD_TRANSFER + (((hi & 31) << 2) | ((lo >> 1) & 3));
  if (hi == 0x10 && lo == 0) return HANDLER_MRS_CPSR;
  if (hi == 0x14 && lo == 0) return HANDLER_MRS_SPSR;
  if (hi == 0x12 && lo == 0) return HANDLER_MSR_CPSR;
  if (hi == 0x16 && lo == 0) return HANDLER_MSR_SPSR;
  if (hi == 0x12 && lo == 1) return HANDLER_BX;
  if (hi == 0x10 || hi == 0x12 || hi == 0x14 || hi == 0x16) return HANDLER_UNDEFINED;
  if (hi == 0x32) return HANDLER_MSR_CPSR_IMMEDIATE;
  if (hi == 0x36) return HANDLER_MSR_SPSR_IMMEDIATE;
  if (hi == 0x30 || hi == 0x34) return HANDLER_UNDEFINED;
  if (between(hi, 0x20, 0x3F)) return HANDLER_DATA_PROCESSING + opcode * 18 + s * 9 + ARM_OPERAND_IMM;
  uint32_t type = (lo >> 1) & 3;
  uint32_t form = (lo & 1) ? ARM_OPERAND_LSL_REG + type : ARM_OPERAND_LSL_IMM + type;
  return HANDLER_DATA_PROCESSING + opcode * 18 + s * 9 + form;
}

constexpr ArmHandler handlerOfNumber(uint32_t number) {
  switch (number) {
  case HANDLER_B: return &branch<false>;
  case HANDLER_BL: return &branch<true>;
  case HANDLER_SWI: return &softwareInterrupt;
  case HANDLER_MRS_CPSR: return &mrs<false>;
  case HANDLER_MRS_SPSR: return &mrs<true>;
  case HANDLER_MSR_CPSR: return &msr<false, false>;
  case HANDLER_MSR_SPSR: return &msr<true, false>;
  case HANDLER_BX: return &branchExchange;
  case HANDLER_MSR_CPSR_IMMEDIATE: return &msr<false, true>;
  case HANDLER_MSR_SPSR_IMMEDIATE: return &msr<true, true>;
  case HANDLER_SWP: return &swap<false>;
  case HANDLER_SWPB: return &swap<true>;
  default: break;
  }
  if (number >= HANDLER_NUMBER_COUNT) return &armUndefined;
  if (number >= HANDLER_DATA_PROCESSING) return dataProcessingHandlers[number - HANDLER_DATA_PROCESSING];
  if (number >= HANDLER_HALFWORD_TRANSFER)
    return halfwordTransferHandlers[number - HANDLER_HALFWORD_TRANSFER];
  if (number >= HANDLER_MULTIPLY) return multiplyHandlers[number - HANDLER_MULTIPLY];
  if (number >= HANDLER_BLOCK_TRANSFER) return blockTransferHandlers[number - HANDLER_BLOCK_TRANSFER];
  if (number >= HANDLER_SINGLE_TRANSFER) return singleTransferHandlers[number - HANDLER_SINGLE_TRANSFER];
  return &armUndefined;
}

static_assert(HANDLER_NUMBER_COUNT <= 1024, "the switch has 1024 cases");
constexpr std::array<uint16_t, ARM_DISPATCH_SIZE> handlerNumbers = [] {
  std::array<uint16_t, ARM_DISPATCH_SIZE> t{};
  for (uint32_t i = 0; i < ARM_DISPATCH_SIZE; ++i)
    t[i] = uint16_t(handlerNumberOf(i));
  return t;
}();

template <size_t K> [[gnu::always_inline]] inline bool execute(CpuState* c, uint32_t op) {
  if constexpr (K < HANDLER_NUMBER_COUNT) {
    constexpr ArmHandler handler = handlerOfNumber(K);
    return handler(c, op);
  } else {
    return true; // no such handler: never reached
  }
}

// One pass. CheckBreakpoints is false while no breakpoint byte is set anywhere; Watch
// checks the loads and stores against the watchpoints.
template <bool CheckBreakpoints, bool Watch = false> [[gnu::flatten]] int32_t runPass(int32_t budget) {
  CpuState* c = g_cpu;
  HwPipeline& p = g_hwPipeline;
  uint32_t executed = 0;
  hwPipelineSync(c, 0);
  budget += g_cycles; // the refill does not shorten the pass: it runs at least one instruction
  hwFetchWindowFor(4);
  g_hwBus.thumb = 0;
  // The next opcode lives in a register during the pass, the one after it in the bus's latch
  // (g_hwBus.opcode), which every fetch sets; a jump refills g_hwPipeline, which the loop
  // then takes over.
  uint32_t op0 = p.op[0];
  g_hwBus.opcode = p.op[1];
  uint32_t last = c->r[15]; // r15 after the last fetch of the loop
  while (g_cycles < budget) {
    if constexpr (CheckBreakpoints) {
      if (bpRead8(c->r[15] - 4)) [[unlikely]] {
        if (!g_stepOverBreakpoint) {
          g_emuState = EMU_BREAKPOINT;
          break;
        }
        g_stepOverBreakpoint = 0;
      }
    }
    uint32_t pc = c->r[15] + 4;
    c->r[15] = pc;
    last = pc;
    uint32_t op = op0;
    op0 = g_hwBus.opcode;
    // The bus's latch: open bus reads see the last fetched opcode.
    g_hwBus.opcode = hwFetchNext<false>(pc);
    g_hwBus.address = pc;
    ++executed; // a failed condition counts: the instruction was fetched and took its cycle
    uint32_t cond = op >> 28;
    if (cond != 0xE && !((armConditionTable[cond] >> aluConditionFlags(c->cpsr)) & 1)) continue;
    bool watched = false;
    if constexpr (Watch) watched = watchCheckArm(c, op);
    bool next;
    switch (handlerNumbers[armDispatchIndex(op)]) {
#define HW_ARM_CASE(k)                                                                                       \
  case k:                                                                                                    \
    next = execute<k>(c, op);                                                                                \
    if constexpr (k == HANDLER_B && !CheckBreakpoints) {                                                     \
      /* back by 1 to 16 instructions: perhaps a waiting loop, for hwRunArm to look at */                    \
      if ((op & 0x00FFFFF0) == 0x00FFFFF0 && pc != g_idleBusy) [[unlikely]] {                                \
        g_hwIdleCandidate = pc;                                                                              \
        next = false;                                                                                        \
      }                                                                                                      \
    }                                                                                                        \
    break;
      DISPATCH_CASES_1024(HW_ARM_CASE)
#undef HW_ARM_CASE
    default: __builtin_unreachable();
    }
    if (c->r[15] != pc) [[unlikely]] {
      // A jump refilled the pipeline; anything else (an interrupt taken by a store) leaves it
      // to the next pass.
      if (p.r15 != c->r[15]) break;
      op0 = p.op[0]; // and the latch holds p.op[1]
      last = c->r[15];
    }
    if (watched) [[unlikely]] {
      watchAfterInstruction();
      break;
    }
    if (!next) break;
  }
  // r15 as the loop left it: the opcodes in the register and the latch belong to it.
  if (c->r[15] == last) {
    p.op[0] = op0;
    p.op[1] = g_hwBus.opcode;
    p.r15 = last;
  }
  g_instructionCount += executed;
  g_hwPassEnd = budget;
  return g_cycles;
}

} // namespace
} // namespace hwarm

int32_t hwArmStep() {
  // (The result is used: a clone of the pass without it would lose its inlining.)
  int32_t cycles = hwarm::runPass<false>(1);
  g_hwIdleCandidate = 0; // a proof's own turns are not looked at again
  return cycles;
}

int32_t hwRunArm(int32_t budget) {
  g_cycles = 0;
  // The step-over permission lasts only while the next instruction carries a breakpoint.
  if (g_stepOverBreakpoint && !bpRead8(g_cpu->r[15] - 4)) g_stepOverBreakpoint = 0;
  if (g_watchAnySet) [[unlikely]]
    return hwarm::runPass<true, true>(budget);
  if (g_bpAnySet) return hwarm::runPass<true>(budget);
  return hwIdlePasses<false, hwarm::runPass<false>>(budget);
}
