// varnel-cli run --audio: the WAV file the runner writes for the sound test cartridges
// (roms/tests/hw/sound_*.s) in the hardware profile.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_sched.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "platform/headless.h"
#include "tests/cli_util.h"
#include "tests/sound_util.h"
#include "tests/test_util.h"

#include <cstring>
#include <filesystem>

namespace {
struct Wav {
  uint32_t rate = 0;
  std::vector<int> left, right;
};

Wav readWav(const std::string& path) {
  std::vector<uint8_t> b = readBinary(path);
  Wav w;
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0)
    return w;
  w.rate = b[24] | b[25] << 8 | b[26] << 16 | static_cast<uint32_t>(b[27]) << 24;
  for (size_t i = 44; i + 3 < b.size(); i += 4) {
    w.left.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    w.right.push_back(static_cast<int16_t>(b[i + 2] | b[i + 3] << 8));
  }
  return w;
}

double frequency(const std::vector<int>& s, uint32_t rate) {
  return soundFrequency(s, rate);
}

// Whether the hardware profile's processor stores reach the hardware I/O region (a STRB
// to HALTCNT halts it); until then a cartridge cannot program the sound hardware.
bool cartridgesReachTheSoundHardware() {
  machineSetProfile(MACHINE_HARDWARE);
  emuPowerOn();
  const uint32_t strb = 0xE5C10000; // STRB r0, [r1]
  std::memcpy(memRanges[3], &strb, 4);
  g_cpuState.r[0] = 0;
  g_cpuState.r[1] = 0x04000301;
  g_cpuState.r[15] = 0x03000004;
  emuRunPass(1);
  bool halts = g_hwHaltState != HW_RUNNING;
  machineSetProfile(MACHINE_CLASSIC);
  emuPowerOn();
  return halts;
}

uint64_t fnv(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

TEST(HwSoundCli, AudioOptionsAndFailures) {
  ScratchDir dir;
  std::string rom = romPath("tests/hw/sound_square.bin");
  CliResult classic = runCli({"run", rom, "--audio", "out.wav"});
  EXPECT_EQ(classic.exitCode, 2);
  EXPECT_NE(classic.err.find("--machine hardware"), std::string::npos) << classic.err;
  CliResult rate = runCli({"run", rom, "--machine", "hardware", "--audio", "out.wav", "--audio-rate", "100"});
  EXPECT_EQ(rate.exitCode, 2);
  EXPECT_NE(rate.err.find("--audio-rate"), std::string::npos) << rate.err;
  std::filesystem::create_directory("adir");
  CliResult bad = runCli({"run", rom, "--machine", "hardware", "--frames", "2", "--audio", "adir"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("\"adir\""), std::string::npos) << bad.err;
  CliResult missing = runCli({"run", rom, "--machine", "hardware", "--frames", "2", "--audio", "no/such/out.wav"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no/such/out.wav"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists("out.wav"));
  // The length follows the emulated time: 10 frames of 280,896 cycles, 512 cycles a frame.
  CliResult ok = runCli({"run", rom, "--machine", "hardware", "--frames", "10", "--audio", "out.wav"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  Wav w = readWav("out.wav");
  EXPECT_EQ(w.rate, 32768u);
  EXPECT_NEAR(static_cast<double>(w.left.size()), 10 * 280896 / 512.0, 560);
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find("out.wav."), std::string::npos) << entry.path();
}

TEST(HwSoundCli, SquareFrequencyAtEveryRate) {
  if (!cartridgesReachTheSoundHardware())
    GTEST_SKIP() << "the hardware profile's processor stores do not reach the hardware I/O region yet";
  ScratchDir dir;
  for (uint32_t rate : {32768u, 44100u, 22050u, 11025u}) {
    CliResult r = runCli({"run", romPath("tests/hw/sound_square.bin"), "--machine", "hardware", "--frames", "30",
                          "--audio", "out.wav", "--audio-rate", std::to_string(rate)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Wav w = readWav("out.wav");
    EXPECT_EQ(w.rate, rate);
    std::vector<int> tail(w.left.begin() + static_cast<long>(rate / 20), w.left.end());
    EXPECT_NEAR(frequency(tail, rate), 131072.0 / 149, 131072.0 / 149 / 100) << rate;
    EXPECT_EQ(w.left, w.right);
  }
}

TEST(HwSoundCli, MixedCartridgeTriangleAndNoiseGoldenHash) {
  if (!cartridgesReachTheSoundHardware())
    GTEST_SKIP() << "the hardware profile's processor stores do not reach the hardware I/O region yet";
  ScratchDir dir;
  std::vector<std::string> args = {"run", romPath("tests/hw/sound_mix.bin"), "--machine", "hardware", "--frames", "12",
                                   "--audio", "mix.wav"};
  ASSERT_EQ(runCli(args).exitCode, 0);
  std::vector<uint8_t> first = readBinary("mix.wav");
  ASSERT_EQ(runCli(args).exitCode, 0);
  EXPECT_EQ(readBinary("mix.wav"), first); // deterministic
  Wav w = readWav("mix.wav");
  std::vector<int> right(w.right.begin() + 1000, w.right.end());
  EXPECT_NEAR(frequency(right, w.rate), 256.0, 2.56);
  EXPECT_NE(w.left, w.right);
  EXPECT_EQ(fnv(first), 0xdd0517d9f65c3891ull) << std::hex << fnv(first);
}
} // namespace
