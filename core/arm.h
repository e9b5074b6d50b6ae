// The ARM interpreter's tables. emuRunArm itself is declared in core/emu.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu.h"

// Executes one ARM instruction whose fetch and condition the loop has already handled;
// returns false when the pass must end at once (undefined encoding, BX into Thumb state,
// exception return).
using ArmHandler = bool (*)(CpuState* c, uint32_t op);

constexpr int ARM_DISPATCH_SIZE = 4096;
constexpr int ARM_DISPATCH_RULE_COUNT = 23;

// Dispatch index of an instruction word: bits 27-20 above bits 7-4. One multiply moves
// bits 7-4 of the masked word to bits 19-16, next to bits 27-20 (which stay), with no
// carries between the two copies, and the shift keeps bits 27-16: fewer host instructions
// than two shifts, two masks and an or, on every instruction the interpreters run.
constexpr uint32_t armDispatchIndex(uint32_t op) {
  return ((op & 0x0FF000F0) * 0x1001) >> 16;
}
static_assert([] {
  for (uint32_t index = 0; index < ARM_DISPATCH_SIZE; ++index) {
    // Every dispatch index, with the other bits all clear and all set.
    uint32_t op = ((index & 0xFF0) << 16) | ((index & 0xF) << 4);
    if (armDispatchIndex(op) != index || armDispatchIndex(op | 0xF000FF0F) != index) return false;
  }
  return true;
}());

// Indexed by armDispatchIndex.
extern const std::array<ArmHandler, ARM_DISPATCH_SIZE> armDispatchTable;
// The rule (1-23) that decided each entry of armDispatchTable, in the order the rules apply.
extern const std::array<uint8_t, ARM_DISPATCH_SIZE> armDispatchRules;
// Indexed by instruction bits 31-28: bit n of an entry is set when the condition passes
// with the flags N, Z, C, V equal to the bits of n (CPSR bits 31-28).
extern const std::array<uint16_t, 16> armConditionTable;

// Unimplemented and undefined encodings: stops emulation with EMU_UNDEFINED.
bool armUndefined(CpuState* c, uint32_t op);

// The software interrupt of both instruction sets: Supervisor mode at vector 0x08, two
// cycles. The comment field is not looked at: the BIOS image's own handler runs.
void cpuSoftwareInterrupt();
