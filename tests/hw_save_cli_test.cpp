// The runner's save options: --save-type, --save and --no-save on the commands that run a
// machine.
#include <gtest/gtest.h>

#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace fs = std::filesystem;

namespace {
TEST(CliSave, BadSaveOptions) {
  ScratchDir dir;
  const std::string smoke = romPath("tests/smoke.bin");
  const std::vector<std::vector<std::string>> bad = {
      {"run", smoke, "--save-type", "flash256"},
      {"run", smoke, "--save-type", "eeprom"},
      {"run", smoke, "--save-type"},
      {"run", smoke, "--save", "a.sav", "--no-save"},
      {"run", smoke, "--save="},
      {"bench", smoke, "--frames", "1", "--save-type", "SRAM"},
      {"trace", smoke, "--instructions", "1", "--save", "a.sav", "--no-save"},
      {"regcmp", smoke, "--save-type", "x"},
      {"gdb", smoke, "--no-save", "--save", "a.sav"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const std::string& a : args)
      line += a + " ";
    SCOPED_TRACE(line);
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("save"), std::string::npos) << r.err;
  }
}

// The classic machine keeps its read-only save area and writes no file, whatever the options.
TEST(CliSave, ClassicRunsWriteNoFile) {
  ScratchDir dir;
  fs::copy_file(romPath("tests/smoke.bin"), "game.gba");
  for (const char* type : {"sram", "flash128", "eeprom8k", "none", "auto"}) {
    CliResult r = runCli({"run", "game.gba", "--frames", "2", "--save-type", type});
    EXPECT_EQ(r.exitCode, 0) << type << ": " << r.err;
  }
  EXPECT_EQ(runCli({"run", "game.gba", "--frames", "2", "--save", "x.sav"}).exitCode, 0);
  EXPECT_EQ(runCli({"trace", "game.gba", "--instructions", "5", "--no-save"}).exitCode, 0);
  EXPECT_FALSE(fs::exists("game.sav"));
  EXPECT_FALSE(fs::exists("x.sav"));
}
} // namespace
