// Assembled ARM programs (roms/tests/arm/*.s) run through emuRunArm, in passes as the run
// state machine gives them, until their closing undefined instruction.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/arm_fixture.h"

namespace {
constexpr uint32_t RESULTS = 0x03000100;

struct ProgramRun {
  int64_t cycles = 0;
  int passes = 0;
  int flaggedPasses = 0; // passes that ended with EMU_LEAVE_FLAG
};

// A clean machine with an assembled program at its address and the PC on its first word.
void loadProgram(const std::string& rom, uint32_t address) {
  freshMachine();
  std::vector<uint8_t> program = readBinary(romPath(rom));
  ASSERT_FALSE(program.empty()) << rom;
  std::memcpy(memHostPtr(address), program.data(), program.size());
  g_cpu->r[15] = address + 4;
}

// ARM passes as the run-state machine makes them, until emulation stops.
ProgramRun runPasses(int32_t budget) {
  g_emuState = EMU_RUN;
  ProgramRun run;
  while (g_emuState == EMU_RUN && !(g_cpu->cpsr & CPSR_T) && run.passes < 10000) {
    int32_t result = emuRunArm(budget);
    run.cycles += result & EMU_CYCLE_MASK;
    if (result & EMU_LEAVE_FLAG) ++run.flaggedPasses;
    ++run.passes;
  }
  return run;
}
} // namespace

TEST(ArmProgram, Routines) {
  loadProgram("tests/arm/routines.bin", 0x08000000);
  ProgramRun run = runPasses(960);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(memRead32(RESULTS + 0), 65656u) << "sum of the copied table";
  EXPECT_EQ(memRead32(RESULTS + 4), 142857u) << "1000000 / 7";
  EXPECT_EQ(memRead32(RESULTS + 8), 1u) << "1000000 % 7";
  EXPECT_EQ(memRead32(RESULTS + 12), 0x242D2080u) << "UMULL low";
  EXPECT_EQ(memRead32(RESULTS + 16), 0x0B00EA4Eu) << "UMULL high";
  EXPECT_EQ(memRead32(RESULTS + 20), 0x11F8CA08u) << "SMLAL low";
  EXPECT_EQ(memRead32(RESULTS + 24), 0x0B00EA4Eu) << "SMLAL high";
  EXPECT_EQ(memRead32(RESULTS + 28), 0xFFFE0003u) << "max 3, min -2";
  EXPECT_EQ(memRead32(RESULTS + 32), 42u) << "call through BX";
  EXPECT_EQ(g_cpu->r[13], 0x03007F00u) << "the stack is balanced";
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(memRead32(0x03000200 + 4 * i), i + 1);
  EXPECT_GT(run.passes, 1);
}

TEST(ArmProgram, ExceptionsAndReturns) {
  loadProgram("tests/arm/exceptions.bin", 0x00000000);
  ioSet16(IO_IF, IRQ_VBLANK); // a V-Blank request is pending before the program enables it
  ProgramRun run = runPasses(10000);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(memRead32(RESULTS + 0), 10u) << "the SWI handler doubled r0";
  EXPECT_EQ(memRead32(RESULTS + 4), 0x5Fu) << "the handler's SPSR";
  EXPECT_EQ(memRead32(RESULTS + 8), 0x5Fu) << "System mode after MOVS pc, lr";
  EXPECT_EQ(memRead32(RESULTS + 12), 1u) << "one interrupt";
  EXPECT_EQ(memRead32(RESULTS + 16), 101u) << "the code after the enabling store ran after the handler";
  EXPECT_EQ(ioGet16(IO_IF), 0u) << "acknowledged";
  EXPECT_EQ(g_cpu->cpsr, 0x5Fu);
  EXPECT_EQ(g_cpu->r[13], 0x03007F00u);
  EXPECT_EQ(g_cpuState.irqBank[0], 0x03007FA0u) << "the IRQ stack is balanced";
  // Passes end at the SWI return, at the enabling store (with the leave flag), at the IRQ
  // return and at the undefined instruction.
  EXPECT_EQ(run.passes, 4);
  EXPECT_EQ(run.flaggedPasses, 1);
}

TEST(ArmProgram, CycleCounts) {
  loadProgram("tests/arm/cycles.bin", 0x08000000);
  uint32_t undefined = 0xE7F000F0;
  std::memcpy(memRanges[0] + 8, &undefined, 4); // at the SWI vector
  EXPECT_EQ(emuRunArm(100000), 134);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->r[14], 0x08000038u) << "r14_svc after the SWI";
  EXPECT_EQ(g_cpu->r[15], 0x08u + 8);
  EXPECT_EQ(g_cpu->userBank[14], 0u);
  EXPECT_EQ(g_cpu->r[4], 0x20000u);
  EXPECT_EQ(g_cpu->r[5], 0x02000100u);
  EXPECT_EQ(memRead32(0x03000000), 0x02000000u);
  EXPECT_EQ(memRead32(0x03000004), 0u);
  EXPECT_EQ(memRead32(0x0300000C), 0x100u);
}
