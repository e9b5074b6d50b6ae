// The runner's trace commands (trace, record, regcmp) and its disassembly listing, run as
// their own processes on assembled ROMs.
#include <gtest/gtest.h>

#include "debugger/trace.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"

#include <cstring>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string rom(const char* name) {
  return romPath(std::string("tests/") + name);
}

// Word `word` of record `index` of a recorded trace held in bytes.
uint32_t recordWord(const std::vector<uint8_t>& bytes, size_t index, int word) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + index * TRACE_RECORD_SIZE + 4 * word, 4);
  return v;
}

size_t countOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

class CliTrace : public ::testing::Test {
protected:
  ScratchDir dir_;
};

TEST_F(CliTrace, RecordThenRegcmpMatchesStepForStep) {
  // ARM and Thumb code with state switches; then interrupts entered and left through a BIOS.
  struct Case {
    const char* rom;
    const char* bios;
    const char* count;
  };
  for (const Case& c :
       {Case{"trace_mix.bin", nullptr, "5000"}, Case{"emu_irq.bin", "bios/irq_bios.bin", "200000"}}) {
    SCOPED_TRACE(c.rom);
    std::vector<std::string> bios;
    if (c.bios) bios = {"--bios", rom(c.bios)};
    std::vector<std::string> record = {"record", rom(c.rom), "--instructions", c.count, "--out", "rec.bin"};
    record.insert(record.end(), bios.begin(), bios.end());
    CliResult r = runCli(record);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto bytes = readBinary("rec.bin");
    size_t steps = std::stoul(c.count);
    ASSERT_EQ(bytes.size(), (steps + 1) * TRACE_RECORD_SIZE);
    // The first record is the reset state: next fetch at the cartridge start, System mode.
    EXPECT_EQ(recordWord(bytes, 0, 15), 0x08000004u);
    EXPECT_EQ(recordWord(bytes, 0, 13), 0x03007F00u);
    EXPECT_EQ(recordWord(bytes, 0, 16), 0x5Fu);
    bool thumb = false, irq = false;
    for (size_t i = 0; i <= steps; ++i) {
      uint32_t cpsr = recordWord(bytes, i, 16);
      thumb |= (cpsr & 0x20) != 0;
      irq |= (cpsr & 0x1F) == 0x12;
    }
    EXPECT_TRUE(c.bios ? irq : thumb) << "the run should cover the interesting states";

    std::vector<std::string> regcmp = {"regcmp", rom(c.rom), "--trace", "rec.bin", "--instructions", c.count};
    regcmp.insert(regcmp.end(), bios.begin(), bios.end());
    r = runCli(regcmp);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.count) + " instructions compared, all matched"), std::string::npos)
        << r.out;

    // Without a count the comparison runs into the end of the recorded trace.
    regcmp.resize(4);
    regcmp.insert(regcmp.end(), bios.begin(), bios.end());
    r = runCli(regcmp);
    EXPECT_EQ(r.exitCode, 8) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("after ") + c.count + " matching"), std::string::npos) << r.out;
    EXPECT_EQ(readText("Varnel.log").find("Invalid reg check"), std::string::npos);
    EXPECT_EQ(r.err.find("Invalid reg check!"), std::string::npos) << r.err;
  }
}

TEST_F(CliTrace, ChangedCpsrIsReportedInTheProgramLog) {
  ASSERT_EQ(runCli({"record", rom("trace_mix.bin"), "--instructions", "40", "--out", "rec.bin"}).exitCode, 0);
  auto bytes = readBinary("rec.bin");
  uint32_t cpsr = recordWord(bytes, 30, 16) ^ 0x80000000u; // N flag flipped after step 30
  std::memcpy(bytes.data() + 30 * TRACE_RECORD_SIZE + 64, &cpsr, 4);
  // The recorded trace's default name, in the current directory.
  writeBinary(TRACE_RECORDED_FILE_NAME, bytes);

  CliResult r = runCli({"regcmp", rom("trace_mix.bin")});
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_NE(r.out.find("after instruction 30"), std::string::npos) << r.out;
  std::string log = readText("Varnel.log");
  size_t report = log.find("Invalid reg check / regcmptrace\n");
  ASSERT_NE(report, std::string::npos) << log;
  std::string tail = log.substr(report);
  EXPECT_NE(tail.find("\nOld regs:    R0="), std::string::npos);
  EXPECT_NE(tail.find("\nCurrent regs:R0="), std::string::npos);
  EXPECT_NE(tail.find("\nLoaded regs: R0="), std::string::npos);
  EXPECT_EQ(countOf(tail, " R16=0x"), 3u);
  char loaded[32];
  std::snprintf(loaded, sizeof loaded, "R16=0x%08X \n", cpsr);
  EXPECT_NE(tail.find(loaded), std::string::npos) << tail;
}

