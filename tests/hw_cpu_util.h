// CPU-level cases for the hardware profile's interpreters: code placed in internal work RAM
// (no wait states) and run through the run-state machine's pass until an undefined
// instruction placed after it stops the run; registers, PSRs, memory words and the cycles
// are compared with the expected state.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_cpu.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "tests/test_util.h"

constexpr uint32_t HW_CODE = 0x03000000;
constexpr uint32_t HW_DATA = 0x03001000;
constexpr uint32_t HW_ARM_UNDEFINED = 0xE7F000F0;
constexpr uint16_t HW_THUMB_UNDEFINED = 0xDE00;
// A pass starts by filling the pipeline (N + S); the undefined instruction at the end takes
// its own fetch (S). Case cycle counts leave these out.
constexpr int32_t HW_RUN_OVERHEAD = 3;

struct HwReg {
  int reg;
  uint32_t value;
};
struct HwWord {
  uint32_t address;
  uint32_t value;
};

struct HwCase {
  const char* name;
  std::vector<uint32_t> code; // ARM words, or Thumb halfwords when cpsr has T
  std::vector<HwReg> regs;    // set in the case's mode
  uint32_t cpsr;              // the mode is entered with its banks
  std::vector<HwWord> memory;
  std::vector<HwReg> regsOut; // registers that change; r15 is checked only when listed
  uint32_t cpsrOut;
  std::vector<HwWord> memoryOut = {}; // words that must hold these values afterwards
  int32_t cycles = -1; // without HW_RUN_OVERHEAD; -1: not checked
  uint32_t spsr = 0;
  uint32_t spsrOut = 0;
};

class HwCpuTest : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    machineSetProfile(MACHINE_HARDWARE);
    emuPowerOn();
    g_cpu = &g_cpuState;
  }
  void TearDown() override {
    machineSetProfile(MACHINE_CLASSIC);
    machineInstallHooks();
  }

  // Code at HW_CODE with an undefined instruction of the same state after it; r15 ready
  // for its first instruction.
  static void place(const std::vector<uint32_t>& code, bool thumb, uint32_t at = HW_CODE) {
    uint32_t a = at;
    for (uint32_t v : code) {
      std::memcpy(memHostPtr(a), &v, thumb ? 2 : 4);
      a += thumb ? 2 : 4;
    }
    if (thumb)
      std::memcpy(memHostPtr(a), &HW_THUMB_UNDEFINED, 2);
    else
      std::memcpy(memHostPtr(a), &HW_ARM_UNDEFINED, 4);
    g_cpu->r[15] = at + (thumb ? 2 : 4);
    hwPipelineFlush();
  }
  static void storeWord(uint32_t address, uint32_t value) { std::memcpy(memHostPtr(address), &value, 4); }
  static uint32_t word(uint32_t address) { return memRead32(address); }

  // Runs passes of budget until emulation stops; returns the cycles.
  static int32_t run(int32_t budget = 100000) {
    int32_t total = 0;
    g_emuState = EMU_RUN;
    for (int i = 0; i < 64 && g_emuState == EMU_RUN; ++i)
      total += emuRunPass(budget);
    return total;
  }

  static void runCase(const HwCase& t) {
    SCOPED_TRACE(t.name);
    cpuReset();
    place(t.code, (t.cpsr & CPSR_T) != 0);
    switchMode(g_cpu->cpsr, t.cpsr);
    g_cpu->cpsr = t.cpsr;
    g_cpu->spsr = t.spsr;
    for (const HwReg& r : t.regs)
      g_cpu->r[r.reg] = r.value;
    for (const HwWord& w : t.memory)
      storeWord(w.address, w.value);
    uint32_t expected[16];
    std::memcpy(expected, g_cpu->r, sizeof expected);
    bool checkPc = false;
    for (const HwReg& r : t.regsOut) {
      expected[r.reg] = r.value;
      checkPc |= r.reg == 15;
    }
    int32_t cycles = run();
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    for (int i = 0; i < (checkPc ? 16 : 15); ++i)
      EXPECT_EQ(g_cpu->r[i], expected[i]) << "r" << i;
    EXPECT_EQ(g_cpu->cpsr, t.cpsrOut) << std::hex << "cpsr 0x" << g_cpu->cpsr;
    EXPECT_EQ(g_cpu->spsr, t.spsrOut) << std::hex << "spsr 0x" << g_cpu->spsr;
    for (const HwWord& w : t.memoryOut)
      EXPECT_EQ(word(w.address), w.value) << std::hex << "at 0x" << w.address;
    if (t.cycles >= 0) {
      EXPECT_EQ(cycles - HW_RUN_OVERHEAD, t.cycles);
    }
  }
  static void runCases(const std::vector<HwCase>& cases) {
    for (const HwCase& t : cases)
      runCase(t);
  }
};
