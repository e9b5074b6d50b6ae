#include "tests/test_util.h"
#include <gtest/gtest.h>

TEST(RomBuild, AssembledRomIsThere) {
  auto rom = readBinary(romPath("tests/smoke.bin"));
  ASSERT_GE(rom.size(), 12u);
  EXPECT_EQ(rom[8] | rom[9] << 8 | rom[10] << 16 | uint32_t(rom[11]) << 24, 0x600DF00Du);
}
