// Assembled programs (roms/tests/thumb/*.s) that run Thumb code: some start in Thumb state
// and end with SWI, others switch between ARM and Thumb state and end on an undefined or
// unimplemented instruction. Passes are made as the run-state machine makes them, with the
// interpreter chosen by the T bit before each.
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/thumb_util.h"

namespace {
constexpr uint32_t CARTRIDGE = 0x08000000;
constexpr int32_t PASS_BUDGET = 960;
constexpr int MAX_PASSES = 1000;

struct ProgramRun {
  int32_t cycles = 0;
  int passes = 0;
};

void loadProgram(const std::string& rom, uint32_t address) {
  auto image = readBinary(romPath(rom));
  ASSERT_FALSE(image.empty()) << rom;
  std::memcpy(memHostPtr(address), image.data(), image.size());
}

// Runs passes until emulation stops, or, with untilArm, until the processor has left
// Thumb state.
ProgramRun runPasses(bool untilArm) {
  ProgramRun run;
  g_emuState = EMU_RUN;
  while (g_emuState == EMU_RUN && run.passes < MAX_PASSES) {
    bool thumb = g_cpu->cpsr & CPSR_T;
    if (!thumb && untilArm) break;
    run.cycles += (thumb ? emuRunThumb(PASS_BUDGET) : emuRunArm(PASS_BUDGET)) & EMU_CYCLE_MASK;
    ++run.passes;
  }
  return run;
}

// A Thumb program in the cartridge, entered in Thumb state and run until its closing SWI.
ProgramRun runThumbProgram(const std::string& rom) {
  freshMachine();
  loadProgram(rom, CARTRIDGE);
  thumbEnterAt(CARTRIDGE);
  return runPasses(true);
}

// The SWI that ends a program at address A leaves Supervisor mode, ARM state, r14 = A + 2.
void expectEndedBySwi() {
  EXPECT_EQ(g_emuState, EMU_RUN);
  EXPECT_EQ(g_cpu->cpsr & (CPSR_T | CPU_MODE_MASK), CPU_MODE_SVC);
  EXPECT_EQ(g_cpu->r[15], 0x0Cu);
  EXPECT_NE(g_cpu->spsr & CPSR_T, 0u);
}

TEST(ThumbProgram, SubroutineSumBlockCopyAndCycles) {
  ProgramRun run = runThumbProgram("tests/thumb/calls.bin");
  expectEndedBySwi();
  EXPECT_EQ(run.cycles, 216);
  EXPECT_EQ(g_cpu->r[14], CARTRIDGE + 0x22); // after the SWI at 0x20
  expectWords({{0x03000000, 1106}, {0x03000004, 1}, {0x03000008, 2}, {0x0300000C, 3}});
  EXPECT_EQ(memRead16(0x03000010), 0xABCD);
  // r13 is the Supervisor bank now; the System stack pointer is back where it started.
  EXPECT_EQ(g_cpu->userBank[13], 0x03007F00u);
  expectRegs({{0, 1106}, {2, 0x03000010}, {3, 0xABCD}, {4, 0xFFFFFFCD}, {5, 3}, {6, 16}, {7, 0x03000000}});
  // The return address pushed by the subroutine, with bit 0 set by BL.
  EXPECT_EQ(memRead32(0x03007EFC), CARTRIDGE + 0x09);
}

TEST(ThumbProgram, InsertionSortAndChecksum) {
  runThumbProgram("tests/thumb/sort.bin");
  expectEndedBySwi();
  const int16_t sorted[] = {-32768, -5, -5, 0, 7, 12, 300, 32767};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(int16_t(memRead16(0x03000100 + 2 * k)), sorted[k]) << "element " << k;
  EXPECT_EQ(memRead32(0x03000110), 231550u);
  EXPECT_EQ(g_cpu->r[7], 231550u);
}

// ARM -> BX -> Thumb -> BL veneer -> BX -> ARM routine -> BX LR -> Thumb -> BX -> ARM.
TEST(ThumbProgram, InterworkingBetweenArmAndThumb) {
  freshMachine();
  loadProgram("tests/thumb/interwork.bin", CARTRIDGE);
  ProgramRun run = runPasses(false);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->cpsr & CPSR_T, 0u);
  EXPECT_EQ(g_cpu->r[15], CARTRIDGE + 0x40 + 8); // on the undefined word at 0x40
  expectRegs({{0, 48}, {2, 60}});
  expectWords({{0x03000000, 60}, {0x03000004, 48}});
  EXPECT_EQ(run.cycles, 119);
  EXPECT_EQ(run.passes, 5); // every change of state ends a pass
}

// Thumb SWI into an ARM handler in the BIOS, which returns to Thumb state with MOVS pc, lr.
TEST(ThumbProgram, SwiRoundTripsThroughAnArmHandler) {
  freshMachine();
  loadProgram("tests/thumb/swi_bios.bin", 0x00000000);
  loadProgram("tests/thumb/swi.bin", CARTRIDGE);
  thumbEnterAt(CARTRIDGE);
  uint32_t thumbCpsr = g_cpu->cpsr;
  ProgramRun run = runPasses(false);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->r[0], 1u + 10 + 2 + 10 + 3);
  EXPECT_EQ(g_cpu->cpsr, thumbCpsr);                  // back in System mode, Thumb state
  EXPECT_EQ(g_cpu->r[15], CARTRIDGE + 0x0A + 4);      // on the unimplemented opcode at 0x0A
  EXPECT_EQ(g_cpuState.svcBank[1], CARTRIDGE + 0x08); // r14_svc: after the second SWI
  EXPECT_EQ(g_cpuState.spsrSvc, thumbCpsr);
  EXPECT_EQ(run.cycles, 36);
  EXPECT_EQ(run.passes, 5); // SWI and the return to Thumb state each end a pass
}
} // namespace
