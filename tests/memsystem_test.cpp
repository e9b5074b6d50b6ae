#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

#include <sys/stat.h>

class MemSystem : public ::testing::Test {
protected:
  void SetUp() override { freshMachine(); }
};

TEST_F(MemSystem, BufferSharingAndMirrors) {
  memRanges[3][0] = 0x5A;
  EXPECT_EQ(memRead8(0x03008000), 0x5A);
  EXPECT_EQ(memRead8(0x03FF8000), 0x5A);
  memRanges[8][0] = 0x77;
  EXPECT_EQ(memRead8(0x0A000000), 0x77);
  EXPECT_EQ(memRead8(0x0C000000), 0x77);
  memRanges[8][16 * 1024 * 1024] = 0x99;
  EXPECT_EQ(memRead8(0x09000000), 0x99);
  EXPECT_EQ(memRead8(0x0D000000), 0x99);
  EXPECT_EQ(memRanges[0], memRanges[1]);
  EXPECT_EQ(memRanges[14], memRanges[15]);
  EXPECT_EQ(memRanges[9], memRanges[8] + 16 * 1024 * 1024);
  // The upper address nibble takes no part in the lookup.
  memRanges[2][0] = 0x42;
  EXPECT_EQ(memRead8(0x12000000), 0x42);
  EXPECT_EQ(memWrite8(0x12000000, 1), 0);
  EXPECT_EQ(memRanges[2][0], 0x42);
}

TEST_F(MemSystem, FillPattern) {
  romFillPattern();
  EXPECT_EQ(memRead16(0x08000010), 0x0008);
  EXPECT_EQ(memRead16(0x0801FFFE), 0xFFFF);
  EXPECT_EQ(memRead16(0x08020000), 0x0000);
  EXPECT_EQ(memRead16(0x09000000), 0x0000);
  EXPECT_EQ(memRead16(0x09FFFFFE), 0xFFFF);
  // A second fill replaces whatever was written anywhere in the buffer (a writer other than
  // the loads and the debugger's store says so), and the copies of the pattern stay apart:
  // a byte written into one does not show in the next.
  memRanges[8][0x60005] = 0xAB;
  memRanges[8][MEM_ROM_SIZE - 1] = 0xCD;
  romMarkWritten(MEM_ROM_SIZE);
  EXPECT_EQ(memRead16(0x08080004), 0x0002);
  romFillPattern();
  EXPECT_EQ(memRead16(0x08060004), 0x0002);
  EXPECT_EQ(memRead16(0x09FFFFFE), 0xFFFF);
  EXPECT_EQ(memRead32(0x09FFFFFE) & 0xFFFF, 0xFFFFu); // the spare bytes after the buffer stay readable

  // Loads are put back by rewriting only what they covered; the rest keeps the pattern.
  std::vector<uint8_t> image(0x30001, 0xEE);
  memLoadCartridge(image.data(), image.size());
  romFillPattern();
  EXPECT_EQ(memRead16(0x08000010), 0x0008);
  EXPECT_EQ(memRead16(0x08030000), 0x8000);
  EXPECT_EQ(memRead16(0x08030002), 0x8001);
  memLoadCartridge(image.data(), 3);
  memPoke8(0x08100001, 0x77); // the debugger's store into the cartridge area
  romFillPattern();
  EXPECT_EQ(memRead16(0x08000002), 0x0001);
  EXPECT_EQ(memRead16(0x08100000), 0x0000);
}

struct WriteCase {
  const char* what;
  int width; // 8, 16, 32
  uint32_t address;
  uint32_t value;
  int32_t cycles;
  uint32_t readAddress; // what to read back (as a halfword) afterwards
  uint16_t expected;
};

TEST_F(MemSystem, WritesRangesAndCosts) {
  const WriteCase cases[] = {
      {"halfword into BIOS mirror top is dropped", 16, 0x01FFFFFE, 0x1234, 0, 0x01FFFFFE, 0},
      {"word into cartridge is dropped", 32, 0x08000000, 0x12345678, 0, 0x08000000, 0},
      {"byte into save RAM is dropped", 8, 0x0E000000, 0x12, 0, 0x0E000000, 0},
      {"byte into palette fills the halfword", 8, 0x05000001, 0xAB, 1, 0x05000000, 0xABAB},
      {"byte into video RAM fills the halfword", 8, 0x06010003, 0x12, 1, 0x06010002, 0x1212},
      {"byte into OAM fills the halfword", 8, 0x07000000, 0x34, 1, 0x07000000, 0x3434},
      {"byte into external work RAM", 8, 0x02000001, 0xCD, 3, 0x02000000, 0xCD00},
      {"halfword into internal work RAM", 16, 0x03000000, 0xBEEF, 1, 0x03000000, 0xBEEF},
      {"word into external work RAM", 32, 0x02000000, 0x11223344, 6, 0x02000002, 0x1122},
      {"word into palette RAM", 32, 0x05000000, 0x55667788, 2, 0x05000000, 0x7788},
      {"unaligned halfword is stored where it points", 16, 0x02000101, 0xA1B2, 3, 0x02000100, 0xB200},
      {"byte into I/O goes straight to the buffer", 8, 0x04001004, 0x5C, 1, 0x04000004, 0x005C},
      {"byte at 0x04000202 sets IF without acknowledging", 8, 0x04000202, 0xFF, 1, 0x04000202, 0x00FF},
  };
  for (const WriteCase& c : cases) {
    freshMachine();
    int32_t cycles = c.width == 8    ? memWrite8(c.address, static_cast<uint8_t>(c.value))
                     : c.width == 16 ? memWrite16(c.address, static_cast<uint16_t>(c.value))
                                     : memWrite32(c.address, c.value);
    EXPECT_EQ(cycles, c.cycles) << c.what;
    EXPECT_EQ(memRead16(c.readAddress), c.expected) << c.what;
  }
}

