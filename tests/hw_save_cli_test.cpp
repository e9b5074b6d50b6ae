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
  struct Case {
    std::vector<std::string> args;
    const char* message; // part of the reason on the error stream
  };
  const Case cases[] = {
      {{"run", smoke, "--save-type", "flash256"}, "invalid --save-type 'flash256'"},
      {{"run", smoke, "--save-type", "eeprom"}, "invalid --save-type 'eeprom'"},
      {{"run", smoke, "--save-type"}, "option '--save-type' needs a value"},
      {{"run", smoke, "--save", "a.sav", "--no-save"}, "--save and --no-save exclude each other"},
      {{"run", smoke, "--save="}, "--save needs a file name"},
      {{"bench", smoke, "--frames", "1", "--save-type", "SRAM"}, "invalid --save-type 'SRAM'"},
      {{"trace", smoke, "--instructions", "1", "--save", "a.sav", "--no-save"}, "exclude each other"},
      {{"regcmp", smoke, "--save-type", "x"}, "invalid --save-type 'x'"},
      {{"gdb", smoke, "--no-save", "--save", "a.sav"}, "exclude each other"},
      {{"run", smoke, "--flash-id", "0x10000"}, "invalid --flash-id '0x10000'"},
      {{"run", smoke, "--flash-id", "0"}, "invalid --flash-id '0'"},
  };
  for (const Case& c : cases) {
    CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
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
  EXPECT_EQ(runCli({"run", "game.gba", "--frames", "2", "--save", "x.sav", "--flash-id", "0x09C2"}).exitCode, 0);
  EXPECT_EQ(runCli({"trace", "game.gba", "--instructions", "5", "--no-save"}).exitCode, 0);
  EXPECT_FALSE(fs::exists("game.sav"));
  EXPECT_FALSE(fs::exists("x.sav"));
}
} // namespace
