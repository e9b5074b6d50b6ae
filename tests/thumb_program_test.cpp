// Assembled Thumb programs (roms/tests/thumb/*.s) run in scanline-sized passes from their
// first instruction in Thumb state; each ends with SWI, which leaves Thumb state.
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/thumb_util.h"

namespace {
constexpr uint32_t CARTRIDGE = 0x08000000;
constexpr int32_t PASS_BUDGET = 960;
constexpr int MAX_PASSES = 1000;

// Loads the program into the cartridge, runs Thumb passes until the processor leaves Thumb
// state or stops, and returns the cycles used.
int32_t runThumbProgram(const std::string& rom) {
  freshMachine();
  auto image = readBinary(romPath(rom));
  EXPECT_FALSE(image.empty()) << rom;
  memLoadCartridge(image.data(), image.size());
  thumbEnterAt(CARTRIDGE);
  int32_t total = 0;
  for (int pass = 0; pass < MAX_PASSES && (g_cpu->cpsr & CPSR_T) && g_emuState == EMU_IDLE; ++pass)
    total += emuRunThumb(PASS_BUDGET) & EMU_CYCLE_MASK;
  return total;
}

// The SWI that ends a program at address A leaves Supervisor mode, ARM state, r14 = A + 2.
void expectEndedBySwi() {
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_cpu->cpsr & (CPSR_T | CPU_MODE_MASK), CPU_MODE_SVC);
  EXPECT_EQ(g_cpu->r[15], 0x0Cu);
  EXPECT_NE(g_cpu->spsr & CPSR_T, 0u);
}

TEST(ThumbProgram, SubroutineSumBlockCopyAndCycles) {
  int32_t cycles = runThumbProgram("tests/thumb/calls.bin");
  expectEndedBySwi();
  EXPECT_EQ(cycles, 216);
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
} // namespace
