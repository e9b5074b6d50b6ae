// ARM memory transfer handlers: single, halfword/signed and block transfers, one handler per
// addressing form. Loads read host memory in place, unaligned addresses as they are (no
// rotation) and with no side effect; stores go through the store routines, whose cycle
// count may carry EMU_LEAVE_FLAG. The handlers add their cycles to `cycles`, the pass's
// count. Included only by the ARM interpreter.
#pragma once
#include <bit>
#include <cstdint>

#include "core/alu.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"

namespace arm {

// A loaded value for Rd: r15 receives it + 4, a jump to it in ARM state whatever its low bits.
inline uint32_t loadedValueFor(uint32_t rd, uint32_t value) {
  return value + (rd == 15 ? 4 : 0);
}

// Registers and addresses of a single or halfword transfer: the base Rn (r15 reads as the
// instruction + 8), pre-indexed (P) or post-indexed, offset added (U) or subtracted.
struct Transfer {
  uint32_t n, d;
  uint32_t address; // where the transfer goes
  uint32_t updated; // the base written back
};

template <bool P, bool U> inline Transfer transferOf(const CpuState* c, uint32_t op, uint32_t offset) {
  Transfer t;
  t.n = (op >> 16) & 15;
  t.d = (op >> 12) & 15;
  uint32_t base = c->r[t.n];
  t.updated = U ? base + offset : base - offset;
  t.address = P ? t.updated : base;
  return t;
}

// Post-indexed forms always write back; their W bit (LDRT/STRT) changes nothing. A load
// into the base register keeps the loaded value.
template <bool WriteBack>
inline void finishLoad(CpuState* c, const Transfer& t, uint32_t value, int32_t loadCycles, int32_t& cycles) {
  cycles += loadCycles;
  c->r[t.d] = loadedValueFor(t.d, value);
  if constexpr (WriteBack) {
    if (t.n != t.d) c->r[t.n] = t.updated;
  }
}

// A store is charged 1 cycle besides its store routine's count; the base is written back
// after the store, with the registers of the mode the store may have entered.
template <bool WriteBack>
inline void finishStore(CpuState* c, const Transfer& t, int32_t storeCycles, int32_t& cycles) {
  cycles += 1 + storeCycles;
  if constexpr (WriteBack) c->r[t.n] = t.updated;
}

// LDR, STR, LDRB, STRB. RegisterOffset: Rm shifted by an immediate amount of type Shift.
template <bool RegisterOffset, int Shift, bool P, bool U, bool B, bool W, bool L>
bool singleTransfer(CpuState* c, uint32_t op, int32_t& cycles) {
  uint32_t offset;
  if constexpr (RegisterOffset)
    offset = aluShiftImm<Shift>(c->r[op & 15], (op >> 7) & 31, aluCarryFlag(c->cpsr));
  else
    offset = op & 0xFFF;
  Transfer t = transferOf<P, U>(c, op, offset);
  constexpr bool writeBack = !P || W;
  if constexpr (L) {
    uint32_t region = memRegionOf(t.address);
    if constexpr (B)
      finishLoad<writeBack>(c, t, memRead8(t.address), 2 + memCost16[region], cycles);
    else
      finishLoad<writeBack>(c, t, memRead32(t.address), 2 + memCost32[region], cycles);
  } else {
    uint32_t value = c->r[t.d]; // r15 stores the instruction + 8
    finishStore<writeBack>(c, t, B ? memWrite8(t.address, uint8_t(value)) : memWrite32(t.address, value),
                           cycles);
  }
  return true;
}

// LDRH, STRH, LDRSB, LDRSH. Sh is bits 6-5: 1 unsigned halfword, 2 signed byte, 3 signed
// halfword; stores take the halfword for 1 and 3 and the byte for 2.
template <bool P, bool U, bool Immediate, bool W, bool L, int Sh>
bool halfwordTransfer(CpuState* c, uint32_t op, int32_t& cycles) {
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
      value = memRead16(t.address);
    else if constexpr (Sh == 2)
      value = uint32_t(int32_t(int8_t(memRead8(t.address))));
    else
      value = uint32_t(int32_t(int16_t(memRead16(t.address))));
    finishLoad<writeBack>(c, t, value, 2 + memCost16[memRegionOf(t.address)], cycles);
  } else {
    uint32_t value = c->r[t.d];
    finishStore<writeBack>(
        c, t, Sh == 2 ? memWrite8(t.address, uint8_t(value)) : memWrite16(t.address, uint16_t(value)),
        cycles);
  }
  return true;
}

// LDM and STM without the S bit. Registers go in increasing order to increasing addresses.
template <bool P, bool U, bool W, bool L> bool blockTransfer(CpuState* c, uint32_t op, int32_t& cycles) {
  uint32_t list = op & 0xFFFF;
  if (!list) return true;
  uint32_t n = (op >> 16) & 15;
  uint32_t bytes = aluBitCount16(list) * 4;
  uint32_t base = c->r[n];
  uint32_t address;
  if constexpr (U)
    address = P ? base + 4 : base;
  else
    address = P ? base - bytes : base - bytes + 4;
  uint32_t updated = U ? base + bytes : base - bytes;
  if constexpr (L) {
    // The base is updated first, so a base register in the list ends with its loaded value.
    if constexpr (W) c->r[n] = updated;
    for (; list; list &= list - 1) {
      uint32_t i = uint32_t(std::countr_zero(list));
      c->r[i] = loadedValueFor(i, memRead32(address));
      cycles += memSeqCost32[memRegionOf(address)];
      address += 4;
    }
  } else {
    uint32_t pc = c->r[15] + 4; // r15 in the list stores the instruction + 12
    // A base that is the lowest listed register is stored with its old value and updated
    // afterwards; otherwise the update comes first and a listed base stores the new value.
    bool baseFirst = W && (list & (1u << n)) && !(list & ((1u << n) - 1));
    if (W && !baseFirst) c->r[n] = updated;
    // Registers are read one at a time: a store that takes an interrupt banks the rest in.
    for (; list; list &= list - 1) {
      uint32_t i = uint32_t(std::countr_zero(list));
      cycles += 1 + memWrite32(address, i == 15 ? pc : c->r[i]);
      address += 4;
    }
    if (baseFirst) c->r[n] = updated;
  }
  return true;
}

} // namespace arm
