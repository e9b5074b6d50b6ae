// The runner with ELF files: every command loads one, addresses take symbol names, traces
// and listings name the functions, and --elf lends a binary image the symbols of its ELF.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace {

const std::string elf = romPath("tests/elf_program.elf");
const std::string bin = romPath("tests/elf_program.bin");
constexpr uint32_t SUM = 0x10A; // 1 + 2 + 3 + 4 from internal work RAM, 0x100 from external

class CliElf : public ::testing::Test {
protected:
  ScratchDir dir_;
};

nlohmann::json runJson(const std::vector<std::string>& args) {
  CliResult r = runCli(args);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 6) << r.err;
  return nlohmann::json::parse(r.out);
}

TEST_F(CliElf, RunLoadsTheProgramAndTakesNamesForAddresses) {
  // The Thumb function summed the table the file put into work RAM.
  nlohmann::json j = runJson({"run", elf, "--frames", "1", "--json", "--peek", "result", "--peek", "table+4:3"});
  EXPECT_EQ(j["state"], "EMU_RUN");
  EXPECT_EQ(j["peek"][0]["address"], 0x03000010u);
  EXPECT_EQ(j["peek"][0]["words"][0], SUM);
  EXPECT_EQ(j["peek"][1]["address"], 0x03000004u);
  EXPECT_EQ(j["peek"][1]["words"], nlohmann::json({2, 3, 4}));

  // A breakpoint by name, on an ARM function.
  j = runJson({"run", elf, "--json", "--break", "arm_done"});
  EXPECT_EQ(j["state"], "EMU_BREAKPOINT");
  EXPECT_EQ(j["r"][15], 0x08000020u + 4);

  // The binary image alone has no work RAM part: the sum lacks it. --elf lends the names.
  j = runJson({"run", bin, "--elf", elf, "--frames", "1", "--json", "--peek", "result"});
  EXPECT_EQ(j["peek"][0]["words"][0], 0u);
}

TEST_F(CliElf, UnknownNamesAndBadFilesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"run", elf, "--break", "no_such"}, 2, "invalid --break 'no_such': the program has no function"},
      {{"run", bin, "--peek", "result"}, 2, "a name needs the program's symbols"},
      {{"bench", elf, "--frames", "1", "--peek", "nope+4"}, 2, "invalid --peek 'nope+4'"},
      {{"run", elf, "--peek", "12ab"}, 2, "invalid --peek '12ab'"},
      {{"run", bin, "--elf", bin}, 3, "cannot read symbols from"},
      {{"disasm", elf, "--address", "missing"}, 2, "invalid --address 'missing'"},
  };
  for (const Case& c : cases) {
    CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.args[2] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A damaged ELF file is named with its reason, for every command.
  std::vector<uint8_t> bad = readBinary(elf);
  bad[18] = 3; // another machine
  writeBinary("bad.elf", bad);
  for (const char* command : {"run", "trace", "disasm", "gdb"}) {
    std::vector<std::string> args = {command, "bad.elf"};
    if (std::string(command) == "trace") args.insert(args.end(), {"--instructions", "1"});
    if (std::string(command) == "disasm") args.insert(args.end(), {"--address", "0"});
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 3) << command;
    EXPECT_NE(r.err.find("cannot load ELF file 'bad.elf': it is no ARM program"), std::string::npos) << r.err;
  }
}

TEST_F(CliElf, ListingsAndTracesNameTheFunctions) {
  CliResult r = runCli({"disasm", bin, "--elf", elf, "--address", "thumb_sum+0x10", "--count", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A Thumb function's name lists Thumb code; labels stand before the functions.
  EXPECT_EQ(r.out,
            "08000040  D1FA      BNE $08000038 <thumb_sum+0x8>\n"
            "08000042  F000      BL $0800004A <thumb_extra>\n"
            "08000044  F802      (BL Part 2)\n"
            "08000046  BC02      POP {R1}\n");
  r = runCli({"disasm", elf, "--address", "0x0800001C", "--count", "2"});
  EXPECT_EQ(r.out, "0800001C  EAFFFFFE  B $0800001C <_start+0x1C>\narm_done:\n08000020  E12FFF1E  BX LR\n");

  r = runCli({"trace", elf, "--instructions", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = readText("trace_log.txt");
  EXPECT_NE(log.find("\nARM: 0x0800000C <_start+0xC> 0xE12FFF10 BX R0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nTHUMB: 0x08000030 <thumb_sum> 0xB500 PUSH {LR}\n"), std::string::npos) << log;
  // Without symbols the records read as they always have.
  r = runCli({"trace", bin, "--instructions", "4"});
  EXPECT_NE(readText("trace_log.txt").find("\nTHUMB: 0x08000030 0xB500 PUSH {LR}\n"), std::string::npos);
}

} // namespace