TEST_F(CliTrace, UndefinedInstructionEndsRecordAndComparisonAlike) {
  CliResult r = runCli({"record", rom("emu_undefined.bin"), "--instructions", "10", "--out", "rec.bin"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  // The reset state, after the MOV, after the undefined instruction.
  EXPECT_EQ(readBinary("rec.bin").size(), 3u * TRACE_RECORD_SIZE);
  r = runCli({"regcmp", rom("emu_undefined.bin"), "--trace", "rec.bin"});
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_NE(r.out.find("2 instructions compared, all matched"), std::string::npos) << r.out;
}

TEST_F(CliTrace, TraceLogListsEachNextInstructionWithTheRegisters) {
  writeBinary(TRACE_LOG_FILE_NAME, {'o', 'l', 'd', '\n'});
  CliResult r = runCli({"trace", rom("trace_mix.bin"), "--instructions", "40"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = readText(TRACE_LOG_FILE_NAME);
  EXPECT_EQ(log.rfind("Log Trace Begins:\n"
                      "ARM: 0x08000004 0xE3A01403 MOV R1, #0x3000000\n"
                      "R 0=0x00000000 R 1=0x00000000 R 2=0x00000000 R 3=0x00000000 R 4=0x00000000 "
                      "R 5=0x00000000 R 6=0x00000000 R 7=0x00000000 \n"
                      "R 8=0x00000000 R 9=0x00000000 R10=0x00000000 R11=0x00000000 R12=0x00000000 "
                      "R13=0x03007F00 R14=0x00000000 R15=0x08000008 \n",
                      0),
            0u)
      << log;
  EXPECT_EQ(countOf(log, "\n"), 1u + 3 * 40);
  EXPECT_NE(log.find("THUMB: 0x08000024 0x2405 MOV R4, #0x5\n"), std::string::npos) << log;

  r = runCli({"trace", rom("trace_mix.bin"), "--instructions", "2", "--out", "other.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countOf(readText("other.txt"), "\n"), 7u);
}

TEST_F(CliTrace, FileProblemsAndBadArguments) {
  std::string mix = rom("trace_mix.bin");
  CliResult r = runCli({"trace", mix, "--instructions", "5", "--out", "no-dir/t.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("'no-dir/t.txt'"), std::string::npos) << r.err;
  r = runCli({"record", mix, "--instructions", "5", "--out", "no-dir/r.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("'no-dir/r.bin'"), std::string::npos) << r.err;
  r = runCli({"regcmp", mix});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find(std::string("'") + TRACE_RECORDED_FILE_NAME + "'"), std::string::npos) << r.err;
  r = runCli({"trace", "missing.gba", "--instructions", "5"});
  EXPECT_EQ(r.exitCode, 3);

  // On a full disk the trace log and the recorded trace fail whole: the files that were
  // there stay as they were, and no partial file is left.
  writeBinary("t.txt", {'o', 'l', 'd'});
  writeBinary("r.bin", {'o', 'l', 'd'});
  {
    FileSizeLimit full(64 << 10);
    for (const char* command : {"trace", "record"}) {
      SCOPED_TRACE(command);
      const char* out = command[0] == 't' ? "t.txt" : "r.bin";
      r = runCli({command, mix, "--instructions", "20000", "--out", out});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(std::string("cannot write '") + out + "': " + std::strerror(EFBIG)), std::string::npos)
          << r.err;
      EXPECT_EQ(readText(out), "old");
    }
  }
  for (const std::string& name : listDirectory())
    EXPECT_EQ(name.find("partial"), std::string::npos) << name;

  const std::vector<std::vector<std::string>> bad = {
      {"trace", mix},
      {"trace", "--instructions", "5"},
      {"trace", mix, "--instructions", "five"},
      {"trace", mix, "--instructions", "5", "--trace", "x"},
      {"record", mix, "--instructions", "5"},
      {"record", mix, "--out", "r.bin"},
      {"regcmp", mix, "--out", "x"},
      {"regcmp", mix, mix},
      {"disasm", mix},
      {"disasm", "--address", "0"},
      {"disasm", mix, "--address", "0x1FFFFFFFF"},
      {"disasm", mix, "--address", "0", "--count"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const std::string& a : args)
      line += a + " ";
    SCOPED_TRACE(line);
    r = runCli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(r.err.empty());
  }
  for (const char* command : {"trace", "record", "regcmp", "disasm"}) {
    r = runCli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string("usage: varnel-cli ") + command), std::string::npos);
  }
}

TEST_F(CliTrace, DisasmListsAsTheDisassemblerWindow) {
  CliResult r = runCli({"disasm", rom("trace_mix.bin"), "--address", "0x08000010", "--count", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "08000010  E4810004  STR R0, [R1], #0x4\n"
                   "08000014  E2522001  SUBS R2, R2, #0x1\n"
                   "08000018  1AFFFFFB  BNE $0800000C\n");
  r = runCli({"disasm", rom("trace_mix.bin"), "--address=0x08000030", "--count=5", "--thumb"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "08000030  B470      PUSH {R4, R5, R6}\n"
                   "08000032  BC07      POP {R0, R1, R2}\n"
                   "08000034  4B05      LDR R3,[r15, #0x14] (=$08000038)\n"
                   "08000036  4718      BX R3\n"
                   "08000038  7000      STRB R0,[R0, #0x0]\n");
  // The BIOS alone, from a file of its own.
  writeBinary("bios.bin", {0x01, 0x00, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1});
  r = runCli({"disasm", "--bios", "bios.bin", "--address", "0", "--count", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "00000000  E3A00001  MOV R0, #0x1\n"
                   "00000004  E12FFF1E  BX LR\n");
  r = runCli({"disasm", "--bios", "missing.bin", "--address", "0"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("'missing.bin'"), std::string::npos) << r.err;
}

TEST_F(CliTrace, NoFileInAnyRoleBlocksTheRunner) {
  // Named pipes without a peer would hold an open forever; each is refused or skipped.
  std::string mix = rom("trace_mix.bin");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(runCli({"record", mix, "--instructions", "40", "--out", "rec.bin"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* error;
  };
  const Case cases[] = {
      {{"run", "pipe"}, 3, "'pipe': not a regular file (a named pipe)"},
      {{"run", mix, "--bios", "pipe"}, 3, "'pipe': not a regular file (a named pipe)"},
      {{"run", mix, "--frames", "1", "--screenshot", "pipe"}, 1, "'pipe': not a regular file (a named pipe)"},
      {{"trace", mix, "--instructions", "5", "--out", "pipe"},
       1,
       "'pipe': not a regular file (a named pipe)"},
      {{"record", mix, "--instructions", "5", "--out", "pipe"},
       1,
       "'pipe': not a regular file (a named pipe)"},
      {{"regcmp", mix, "--trace", "pipe"}, 3, "'pipe': not a regular file (a named pipe)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args)
      line += a + " ";
    SCOPED_TRACE(line);
    CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }

  // The fixed names: the BIOS is skipped, the recorded trace refused.
  fs::rename("pipe", "gba.rom");
  CliResult r = runCli({"run", mix, "--frames", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  fs::rename("gba.rom", TRACE_RECORDED_FILE_NAME);
  r = runCli({"regcmp", mix});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;

  // A program log that is no regular file is skipped with a warning; every command runs.
  fs::rename(TRACE_RECORDED_FILE_NAME, "Varnel.log");
  const std::vector<std::vector<std::string>> commands = {
      {"run", mix, "--frames", "2"},
      {"trace", mix, "--instructions", "5"},
      {"record", mix, "--instructions", "5", "--out", "rec2.bin"},
      {"regcmp", mix, "--trace", "rec.bin", "--instructions", "40"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot open the program log 'Varnel.log': not a regular file (a named pipe)"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(CliTrace, RegcmpSaysWhenItsReportCouldNotBeWritten) {
  ASSERT_EQ(runCli({"record", rom("trace_mix.bin"), "--instructions", "40", "--out", "rec.bin"}).exitCode, 0);
  auto bytes = readBinary("rec.bin");
  bytes[20 * TRACE_RECORD_SIZE] ^= 1; // r0 differs after step 20
  writeBinary("rec.bin", bytes);
  fs::remove("Varnel.log");
  fs::create_directory("Varnel.log");
  CliResult r = runCli({"regcmp", rom("trace_mix.bin"), "--trace", "rec.bin"});
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
  EXPECT_NE(r.out.find("after instruction 20; the report could not be written: cannot open Varnel.log: is a "
                       "directory"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("report in"), std::string::npos) << r.out;
}

} // namespace