TEST_F(MemSystem, WordAtTheEndOfABufferStaysInside) {
  // The last halfword of internal work RAM: the word's upper half lands in the spare bytes.
  EXPECT_EQ(memWrite32(0x03007FFE, 0xAABBCCDD), 1);
  EXPECT_EQ(memRead16(0x03007FFE), 0xCCDD);
  EXPECT_EQ(memRead32(0x03007FFE) & 0xFFFF, 0xCCDDu);
  EXPECT_EQ(memRead16(0x03000000), 0); // no wrap into the start
  (void)memRead32(0x0DFFFFFF);         // cartridge end, read only
  (void)memRead32(0x0FFFFFFF);
}

TEST_F(MemSystem, WordIntoIoWritesLowHalfFirst) {
  // IME and IF set, I clear: storing IE=1 takes the interrupt, then IF bit 0 is acknowledged.
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, 0x0001);
  g_cpuState.cpsr = 0x1F;
  int32_t r = memWrite32(0x04000200, 0x00010001);
  EXPECT_EQ(r, EMU_LEAVE_FLAG + 1);
  EXPECT_EQ(ioGet16(IO_IE), 1);
  EXPECT_EQ(ioGet16(IO_IF), 0);
  EXPECT_EQ(g_cpuState.cpsr & 0x1F, CPU_MODE_IRQ);
}

TEST_F(MemSystem, RegionStatus) {
  EXPECT_EQ(memRegionStatus(0x00000000), 2);
  EXPECT_EQ(memRegionStatus(0x01004000), 2);
  EXPECT_EQ(memRegionStatus(0x03007FFF), 0);
  EXPECT_EQ(memRegionStatus(0x03008000), 1);
  EXPECT_EQ(memRegionStatus(0x08FFFFFF), 0);
}

TEST_F(MemSystem, BreakpointsAreSharedAcrossMirrorsAndSurviveReset) {
  bpWrite8(0x08000100, 1);
  EXPECT_EQ(bpRead8(0x0C000100), 1);
  EXPECT_EQ(bpRead8(0x0A000100), 1);
  EXPECT_EQ(bpRead8(0x09000100), 0);
  memReset();
  EXPECT_EQ(bpRead8(0x08000100), 1);
  bpClearAll();
  EXPECT_EQ(bpRead8(0x08000100), 0);
}

TEST_F(MemSystem, ResetClearsRamKeepsCartridgeAndReadsBios) {
  ScratchDir dir;
  memRanges[8][5] = 0xEE;
  memWrite8(0x02000000, 1);
  memWrite8(0x03000000, 1);
  memWrite16(0x05000000, 1);
  memWrite16(0x06000000, 1);
  memWrite16(0x07000000, 1);
  std::vector<uint8_t> bios(20000, 0x11);
  bios[0] = 0xEA;
  writeBinary("gba.rom", bios);
  memReset();
  for (uint32_t a : {0x02000000u, 0x03000000u, 0x05000000u, 0x06000000u, 0x07000000u})
    EXPECT_EQ(memRead16(a), 0) << std::hex << a;
  EXPECT_EQ(memRead8(0x08000005), 0xEE);
  EXPECT_EQ(memRead8(0x00000000), 0xEA);
  EXPECT_EQ(memRead8(0x00003FFF), 0x11);
  // A shorter file fills what it holds; a missing file leaves the buffer alone.
  writeBinary("gba.rom", {0x01, 0x02});
  memReset();
  EXPECT_EQ(memRead16(0x00000000), 0x0201);
  EXPECT_EQ(memRead8(0x00000002), 0x11);
  std::filesystem::remove("gba.rom");
  memReset();
  EXPECT_EQ(memRead16(0x00000000), 0x0201);
}

TEST_F(MemSystem, CartridgeLoadTakesAtMost32MB) {
  std::vector<uint8_t> big(MEM_ROM_SIZE + 100, 0xAB);
  EXPECT_EQ(memLoadCartridge(big.data(), big.size()), MEM_ROM_SIZE);
  EXPECT_EQ(memRead8(0x09FFFFFF), 0xAB);
  EXPECT_EQ(memLoadCartridge(nullptr, 0), 0u);
}

TEST_F(MemSystem, BiosThatIsNoRegularFileIsSkippedWithoutBlocking) {
  ScratchDir dir;
  memRanges[0][0] = 0x5A;
  ASSERT_EQ(mkfifo("gba.rom", 0600), 0); // opening a pipe with no writer would wait forever
  memReset();
  EXPECT_EQ(memRead8(0x00000000), 0x5A);
  std::filesystem::remove("gba.rom");
  std::filesystem::create_directory("gba.rom");
  memReset();
  EXPECT_EQ(memRead8(0x00000000), 0x5A);
}
