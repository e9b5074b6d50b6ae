// The headless runner, run as its own process on assembled ROMs.
#include <gtest/gtest.h>

#include "tests/cli_util.h"
#include "tests/test_util.h"
#include "video/png.h"

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The numbers of the n-th JSON array that follows "key":[ in text.
std::vector<uint64_t> jsonArray(const std::string& text, const std::string& key, int n = 0) {
  std::vector<uint64_t> values;
  size_t at = std::string::npos;
  for (int i = 0; i <= n; ++i) {
    at = text.find("\"" + key + "\":[", at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return values;
  }
  const char* p = text.c_str() + text.find('[', at) + 1;
  while (*p && *p != ']') {
    char* end;
    values.push_back(std::strtoull(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p != ']') break;
  }
  return values;
}

std::string jsonField(const std::string& text, const std::string& key) {
  size_t at = text.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  size_t start = at + key.size() + 3;
  size_t end = text.find_first_of(",}", start);
  std::string v = text.substr(start, end - start);
  if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::string rom(const char* name) {
  return romPath(std::string("tests/") + name);
}

class Cli : public ::testing::Test {
protected:
  ScratchDir dir_;
};

TEST_F(Cli, HelpAndBadArguments) {
  CliResult help = runCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("run"), std::string::npos);
  EXPECT_NE(help.out.find("bench"), std::string::npos);
  for (const char* command : {"run", "bench"}) {
    CliResult r = runCli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: varnel-cli"), std::string::npos);
    EXPECT_NE(r.out.find("JSON fields"), std::string::npos);
  }
  std::string smoke = rom("smoke.bin");
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"run"},
      {"run", smoke, smoke},
      {"run", smoke, "--frames"},
      {"run", smoke, "--frames", "ten"},
      {"run", smoke, "--frames=-1"},
      {"run", smoke, "--frames", "4294967296"},
      {"run", smoke, "--frames", "0x"},
      {"run", smoke, "--bogus"},
      {"run", smoke, "--demo"},
      {"run", smoke, "--bios", smoke, "--no-bios"},
      {"run", smoke, "--peek", "0x03000000:0"},
      {"run", smoke, "--peek", "0x03000000:65537"},
      {"run", smoke, "--peek", "0x0300000G"},
      {"run", smoke, "--peek", ""},
      {"run", smoke, "--hold", "A"},
      {"run", smoke, "--hold", "X@1-2"},
      {"run", smoke, "--hold", "A+@1-2"},
      {"run", smoke, "--hold", "A@0-2"},
      {"run", smoke, "--hold", "A@3-2"},
      {"run", smoke, "--hold", "A@1-"},
      {"run", smoke, "--break", "-4"},
      {"bench", smoke},
      {"bench", "--frames", "5"},
      {"run", "--"},
      {"bench", "--frames", "5", "--"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const std::string& a : args)
      line += a + " ";
    SCOPED_TRACE(line);
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(Cli, BadRomFilesFailCleanly) {
  fs::create_directory("adir");
  writeBinary("empty.gba", {});
  writeBinary("big.gba", {1});
  fs::resize_file("big.gba", 40u << 20);
  std::mt19937 random(12345);
  std::vector<uint8_t> noise(256 * 1024);
  for (uint8_t& b : noise)
    b = static_cast<uint8_t>(random());
  writeBinary("noise.gba", noise);

  for (const char* file : {"adir", "missing.gba", "big.gba"}) {
    SCOPED_TRACE(file);
    CliResult r = runCli({"run", file, "--json"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find(std::string("'") + file + "'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  CliResult bios = runCli({"run", rom("smoke.bin"), "--bios", "missing.bin"});
  EXPECT_EQ(bios.exitCode, 3);
  EXPECT_NE(bios.err.find("'missing.bin'"), std::string::npos) << bios.err;

  // Whatever these run into, the runner reports it.
  for (const char* file : {"empty.gba", "noise.gba"}) {
    SCOPED_TRACE(file);
    for (const char* command : {"run", "bench"}) {
      CliResult r = runCli({command, file, "--frames", "30", "--json"});
      EXPECT_TRUE(r.exitCode == 0 || (r.exitCode >= 4 && r.exitCode <= 6)) << r.exitCode << r.err;
      EXPECT_FALSE(jsonField(r.out, "state").empty()) << r.out;
    }
  }
}

TEST_F(Cli, RunReportsRegistersAndPeekedWords) {
  CliResult r = runCli(
      {"run", rom("smoke.bin"), "--frames", "3", "--json", "--peek", "0x08000000:3", "--peek=0x08000008"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonField(r.out, "state"), "EMU_RUN");
  EXPECT_EQ(jsonField(r.out, "frames"), "3");
  std::vector<uint64_t> regs = jsonArray(r.out, "r");
  ASSERT_EQ(regs.size(), 16u);
  EXPECT_EQ(regs[0], 0x600DF00Du);
  EXPECT_EQ(regs[13], 0x03007F00u);
  EXPECT_EQ(regs[15], 0x08000008u); // spinning on the branch at 0x08000004
  EXPECT_EQ(jsonField(r.out, "cpsr"), std::to_string(0x5F));
  EXPECT_EQ(jsonField(r.out, "spsr"), "0");
  // Three frames: at least the cycles up to the third start of V-Blank.
  uint64_t cycles = std::stoull(jsonField(r.out, "cycles"));
  EXPECT_GE(cycles, 2u * 228 * 2192 + 160 * 2192 - 960);
  EXPECT_LT(cycles, 3u * 228 * 2192);
  EXPECT_GT(std::stoull(jsonField(r.out, "instructions")), cycles / 16);
  std::vector<uint64_t> words = jsonArray(r.out, "words");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[2], 0x600DF00Du);
  EXPECT_EQ(jsonArray(r.out, "words", 1), std::vector<uint64_t>{0x600DF00Du});
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1); // one line, one object

  CliResult text = runCli({"run", rom("smoke.bin"), "--frames", "1", "--peek", "0x08000008"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("r0  = 0x600DF00D"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("0x08000008: 0x600DF00D"), std::string::npos) << text.out;
}

TEST_F(Cli, StopsAreReportedWithTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* state;
    uint32_t r15;
  };
  const Case cases[] = {
      {{"run", rom("emu_undefined.bin")}, 4, "EMU_UNDEFINED", 0x0800000C},
      {{"run", rom("emu_bad_mode.bin")}, 5, "EMU_BAD_MODE", 0},
      {{"run", rom("smoke.bin"), "--break", "0x08000004"}, 6, "EMU_BREAKPOINT", 0x08000008},
      {{"run", rom("smoke.bin"), "--break", "0x08000000"}, 6, "EMU_BREAKPOINT", 0x08000004},
      {{"bench", rom("emu_undefined.bin"), "--frames", "5"}, 4, "EMU_UNDEFINED", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(jsonField(r.out, "state"), c.state);
    EXPECT_EQ(jsonField(r.out, "frames"), "0");
    std::vector<uint64_t> regs = jsonArray(r.out, "r");
    if (c.r15) {
      ASSERT_EQ(regs.size(), 16u);
      EXPECT_EQ(regs[15], c.r15);
    }
  }
  CliResult bad = runCli({"run", rom("emu_bad_mode.bin"), "--json"});
  EXPECT_EQ(jsonField(bad.out, "cpsr"), std::to_string(0x15));
}

TEST_F(Cli, InterruptsReachTheHandlerThroughTheBiosVector) {
  const std::string bios = romPath("tests/bios/irq_bios.bin");
  const std::vector<std::string> run = {"run",    rom("emu_irq.bin"), "--frames",    "10",
                                        "--json", "--peek",           "0x03000000:4"};
  // With an empty BIOS area the vector holds nothing that calls the handler.
  std::vector<std::string> empty = run;
  empty.push_back("--no-bios");
  CliResult none = runCli(empty);
  EXPECT_EQ(jsonArray(none.out, "words"), (std::vector<uint64_t>{0, 0, 0, 0})) << none.out << none.err;
  EXPECT_EQ(jsonField(none.out, "bios"), "empty");

  // The built-in open BIOS, the test BIOS as "gba.rom" in the current directory, and
  // named with --bios.
  enum Source { BUILTIN, CURRENT_DIRECTORY, NAMED };
  for (Source source : {BUILTIN, CURRENT_DIRECTORY, NAMED}) {
    SCOPED_TRACE(source);
    std::vector<std::string> args = run;
    if (source == CURRENT_DIRECTORY) fs::copy_file(bios, "gba.rom");
    if (source == NAMED) {
      fs::rename("gba.rom", "other.bin");
      args.insert(args.end(), {"--bios", "other.bin"});
    }
    CliResult r = runCli(args);
    const char* names[] = {"built-in open BIOS", "gba.rom", "other.bin"};
    EXPECT_EQ(jsonField(r.out, "bios"), names[source]);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint64_t> words = jsonArray(r.out, "words");
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], 10u); // V-Blank: one per frame begun
    EXPECT_EQ(words[1], 10u); // V-Counter at line 100, one per frame
    EXPECT_EQ(words[2], 100u);
    EXPECT_EQ(words[3] & 0xFF3C, (100u << 8) | 0x2C);
    // Back in System mode with interrupts enabled.
    EXPECT_EQ(jsonField(r.out, "cpsr"), std::to_string(0x5F));
  }
}

TEST_F(Cli, DmaChannelThreeCopiesAndFills) {
  CliResult r = runCli({"run", rom("emu_dma.bin"), "--frames", "2", "--json", "--peek", "0x03000000:10",
                        "--screenshot", "shot.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonArray(r.out, "words"),
            (std::vector<uint64_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666,
                                   0x77777777, 0x88888888, 0xBEEFBEEF, 0xBEEFBEEF}));
  std::vector<uint16_t> pixels;
  int w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(pngReadFrame("shot.png", &pixels, &w, &h, &error)) << error;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint16_t p) { return p == 0x001F; }));

  CliResult unwritable = runCli({"run", rom("emu_dma.bin"), "--frames", "1", "--screenshot", "nodir/x.png"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("nodir/x.png"), std::string::npos) << unwritable.err;
}

TEST_F(Cli, HeldKeysReachKeyInputFromTheirFirstFrame) {
  struct Case {
    std::vector<std::string> holds;
    const char* frames;
    uint64_t last;
    uint64_t seen;
  };
  const Case cases[] = {
      {{}, "3", 0x03FF, 0x03FF},           {{"A+UP@1-3"}, "2", 0x03BE, 0x03BE},
      {{"start@2"}, "4", 0x03FF, 0x03F7},  {{"B@1-2", "L+r@2-5"}, "3", 0x00FF, 0x00FD},
      {{"DOWN@4-9"}, "3", 0x03FF, 0x03FF},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run",    rom("emu_keys.bin"), "--frames", c.frames, "--json",
                                     "--peek", "0x03000000:2"};
    std::string holds;
    for (const std::string& h : c.holds) {
      args.insert(args.end(), {"--hold", h});
      holds += h + " ";
    }
    SCOPED_TRACE(holds);
    CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(jsonArray(r.out, "words"), (std::vector<uint64_t>{c.last, c.seen}));
  }
}

TEST_F(Cli, BenchReportsRates) {
  CliResult r = runCli({"bench", rom("smoke.bin"), "--frames", "20", "--json", "--peek", "0x08000008"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonField(r.out, "state"), "EMU_RUN");
  EXPECT_EQ(jsonField(r.out, "frames"), "20");
  double fps = std::stod(jsonField(r.out, "frames_per_second"));
  EXPECT_GT(fps, 0);
  EXPECT_NEAR(std::stod(jsonField(r.out, "realtime_factor")), fps / 59.73, fps / 59.73 * 1e-6);
  EXPECT_GT(std::stod(jsonField(r.out, "instructions_per_second")), 0);
  EXPECT_EQ(jsonArray(r.out, "words"), std::vector<uint64_t>{0x600DF00Du});
  EXPECT_FALSE(fs::exists("Varnel.log"));

  CliResult text = runCli({"bench", rom("smoke.bin"), "--frames", "5"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("frames per second"), std::string::npos);
  EXPECT_NE(text.out.find("real-time factor"), std::string::npos);
}
} // namespace
