// Barrel shifter and condition-flag helpers shared by the ARM and Thumb interpreters.
//
// Shifter carries are 0 or 1. Flag-setting arithmetic uses the host's arithmetic and packs
// its sign, zero, overflow and carry (borrow) into a flagTable index; the table value is the
// new top byte of the CPSR, so bits 27-24 are cleared by every flag-setting instruction.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/flags.h"

enum AluShiftType : int { ALU_LSL = 0, ALU_LSR = 1, ALU_ASR = 2, ALU_ROR = 3 };

constexpr uint32_t ALU_CARRY_SHIFT = 29;
// Table value bit 5 is NOT carry (ARM's C after a subtraction); additions invert it.
constexpr uint32_t ALU_ADD_CARRY_BIT = 0x20;

constexpr uint32_t aluCarryOf(uint32_t cpsr) {
  return (cpsr >> ALU_CARRY_SHIFT) & 1;
}

// ---- Shift by an immediate amount (0-31) ----------------------------------------------
// Amount 0 encodes LSL #0 (no shift), LSR #32, ASR #32 and RRX (ROR #0).

// The shifted value only; `carryIn` feeds RRX.
template <int Type> constexpr uint32_t aluShiftImm(uint32_t rm, uint32_t amount, uint32_t carryIn) {
  if constexpr (Type == ALU_LSL) {
    return rm << amount;
  } else if constexpr (Type == ALU_LSR) {
    return uint32_t(uint64_t(rm) >> (amount ? amount : 32));
  } else if constexpr (Type == ALU_ASR) {
    return uint32_t(int32_t(rm) >> (amount ? amount : 31));
  } else {
    return amount ? std::rotr(rm, int(amount)) : (carryIn << 31) | (rm >> 1);
  }
}

// The shifted value; `carry` holds C on entry and the shifter's carry-out on return.
template <int Type> constexpr uint32_t aluShiftImmC(uint32_t rm, uint32_t amount, uint32_t& carry) {
  if constexpr (Type == ALU_LSL) {
    if (amount) carry = (rm >> (32 - amount)) & 1;
    return rm << amount;
  } else if constexpr (Type == ALU_LSR) {
    uint32_t n = amount ? amount : 32;
    carry = uint32_t(uint64_t(rm) >> (n - 1)) & 1;
    return uint32_t(uint64_t(rm) >> n);
  } else if constexpr (Type == ALU_ASR) {
    uint32_t n = amount ? amount : 32;
    carry = uint32_t(int64_t(int32_t(rm)) >> (n - 1)) & 1;
    return uint32_t(int64_t(int32_t(rm)) >> n);
  } else {
    if (!amount) {
      uint32_t value = (carry << 31) | (rm >> 1);
      carry = rm & 1;
      return value;
    }
    carry = (rm >> (amount - 1)) & 1;
    return std::rotr(rm, int(amount));
  }
}

// ---- Shift by a register amount (bottom byte of the register, 0-255) ------------------
// Amount 0 leaves the value and C alone; amounts of 32 and above follow the ARM rules.

template <int Type> constexpr uint32_t aluShiftReg(uint32_t rm, uint32_t amount) {
  if constexpr (Type == ALU_LSL) {
    return amount < 32 ? rm << amount : 0;
  } else if constexpr (Type == ALU_LSR) {
    return amount < 32 ? rm >> amount : 0;
  } else if constexpr (Type == ALU_ASR) {
    return uint32_t(int32_t(rm) >> (amount < 32 ? amount : 31));
  } else {
    return std::rotr(rm, int(amount & 31));
  }
}

