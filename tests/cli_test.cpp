// The headless runner, run as its own process on assembled ROMs.
#include <gtest/gtest.h>

#include "core/version.h"
#include "core/log.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"
#include "video/png.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using Json = nlohmann::json;

// The runner's JSON output: one object on one line. Anything else fails the test and gives
// an empty object.
Json parseJson(const std::string& out) {
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.back(), '\n');
  Json j = Json::parse(out, nullptr, false);
  EXPECT_TRUE(j.is_object()) << "not one JSON object: " << out;
  return j.is_object() ? j : Json::object();
}

std::string jsonString(const std::string& out, const char* key) {
  Json j = parseJson(out);
  EXPECT_TRUE(j.contains(key) && j[key].is_string()) << key << " in " << out;
  return j.value(key, std::string());
}

// Counts, registers and addresses are unsigned integers.
uint64_t jsonNumber(const std::string& out, const char* key) {
  Json j = parseJson(out);
  EXPECT_TRUE(j.contains(key) && j[key].is_number_unsigned()) << key << " in " << out;
  return j.contains(key) && j[key].is_number_unsigned() ? j[key].get<uint64_t>() : ~0ull;
}

// Rates are numbers of any kind.
double jsonReal(const std::string& out, const char* key) {
  Json j = parseJson(out);
  EXPECT_TRUE(j.contains(key) && j[key].is_number()) << key << " in " << out;
  return j.value(key, -1.0);
}

std::vector<uint64_t> jsonRegisters(const std::string& out) {
  return parseJson(out).value("r", std::vector<uint64_t>());
}

