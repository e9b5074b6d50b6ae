// Single-instruction cases for the ARM interpreter: code placed in internal work RAM, run
// for one instruction, then every register, the CPSR, the cycle count and chosen memory
// words are compared with the expected state.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

constexpr uint32_t ARM_CODE = 0x03000000; // where a case's code is placed
constexpr uint32_t ARM_SYS = CPU_MODE_SYSTEM;

struct ArmReg {
  int reg;
  uint32_t value;
};
struct ArmWord {
  uint32_t address;
  uint32_t value;
};

struct ArmCase {
  const char* name;
  uint32_t op;
  std::vector<ArmReg> regs; // registers set before; the others keep their reset values
  uint32_t cpsr;
  std::vector<ArmWord> memory; // words stored before
  std::vector<ArmReg> regsOut; // registers that change; r15 defaults to the next instruction
  uint32_t cpsrOut;
  std::vector<ArmWord> memoryOut; // words expected afterwards
  int32_t cycles;                 // the fetch included
};

inline void armPlaceCode(const std::vector<uint32_t>& words, uint32_t at = ARM_CODE) {
  for (size_t i = 0; i < words.size(); ++i)
    std::memcpy(memHostPtr(at + uint32_t(4 * i)), &words[i], 4);
  g_cpu->r[15] = at + 4;
}

inline void armStoreWord(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

inline void armRunCase(const ArmCase& t) {
  SCOPED_TRACE(t.name);
  freshMachine();
  armPlaceCode({t.op});
  for (const ArmReg& r : t.regs)
    g_cpu->r[r.reg] = r.value;
  g_cpu->cpsr = t.cpsr;
  for (const ArmWord& w : t.memory)
    armStoreWord(w.address, w.value);
  uint32_t expected[16];
  std::memcpy(expected, g_cpu->r, sizeof expected);
  expected[15] = ARM_CODE + 8;
  for (const ArmReg& r : t.regsOut)
    expected[r.reg] = r.value;

  int32_t cycles = emuRunArm(1);

  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(g_cpu->r[i], expected[i]) << "r" << i;
  EXPECT_EQ(g_cpu->cpsr, t.cpsrOut) << std::hex << "cpsr 0x" << g_cpu->cpsr;
  for (const ArmWord& w : t.memoryOut)
    EXPECT_EQ(memRead32(w.address), w.value) << std::hex << "at 0x" << w.address;
  EXPECT_EQ(cycles, t.cycles);
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

inline void armRunCases(const std::vector<ArmCase>& cases) {
  for (const ArmCase& t : cases)
    armRunCase(t);
}
