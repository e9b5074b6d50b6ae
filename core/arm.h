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

// Dispatch index of an instruction word: bits 27-20 above bits 7-4.
constexpr uint32_t armDispatchIndex(uint32_t op) {
  return ((op >> 16) & 0xFF0) | ((op >> 4) & 0xF);
}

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
