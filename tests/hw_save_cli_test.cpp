// The runner's save options: --save-type, --save and --no-save on the commands that run a
// machine.
#include <gtest/gtest.h>

#include "tests/cli_util.h"
#include "tests/test_util.h"

#include <sys/stat.h>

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
// In the hardware profile a save file that cannot be used is named on the error stream and
// in the log, left as it is, and the run goes on.
TEST(CliSave, HardwareRunsReportUnusableFiles) {
  ScratchDir dir;
  std::vector<uint8_t> rom = readBinary(romPath("tests/smoke.bin"));
  rom.resize((rom.size() + 3) & ~size_t(3));
  for (char c : std::string("SRAM_V113"))
    rom.push_back(static_cast<uint8_t>(c));
  writeBinary("game.gba", rom);

  ASSERT_EQ(mkfifo("game.sav", 0644), 0);
  CliResult fifo = runCli({"run", "game.gba", "--machine", "hardware", "--frames", "2"});
  EXPECT_EQ(fifo.exitCode, 0);
  EXPECT_NE(fifo.err.find("error: cannot read save file 'game.sav': not a regular file (a named pipe); the run "
                          "goes on without saving"),
            std::string::npos)
      << fifo.err;
  EXPECT_TRUE(fs::is_fifo("game.sav"));
  fs::remove("game.sav");

  writeBinary("game.sav", std::vector<uint8_t>(100, 1));
  CliResult odd = runCli({"run", "game.gba", "--machine", "hardware", "--frames", "2"});
  EXPECT_EQ(odd.exitCode, 0);
  EXPECT_NE(odd.err.find("warning: save file 'game.sav' holds 100 bytes"), std::string::npos) << odd.err;
  EXPECT_NE(readText("Varnel.log").find("holds 100 bytes, not the 32768 bytes"), std::string::npos);
  EXPECT_EQ(readBinary("game.sav"), std::vector<uint8_t>(100, 1));
}

// Each save cartridge reads its first save byte, reports it at 0x03000000 and writes it back
// plus one: three runs of the same cartridge see blank memory, then 0x00, then 0x01, and the
// file beside the ROM has the type's size.
TEST(CliSave, CartridgesKeepTheirSaveAcrossRuns) {
  struct Case {
    const char* rom;
    uintmax_t size;
  };
  for (const Case& c : {Case{"tests/save_sram.bin", 32768}, Case{"tests/save_flash.bin", 131072},
                        Case{"tests/save_eeprom.bin", 8192}}) {
    SCOPED_TRACE(c.rom);
    ScratchDir dir;
    writeBinary("game.gba", readBinary(romPath(c.rom)));
    const char* expected[] = {"\"words\":[255,1]", "\"words\":[0,1]", "\"words\":[1,1]"};
    for (const char* words : expected) {
      CliResult r = runCli({"run", "game.gba", "--machine", "hardware", "--frames", "3", "--json", "--peek",
                            "0x03000000:2"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
    }
    ASSERT_TRUE(fs::exists("game.sav"));
    EXPECT_EQ(fs::file_size("game.sav"), c.size);
  }
}
} // namespace
