// The cartridge load sequence and loading a BIOS image from a named file.
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// The open-bus pattern: each halfword holds its own halfword index.
bool holdsPattern(uint32_t offset) {
  return memRead16(0x08000000 + offset) == ((offset / 2) & 0xFFFF);
}

class CartLoad : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    logStartup();
    // A previous cartridge, a breakpoint and a running machine.
    std::memset(memRanges[8], 0xAB, 64);
    bpWrite8(0x08000010, 1);
    g_emuState = EMU_RUN;
    g_cpuState.r[15] = 0x03000000;
  }
  void TearDown() override { logShutdown(); }

  static void expectReset() {
    EXPECT_EQ(bpRead8(0x08000010), 0);
    EXPECT_EQ(g_emuState, EMU_IDLE);
    EXPECT_EQ(g_cpuState.r[15], 0x08000004u);
  }
  ScratchDir dir_;
};

TEST_F(CartLoad, ReadsTheFileOverThePattern) {
  std::vector<uint8_t> rom(1000);
  for (size_t i = 0; i < rom.size(); ++i)
    rom[i] = static_cast<uint8_t>(i * 13 + 1);
  writeBinary("game.gba", rom);
  std::string error;
  ASSERT_TRUE(cartLoadFile("game.gba", &error)) << error;
  EXPECT_EQ(std::memcmp(memRanges[8], rom.data(), rom.size()), 0);
  EXPECT_TRUE(holdsPattern(1000));
  EXPECT_TRUE(holdsPattern(MEM_ROM_SIZE - 2));
  expectReset();
  logFlush();
  EXPECT_NE(readText("Varnel.log").find("\nLoaded ROM file, 'game.gba'\n"), std::string::npos);
}

TEST_F(CartLoad, AnEmptyFileLeavesThePatternAndLoads) {
  writeBinary("empty.gba", {});
  std::string error;
  EXPECT_TRUE(cartLoadFile("empty.gba", &error)) << error;
  EXPECT_TRUE(holdsPattern(0));
  EXPECT_TRUE(holdsPattern(0x1234));
  expectReset();
}

TEST_F(CartLoad, AFullSizeImageLoads) {
  writeBinary("full.gba", {0x11});
  fs::resize_file("full.gba", MEM_ROM_SIZE);
  std::string error;
  EXPECT_TRUE(cartLoadFile("full.gba", &error)) << error;
  EXPECT_EQ(memRead32(0x08000000), 0x11u);
  EXPECT_EQ(memRead16(0x09FFFFFE), 0);
}

TEST_F(CartLoad, FailuresNameTheFileAndStillReset) {
  fs::create_directory("adir");
  mkfifo("apipe", 0600);
  writeBinary("big.gba", {0x11});
  fs::resize_file("big.gba", MEM_ROM_SIZE + 1);
  struct Case {
    const char* path;
    const char* reason;
    bool keepsCartridge; // a file that cannot be opened leaves the previous image
  };
  for (Case c : {Case{"missing.gba", "No such file or directory", true}, Case{"adir", "is a directory", true},
                 Case{"apipe", "not a regular file", true}, Case{"big.gba", "32 MB", false}}) {
    SCOPED_TRACE(c.path);
    SetUp();
    std::string error;
    EXPECT_FALSE(cartLoadFile(c.path, &error));
    EXPECT_NE(error.find(std::string("'") + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(memRead8(0x08000000) == 0xAB, c.keepsCartridge);
    if (!c.keepsCartridge) {
      EXPECT_TRUE(holdsPattern(0));
    }
    expectReset();
    logFlush();
    EXPECT_NE(readText("Varnel.log").find(std::string("Loaded ROM file, '") + c.path + "'\n"),
              std::string::npos);
  }
}

TEST_F(CartLoad, BiosFromANamedFile) {
  std::memset(memRanges[0], 0xEE, MEM_BIOS_SIZE);
  writeBinary("short.bin", {1, 2, 3, 4});
  std::string error;
  ASSERT_TRUE(cartLoadBios("short.bin", &error)) << error;
  EXPECT_EQ(memRead32(0), 0x04030201u);
  EXPECT_EQ(memRead32(MEM_BIOS_SIZE - 4), 0u);

  std::vector<uint8_t> large(MEM_BIOS_SIZE + 100, 0x5A);
  writeBinary("large.bin", large);
  ASSERT_TRUE(cartLoadBios("large.bin", &error)) << error;
  EXPECT_EQ(memRead32(MEM_BIOS_SIZE - 4), 0x5A5A5A5Au);

  EXPECT_FALSE(cartLoadBios("nothing.bin", &error));
  EXPECT_NE(error.find("'nothing.bin'"), std::string::npos) << error;
  EXPECT_EQ(memRead32(0), 0x5A5A5A5Au);
}
} // namespace