template <int Type> constexpr uint32_t aluShiftRegC(uint32_t rm, uint32_t amount, uint32_t& carry) {
  if (!amount) return rm;
  if constexpr (Type == ALU_LSL) {
    uint64_t wide = uint64_t(rm) << (amount < 33 ? amount : 33);
    carry = uint32_t(wide >> 32) & 1;
    return uint32_t(wide);
  } else if constexpr (Type == ALU_LSR) {
    uint32_t n = amount < 33 ? amount : 33;
    carry = uint32_t(uint64_t(rm) >> (n - 1)) & 1;
    return uint32_t(uint64_t(rm) >> n);
  } else if constexpr (Type == ALU_ASR) {
    uint32_t n = amount < 32 ? amount : 32;
    carry = uint32_t(int64_t(int32_t(rm)) >> (n - 1)) & 1;
    return uint32_t(int64_t(int32_t(rm)) >> n);
  } else {
    uint32_t value = std::rotr(rm, int(amount & 31));
    carry = value >> 31;
    return value;
  }
}

// Registers in a transfer list (16 bits). Written out because the baseline x86-64
// instruction set has no population count: std::popcount would call a library routine.
constexpr uint32_t aluBitCount16(uint32_t v) {
  v = v - ((v >> 1) & 0x5555);
  v = (v & 0x3333) + ((v >> 2) & 0x3333);
  v = (v + (v >> 4)) & 0x0F0F;
  return (v + (v >> 8)) & 0x1F;
}

// ---- Flags ----------------------------------------------------------------------------
// Flag-setting instructions change only the CPSR's top byte (N, Z, C, V in bits 7-4, bits
// 3-0 cleared), and they store just that byte. Flags are read back from that byte too: a
// read of the whole word right after a byte store cannot take the stored byte forwarded
// and waits for the store to complete, which the next instruction's condition test or
// carry-in would otherwise do almost every time.

constexpr size_t ALU_FLAG_BYTE = std::endian::native == std::endian::little ? 3 : 0;

inline uint32_t aluFlagByte(const uint32_t& psr) {
  return reinterpret_cast<const uint8_t*>(&psr)[ALU_FLAG_BYTE];
}
inline void aluSetFlagByte(uint32_t& psr, uint32_t byte) {
  reinterpret_cast<uint8_t*>(&psr)[ALU_FLAG_BYTE] = static_cast<uint8_t>(byte);
}
// C of a PSR in memory, 0 or 1.
inline uint32_t aluCarryFlag(const uint32_t& psr) {
  return (aluFlagByte(psr) >> 5) & 1;
}
// N, Z, C, V as a number 0-15, the index of armConditionTable's bit masks.
inline uint32_t aluConditionFlags(const uint32_t& psr) {
  return aluFlagByte(psr) >> 4;
}

constexpr uint32_t aluFlagIndex(uint32_t result, uint32_t hostCarry, uint32_t overflow) {
  return ((result >> 24) & 0x80) | (uint32_t(result == 0) << 6) | (overflow << 3) | hostCarry;
}

constexpr uint32_t aluWithFlagByte(uint32_t cpsr, uint32_t byte) {
  return (cpsr & 0x00FFFFFF) | (byte << 24);
}

#if defined(__x86_64__)
// The host's own flags of one 32-bit operation as a flagTable index: LAHF copies the sign,
// zero and carry flags into bits 7, 6 and 0 of AH, SETO the overflow flag into a byte,
// which goes to bit 3. Asm names the instruction (`subl`, `addl`, or `sbbl`/`adcl` after
// the carry flag is set from bit 0 of the carry input).
#define ALU_HOST_FLAGS(instruction, a, b, index)                                                             \
  do {                                                                                                       \
    uint32_t ax_;                                                                                            \
    uint8_t overflow_;                                                                                       \
    asm(instruction " %k[b_], %k[r_]\n\tlahf\n\tseto %[o_]"                                                  \
        : [r_] "+r"(a), "=a"(ax_), [o_] "=q"(overflow_)                                                      \
        : [b_] "r"(b)                                                                                        \
        : "cc");                                                                                             \
    index = ((ax_ >> 8) & 0xC1) | (uint32_t(overflow_) << 3);                                                \
  } while (0)
