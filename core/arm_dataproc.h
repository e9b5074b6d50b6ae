// ARM data processing, PSR transfer and multiply handlers, generated from templates: one
// handler per operation, S bit and operand form, so nothing the dispatch index fixes is
// decoded again at run time. Included only by the ARM interpreter.
//
// The handlers add their cycles to `cycles`, the pass's count, which the pass keeps out of
// g_cycles until it ends.
#pragma once
#include <bit>
#include <cstdint>

#include "core/alu.h"
#include "core/cpu.h"
#include "core/emu.h"

namespace arm {

enum OperandForm : int {
  ARM_OPERAND_IMM = 0, // 8-bit immediate rotated right by twice bits 11-8
  ARM_OPERAND_LSL_IMM, // Rm shifted by bits 11-7
  ARM_OPERAND_LSR_IMM,
  ARM_OPERAND_ASR_IMM,
  ARM_OPERAND_ROR_IMM,
  ARM_OPERAND_LSL_REG, // Rm shifted by the bottom byte of Rs
  ARM_OPERAND_LSR_REG,
  ARM_OPERAND_ASR_REG,
  ARM_OPERAND_ROR_REG,
};
constexpr int ARM_OPERAND_FORM_COUNT = 9;

enum AluOp : int {
  ARM_AND,
  ARM_EOR,
  ARM_SUB,
  ARM_RSB,
  ARM_ADD,
  ARM_ADC,
  ARM_SBC,
  ARM_RSC,
  ARM_TST,
  ARM_TEQ,
  ARM_CMP,
  ARM_CMN,
  ARM_ORR,
  ARM_MOV,
  ARM_BIC,
  ARM_MVN
};

constexpr bool isLogical(int op) {
  return op == ARM_AND || op == ARM_EOR || op == ARM_TST || op == ARM_TEQ || op >= ARM_ORR;
}
constexpr bool writesRd(int op) {
  return op < ARM_TST || op > ARM_CMN;
}
constexpr bool readsRn(int op) {
  return op != ARM_MOV && op != ARM_MVN;
}

inline uint32_t rotatedImmediate(uint32_t op) {
  return std::rotr(op & 0xFF, int((op >> 7) & 0x1E));
}

// The second operand. With WantCarry, `carry` (C on entry) receives the shifter's carry-out
// when the form produces one; without it, `carry` only feeds RRX.
template <int Form, bool WantCarry>
inline uint32_t operand2(const CpuState* c, uint32_t op, uint32_t& carry) {
  if constexpr (Form == ARM_OPERAND_IMM) {
    uint32_t value = rotatedImmediate(op);
    if constexpr (WantCarry) {
      if (op & 0xF00) carry = value >> 31;
    }
    return value;
  } else if constexpr (Form <= ARM_OPERAND_ROR_IMM) {
    constexpr int type = Form - ARM_OPERAND_LSL_IMM;
    uint32_t rm = c->r[op & 15];
    uint32_t amount = (op >> 7) & 31;
    if constexpr (WantCarry)
      return aluShiftImmC<type>(rm, amount, carry);
    else
      return aluShiftImm<type>(rm, amount, carry);
  } else {
    constexpr int type = Form - ARM_OPERAND_LSL_REG;
    uint32_t m = op & 15;
    // Rm is read one cycle after the shift amount, when the PC has advanced: r15 reads +12.
    uint32_t rm = c->r[m] + (m == 15 ? 4 : 0);
    uint32_t amount = c->r[(op >> 8) & 15] & 0xFF;
    if constexpr (WantCarry)
      return aluShiftRegC<type>(rm, amount, carry);
    else
      return aluShiftReg<type>(rm, amount);
  }
}

// A data-processing result written to r15: a jump to the result (the caller adds its 2 extra
// cycles); with S, an exception return that restores the CPSR from the SPSR and always ends
// the pass.
template <int Op, bool S, int Form>
[[gnu::noinline]] bool writePc(CpuState* c, uint32_t op, uint32_t result, uint32_t carry) {
  if constexpr (S) {
    // The operand stage's carry-out reaches the CPSR before the restore replaces it; in a
    // mode without SPSR it stays.
    if constexpr (!isLogical(Op)) {
      carry = aluCarryOf(c->cpsr);
      operand2<Form, true>(c, op, carry);
    }
    c->cpsr = (c->cpsr & ~CPSR_C) | (carry << ALU_CARRY_SHIFT);
  }
  c->r[15] = result + 4;
  if constexpr (S) {
    emuReturnInterrupt();
    return false;
  }
  return true;
}

template <int Op, bool S, int Form> bool dataProcessing(CpuState* c, uint32_t op, int32_t& cycles) {
  if constexpr (Form >= ARM_OPERAND_LSL_REG) cycles += 1;
  // C before the instruction: the carry-in of ADC, SBC and RSC, and RRX's input.
  uint32_t carry = aluCarryFlag(c->cpsr);
  constexpr bool wantShifterCarry = S && isLogical(Op);
  uint32_t op2 = operand2<Form, wantShifterCarry>(c, op, carry);
  uint32_t rn = 0;
  if constexpr (readsRn(Op)) rn = c->r[(op >> 16) & 15];
  uint32_t result;
  uint32_t flags = 0; // the new flag byte of the arithmetic operations with S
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
      cycles += 2;
      return writePc<Op, S, Form>(c, op, result, carry);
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

// ---- PSR transfers: field masks are not consulted ---------------------------------------

template <bool Spsr> bool mrs(CpuState* c, uint32_t op, int32_t&) {
  c->r[(op >> 12) & 15] = Spsr ? c->spsr : c->cpsr;
  return true;
}

// The whole PSR, control bits and T included.
template <bool Spsr> bool msrRegister(CpuState* c, uint32_t op, int32_t&) {
  uint32_t value = c->r[op & 15];
  if constexpr (Spsr) {
    c->spsr = value;
  } else {
    switchMode(c->cpsr & CPU_MODE_MASK, value & CPU_MODE_MASK);
    c->cpsr = value;
  }
  return true;
}

// Only N, Z, C and V; bits 27-24 are cleared.
template <bool Spsr> bool msrFlagsImmediate(CpuState* c, uint32_t op, int32_t&) {
  uint32_t& psr = Spsr ? c->spsr : c->cpsr;
  psr = (psr & 0x00FFFFFF) | (rotatedImmediate(op) & 0xF0000000);
  return true;
}

// ---- Multiplies ----------------------------------------------------------------------------

// The multiplier's early termination: one cycle per significant byte of Rs beyond the first.
inline int32_t multiplyCycles(uint32_t rs) {
  return int32_t(std::bit_width(rs | 1) - 1) >> 3;
}

template <bool Accumulate, bool S> bool multiply(CpuState* c, uint32_t op, int32_t& cycles) {
  uint32_t rs = c->r[(op >> 8) & 15];
  uint32_t result = c->r[op & 15] * rs;
  if constexpr (Accumulate) result += c->r[(op >> 12) & 15];
  cycles += multiplyCycles(rs) + (Accumulate ? 1 : 0);
  c->r[(op >> 16) & 15] = result;
  if constexpr (S) aluLogicalFlags(c->cpsr, result);
  return true;
}

template <bool Signed, bool Accumulate, bool S> bool multiplyLong(CpuState* c, uint32_t op, int32_t& cycles) {
  uint32_t rm = c->r[op & 15];
  uint32_t rs = c->r[(op >> 8) & 15];
  uint32_t lo = (op >> 12) & 15;
  uint32_t hi = (op >> 16) & 15;
  uint64_t result = Signed ? uint64_t(int64_t(int32_t(rm)) * int64_t(int32_t(rs))) : uint64_t(rm) * rs;
  if constexpr (Accumulate) result += (uint64_t(c->r[hi]) << 32) | c->r[lo];
  cycles += multiplyCycles(rs) + (Accumulate ? 2 : 1);
  c->r[lo] = uint32_t(result);
  c->r[hi] = uint32_t(result >> 32);
  // N and Z from the 64-bit result; C and V are cleared.
  if constexpr (S) aluSetFlagByte(c->cpsr, (uint32_t(result >> 56) & 0x80) | (uint32_t(result == 0) << 6));
  return true;
}

} // namespace arm