// The words of the n-th --peek.
std::vector<uint64_t> jsonPeekWords(const std::string& out, size_t n = 0) {
  Json j = parseJson(out);
  if (!j.contains("peek") || !j["peek"].is_array() || j["peek"].size() <= n) {
    ADD_FAILURE() << "no peek " << n << " in " << out;
    return {};
  }
  return j["peek"][n].value("words", std::vector<uint64_t>());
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
  // The same version as the desktop program.
  CliResult version = runCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "varnel-cli " VARNEL_VERSION " (" VARNEL_BUILD_NAME ")\n");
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
      {"run", smoke, "--machine"},
      {"run", smoke, "--machine", "handheld"},
      {"run", smoke, "--machine="},
      {"bench", smoke, "--frames", "5", "--machine", "Hardware"},
      {"trace", smoke, "--instructions", "5", "--machine", "gba"},
      {"record", smoke, "--instructions", "5", "--out", "r.bin", "--machine", "x"},
      {"regcmp", smoke, "--machine", "x"},
      {"gdb", smoke, "--machine", "x"},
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
  // A named BIOS file that is missing or empty is refused.
  for (const char* file : {"missing.bin", "empty.gba"}) {
    CliResult bios = runCli({"run", rom("smoke.bin"), "--bios", file});
    EXPECT_EQ(bios.exitCode, 3);
    EXPECT_NE(bios.err.find(std::string("'") + file + "'"), std::string::npos) << bios.err;
  }
  // A "gba.rom" that is there but cannot serve (empty, a directory) is named on the error
  // stream and in the log, once, and the built-in BIOS runs.
  for (bool directory : {false, true}) {
    if (directory)
      fs::create_directory("gba.rom");
    else
      writeBinary("gba.rom", {});
    CliResult r = runCli({"run", rom("smoke.bin"), "--frames", "1", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(jsonString(r.out, "bios"), "built-in open BIOS");
    const std::string reason = directory ? "is a directory" : "the file is empty";
    const std::string line = "cannot use BIOS file 'gba.rom': " + reason + "; the built-in open BIOS runs";
    EXPECT_NE(r.err.find("varnel-cli: warning: " + line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << r.err;
    std::string log = readText("Varnel.log");
    EXPECT_NE(log.find("Cannot use BIOS file 'gba.rom': " + reason), std::string::npos);
    fs::remove("gba.rom");
    fs::remove("Varnel.log");
  }

  // Whatever these run into, the runner reports it.
  for (const char* file : {"empty.gba", "noise.gba"}) {
    SCOPED_TRACE(file);
    for (const char* command : {"run", "bench"}) {
      CliResult r = runCli({command, file, "--frames", "30", "--json"});
      EXPECT_TRUE(r.exitCode == 0 || (r.exitCode >= 4 && r.exitCode <= 6)) << r.exitCode << r.err;
      EXPECT_FALSE(jsonString(r.out, "state").empty()) << r.out;
    }
  }
}

TEST_F(Cli, RunReportsRegistersAndPeekedWords) {
  CliResult r = runCli(
      {"run", rom("smoke.bin"), "--frames", "3", "--json", "--peek", "0x08000000:3", "--peek=0x08000008"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonString(r.out, "state"), "EMU_RUN");
  EXPECT_EQ(jsonNumber(r.out, "frames"), 3u);
  std::vector<uint64_t> regs = jsonRegisters(r.out);
  ASSERT_EQ(regs.size(), 16u);
  EXPECT_EQ(regs[0], 0x600DF00Du);
  EXPECT_EQ(regs[13], 0x03007F00u);
  EXPECT_EQ(regs[15], 0x08000008u); // spinning on the branch at 0x08000004
  EXPECT_EQ(jsonNumber(r.out, "cpsr"), 0x5Fu);
  EXPECT_EQ(jsonNumber(r.out, "spsr"), 0u);
  // Three frames: at least the cycles up to the third start of V-Blank.
  uint64_t cycles = jsonNumber(r.out, "cycles");
  EXPECT_GE(cycles, 2u * 228 * 2192 + 160 * 2192 - 960);
  EXPECT_LT(cycles, 3u * 228 * 2192);
  EXPECT_GT(jsonNumber(r.out, "instructions"), cycles / 16);
  std::vector<uint64_t> words = jsonPeekWords(r.out);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[2], 0x600DF00Du);
  EXPECT_EQ(jsonPeekWords(r.out, 1), std::vector<uint64_t>{0x600DF00Du});
  Json j = parseJson(r.out);
  std::vector<std::string> keys;
  for (const auto& item : j.items())
    keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"bios", "cpsr", "cycles", "frames", "instructions", "machine", "peek",
                                            "r", "spsr", "state"}));
  EXPECT_EQ(j.value("bios", std::string()), "built-in open BIOS");
  ASSERT_EQ(j["peek"].size(), 2u);
  EXPECT_EQ(j["peek"][0].value("address", 0ull), 0x08000000u);
  EXPECT_EQ(j["peek"][1].value("address", 0ull), 0x08000008u);

  CliResult text = runCli({"run", rom("smoke.bin"), "--frames", "1", "--peek", "0x08000008"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("r0  = 0x600DF00D"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("0x08000008: 0x600DF00D"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("BIOS: built-in open BIOS\n"), std::string::npos) << text.out;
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
      {{"run", rom("smoke.bin"), "--frames", "3", "--max-cycles", "1000"}, 10, "CYCLE_BUDGET", 0},
      {{"bench", rom("smoke.bin"), "--frames", "3", "--max-cycles", "1000"}, 10, "CYCLE_BUDGET", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(jsonString(r.out, "state"), c.state);
    EXPECT_EQ(jsonNumber(r.out, "frames"), 0u);
    std::vector<uint64_t> regs = jsonRegisters(r.out);
    if (c.r15) {
      ASSERT_EQ(regs.size(), 16u);
      EXPECT_EQ(regs[15], c.r15);
    }
  }
  CliResult bad = runCli({"run", rom("emu_bad_mode.bin"), "--json"});
  EXPECT_EQ(jsonNumber(bad.out, "cpsr"), 0x15u);
}

// A program that stores into VCOUNT without end (bytes, halfwords, words) cannot hold the
// scanline back: the frames come and the run ends.
TEST_F(Cli, StoresIntoVcountDoNotKeepFramesFromComing) {
  CliResult r = runCli({"run", rom("emu_vcount_store.bin"), "--frames", "3", "--json", "--peek", "0x04000004"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonString(r.out, "state"), "EMU_RUN");
  EXPECT_EQ(jsonNumber(r.out, "frames"), 3u);
  std::vector<uint64_t> regs = jsonRegisters(r.out);
  ASSERT_EQ(regs.size(), 16u);
  EXPECT_GT(regs[4], 1000u); // the loop turned all along
}

TEST_F(Cli, InterruptsReachTheHandlerThroughTheBiosVector) {
  const std::string bios = romPath("tests/bios/irq_bios.bin");
  const std::vector<std::string> run = {"run",    rom("emu_irq.bin"), "--frames",    "10",
                                        "--json", "--peek",           "0x03000000:4"};
  // With an empty BIOS area the vector holds nothing that calls the handler.
  std::vector<std::string> empty = run;
  empty.push_back("--no-bios");
  CliResult none = runCli(empty);
  EXPECT_EQ(jsonPeekWords(none.out), (std::vector<uint64_t>{0, 0, 0, 0})) << none.out << none.err;
  EXPECT_EQ(jsonString(none.out, "bios"), "empty");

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
    EXPECT_EQ(jsonString(r.out, "bios"), names[source]);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint64_t> words = jsonPeekWords(r.out);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], 10u); // V-Blank: one per frame begun
    EXPECT_EQ(words[1], 10u); // V-Counter at line 100, one per frame
    EXPECT_EQ(words[2], 100u);
    EXPECT_EQ(words[3] & 0xFF3C, (100u << 8) | 0x2C);
    // Back in System mode with interrupts enabled.
    EXPECT_EQ(jsonNumber(r.out, "cpsr"), 0x5Fu);
  }
}

TEST_F(Cli, DmaChannelThreeCopiesAndFills) {
  CliResult r = runCli({"run", rom("emu_dma.bin"), "--frames", "2", "--json", "--peek", "0x03000000:10",
                        "--screenshot", "shot.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonPeekWords(r.out),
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
    EXPECT_EQ(jsonPeekWords(r.out), (std::vector<uint64_t>{c.last, c.seen}));
  }
}

// --machine chooses the profile the machine powers on with; every command that runs one
// takes it and says so in its help, and the JSON result names the profile.
TEST_F(Cli, MachineOptionChoosesTheProfile) {
  for (const char* command : {"run", "bench", "trace", "record", "regcmp", "gdb"}) {
    CliResult help = runCli({command, "--help"});
    EXPECT_NE(help.out.find("--machine PROFILE"), std::string::npos) << command;
  }
  CliResult classic = runCli({"run", rom("smoke.bin"), "--frames", "2", "--json"});
  ASSERT_EQ(classic.exitCode, 0) << classic.err;
  EXPECT_EQ(jsonString(classic.out, "machine"), "classic");
  EXPECT_NE(readText("Varnel.log").find("Machine profile: classic"), std::string::npos);

  CliResult hardware = runCli({"run", rom("smoke.bin"), "--frames", "2", "--json", "--machine", "hardware"});
  ASSERT_EQ(hardware.exitCode, 0) << hardware.err;
  EXPECT_EQ(jsonString(hardware.out, "machine"), "hardware");
  EXPECT_NE(readText("Varnel.log").find("Machine profile: hardware"), std::string::npos);

  CliResult bench = runCli({"bench", rom("smoke.bin"), "--frames", "2", "--json", "--machine=hardware"});
  ASSERT_EQ(bench.exitCode, 0) << bench.err;
  EXPECT_EQ(jsonString(bench.out, "machine"), "hardware");

  CliResult trace = runCli({"trace", rom("smoke.bin"), "--instructions", "3", "--machine", "hardware"});
  EXPECT_EQ(trace.exitCode, 0) << trace.err;
  EXPECT_NE(readText("Varnel.log").find("Machine profile: hardware"), std::string::npos);
}

TEST_F(Cli, BenchReportsRates) {
  CliResult r = runCli({"bench", rom("smoke.bin"), "--frames", "20", "--json", "--peek", "0x08000008"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonString(r.out, "state"), "EMU_RUN");
  EXPECT_EQ(jsonNumber(r.out, "frames"), 20u);
  double fps = jsonReal(r.out, "frames_per_second");
  EXPECT_GT(fps, 0);
  EXPECT_NEAR(jsonReal(r.out, "realtime_factor"), fps / 59.73, fps / 59.73 * 1e-6);
  EXPECT_GT(jsonReal(r.out, "instructions_per_second"), 0);
  EXPECT_LE(jsonNumber(r.out, "skipped_instructions"), jsonNumber(r.out, "instructions"));
  EXPECT_EQ(jsonPeekWords(r.out), std::vector<uint64_t>{0x600DF00Du});
  EXPECT_FALSE(fs::exists("Varnel.log"));

  CliResult text = runCli({"bench", rom("smoke.bin"), "--frames", "5"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("frames per second"), std::string::npos);
  EXPECT_NE(text.out.find("real-time factor"), std::string::npos);
}

TEST_F(Cli, ACartridgeCannotMakeTheLogGrowWithoutBound) {
  const std::vector<std::string> run = {
      "run", rom("emu_log_flood.bin"), "--bios", romPath("tests/bios/irq_bios.bin"), "--frames", "60"};
  // The same message thousands of times per frame: one line and its count per frame.
  CliResult r = runCli(run);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = readText("Varnel.log");
  EXPECT_LT(log.size(), 10000u);
  EXPECT_NE(log.find("] Unhandled IO register write, [0x50] = 0x3B\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] last message repeated "), std::string::npos) << log;

  // Every line new: each run stops logging at its limit and still ends with its banner.
  fs::remove("Varnel.log");
  std::vector<std::string> flood = run;
  flood.insert(flood.end(), {"--hold", "A@1-60"});
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(runCli(flood).exitCode, 0);
  log = readText("Varnel.log");
  EXPECT_LE(log.size(), 2 * LOG_RUN_LIMIT + 400);
  EXPECT_GT(log.size(), 2 * LOG_RUN_LIMIT - 400);
  const std::string stop = "] Logging stopped: this run reached the log limit of 16 MB\n"
                           "________________________________________\nVarnel shutdown\n";
  size_t first = log.find(stop);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Varnel Startup at", first), std::string::npos);
  EXPECT_EQ(log.rfind(stop), log.size() - stop.size());
}

} // namespace

TEST_F(Cli, CartridgePrintsAndExitsThroughTheDebugBlock) {
  for (const char* machine : {"classic", "hardware"}) {
    SCOPED_TRACE(machine);
    CliResult text = runCli({"run", rom("debug_print.bin"), "--machine", machine});
    EXPECT_EQ(text.exitCode, 11) << text.err;
    EXPECT_NE(text.out.find("[debug] INFO: hello, world\n[debug] WARN: warn\n[debug] DEBUG: say \"hi\"\\\n"
                            "EMU_EXIT after 0 frames"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("exit value: 42\n"), std::string::npos) << text.out;
    EXPECT_NE(readText("Varnel.log").find("[debug] WARN: warn"), std::string::npos);

    CliResult json = runCli({"run", rom("debug_print.bin"), "--machine", machine, "--json"});
    EXPECT_EQ(json.exitCode, 11);
    Json j = parseJson(json.out);
    EXPECT_EQ(j.value("state", ""), "EMU_EXIT");
    EXPECT_EQ(j.value("exit_value", 0u), 42u);
    EXPECT_EQ(j["messages"], Json::parse(R"([{"level":"INFO","text":"hello, world"},
        {"level":"WARN","text":"warn"},{"level":"DEBUG","text":"say \"hi\"\\"}])"));
    std::vector<uint64_t> regs = jsonRegisters(json.out);
    ASSERT_EQ(regs.size(), 16u);
    EXPECT_EQ(regs[4], 0u);      // the enable register before enabling
    EXPECT_EQ(regs[5], 0x1DEAu); // and after
    EXPECT_EQ(regs[6], 0u);      // nothing ran after the exit

    CliResult zero = runCli({"run", rom("debug_exit0.bin"), "--machine", machine, "--json"});
    EXPECT_EQ(zero.exitCode, 0) << zero.err;
    EXPECT_EQ(jsonString(zero.out, "state"), "EMU_EXIT");
    EXPECT_EQ(jsonNumber(zero.out, "exit_value"), 0u);
    EXPECT_EQ(jsonRegisters(zero.out).at(6), 0u);

    CliResult fatal = runCli({"run", rom("debug_fatal.bin"), "--machine", machine});
    EXPECT_EQ(fatal.exitCode, 6) << fatal.err;
    EXPECT_EQ(fatal.out.find("not enabled yet"), std::string::npos) << fatal.out;
    EXPECT_NE(fatal.out.find("[debug] FATAL: out of memory\nEMU_BREAKPOINT after 0 frames"), std::string::npos)
        << fatal.out;
    EXPECT_NE(fatal.out.find("r6  = 0x00000000"), std::string::npos) << fatal.out;
  }
}

TEST_F(Cli, ClassicMachineWarnsOnceAboutABreakpointInThumbCode) {
  // thumb_part starts at 0x0800000C; the program ends on an undefined instruction.
  CliResult r = runCli({"run", rom("thumb/interwork.bin"), "--break", "0x0800000C", "--break", "0x0800000E"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  const std::string warning = "warning: the breakpoint at 0x0800000C was met in Thumb state and passed over: "
                              "the classic machine stops only in ARM code\n";
  size_t at = r.err.find(warning);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning", at + 1), std::string::npos) << r.err;

  // An ARM breakpoint still stops; no Thumb code was met before it.
  CliResult arm = runCli({"run", rom("thumb/interwork.bin"), "--break", "0x08000004"});
  EXPECT_EQ(arm.exitCode, 6);
  EXPECT_EQ(arm.err.find("warning"), std::string::npos) << arm.err;
}

TEST_F(Cli, WatchStopsTheRunWithTheAccessRecorded) {
  std::string target = romPath("tests/gdb_target.bin");
  // The start-up code's ARM store of 0 into the result word, then (a read watchpoint on
  // the counter) the Thumb function's load of it; in both machine profiles.
  for (const char* machine : {"classic", "hardware"}) {
    SCOPED_TRACE(machine);
    CliResult json = runCli({"run", target, "--machine", machine, "--json", "--watch", "0x03000104"});
    EXPECT_EQ(json.exitCode, 12) << json.err;
    Json j = parseJson(json.out);
    EXPECT_EQ(j.value("state", ""), "EMU_WATCHPOINT");
    EXPECT_EQ(j["watchpoint"], Json::parse(R"({"address":50331908,"size":4,"access":"write","old_value":0,
        "new_value":0,"pc":134217744,"thumb":0,"watch_address":50331908,"watch_length":4,"watch_kind":"w"})"));
    CliResult read = runCli({"run", target, "--machine", machine, "--watch", "0x03000108:1:r", "--watch",
                             "0x02000000:0x40000:rw"});
    EXPECT_EQ(read.exitCode, 12) << read.err;
    EXPECT_NE(read.out.find("EMU_WATCHPOINT after 0 frames"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("watchpoint 0x03000108:1:r: read of 4 bytes at 0x03000108 by the Thumb instruction "
                            "at 0x0800003E, value 0x00000000\n"),
              std::string::npos)
        << read.out;
  }
  // bench takes it too; a range never touched lets the run reach its frames.
  CliResult bench = runCli({"bench", target, "--frames", "2", "--watch", "0x02000000:16:rw"});
  EXPECT_EQ(bench.exitCode, 0) << bench.err;
  for (const char* bad : {"0x03000000:0", "x", "1:2:3", "1:q", "1:2:r:w", "0x03000000:0x1000001", ""}) {
    CliResult r = runCli({"run", target, "--watch", bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("invalid --watch"), std::string::npos) << r.err;
  }
}