#define ALU_HOST_FLAGS_WITH_CARRY(instruction, a, b, carry, index)                                           \
  do {                                                                                                       \
    uint32_t ax_;                                                                                            \
    uint8_t overflow_;                                                                                       \
    asm("btl $0, %k[c_]\n\t" instruction " %k[b_], %k[r_]\n\tlahf\n\tseto %[o_]"                             \
        : [r_] "+r"(a), "=a"(ax_), [o_] "=q"(overflow_)                                                      \
        : [b_] "r"(b), [c_] "r"(carry)                                                                       \
        : "cc");                                                                                             \
    index = ((ax_ >> 8) & 0xC1) | (uint32_t(overflow_) << 3);                                                \
  } while (0)
#endif

// a - b - borrowIn; `flags` receives the new flag byte: N, Z, C = NOT borrow, V = signed
// overflow.
constexpr uint32_t aluSubtractFlags(uint32_t a, uint32_t b, uint32_t borrowIn, uint32_t& flags) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    uint32_t index;
    if (__builtin_constant_p(borrowIn) && borrowIn == 0)
      ALU_HOST_FLAGS("subl", a, b, index);
    else
      ALU_HOST_FLAGS_WITH_CARRY("sbbl", a, b, borrowIn, index);
    flags = flagTable[index];
    return a;
  }
#endif
  uint64_t wide = uint64_t(a) - b - borrowIn;
  uint32_t result = uint32_t(wide);
  uint32_t overflow = ((a ^ b) & (a ^ result)) >> 31;
  flags = flagTable[aluFlagIndex(result, uint32_t(wide >> 63), overflow)];
  return result;
}

// a + b + carryIn; `flags` receives the new flag byte: N, Z, C = carry out of bit 31,
// V = signed overflow.
constexpr uint32_t aluAddFlags(uint32_t a, uint32_t b, uint32_t carryIn, uint32_t& flags) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    uint32_t index;
    if (__builtin_constant_p(carryIn) && carryIn == 0)
      ALU_HOST_FLAGS("addl", a, b, index);
    else
      ALU_HOST_FLAGS_WITH_CARRY("adcl", a, b, carryIn, index);
    flags = flagTable[index] ^ ALU_ADD_CARRY_BIT;
    return a;
  }
#endif
  uint64_t wide = uint64_t(a) + b + carryIn;
  uint32_t result = uint32_t(wide);
  uint32_t overflow = (~(a ^ b) & (a ^ result)) >> 31;
  flags = flagTable[aluFlagIndex(result, uint32_t(wide >> 32), overflow)] ^ ALU_ADD_CARRY_BIT;
  return result;
}

#undef ALU_HOST_FLAGS
#undef ALU_HOST_FLAGS_WITH_CARRY

// The same, storing the flag byte into a PSR.
inline uint32_t aluSubtract(uint32_t a, uint32_t b, uint32_t borrowIn, uint32_t& psr) {
  uint32_t flags;
  uint32_t result = aluSubtractFlags(a, b, borrowIn, flags);
  aluSetFlagByte(psr, flags);
  return result;
}
inline uint32_t aluAdd(uint32_t a, uint32_t b, uint32_t carryIn, uint32_t& psr) {
  uint32_t flags;
  uint32_t result = aluAddFlags(a, b, carryIn, flags);
  aluSetFlagByte(psr, flags);
  return result;
}

// Logical result: the flag byte with N and Z from the result, C and V kept.
constexpr uint32_t aluLogicalFlagByte(uint32_t flags, uint32_t result) {
  return (flags & 0x30) | ((result >> 24) & 0x80) | (uint32_t(result == 0) << 6);
}
// Logical result with the shifter's carry-out as C.
constexpr uint32_t aluLogicalFlagByteC(uint32_t flags, uint32_t result, uint32_t carry) {
  return (flags & 0x10) | ((result >> 24) & 0x80) | (uint32_t(result == 0) << 6) | (carry << 5);
}
inline void aluLogicalFlags(uint32_t& psr, uint32_t result) {
  aluSetFlagByte(psr, aluLogicalFlagByte(aluFlagByte(psr), result));
}
inline void aluLogicalFlagsC(uint32_t& psr, uint32_t result, uint32_t carry) {
  aluSetFlagByte(psr, aluLogicalFlagByteC(aluFlagByte(psr), result, carry));
}
