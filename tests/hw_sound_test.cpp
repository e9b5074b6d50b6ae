// The hardware profile's sound: registers written through the I/O region's hooks, time run
// through the scheduler alone, and the captured 32768 Hz output measured.
#include <gtest/gtest.h>

#include "core/emu.h"
#include "core/sched.h"
#include "core/hw_devices.h"
#include "core/hw_io.h"
#include "core/hw_sched.h"
#include "core/hw_sound.h"
#include "core/hw_sys.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/wav.h"
#include "platform/headless.h"
#include "tests/sound_util.h"
#include "tests/test_util.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr double CLOCK = 16777216.0;

class HwSound : public HardwareMachineTest {
protected:
  void SetUp() override {
    HardwareMachineTest::SetUp();
    hwSoundSetCapture(true);
  }
  void TearDown() override {
    hwSoundSetCapture(false);
    HardwareMachineTest::TearDown();
  }
  static void advanceTo(uint64_t time) {
    while (g_hwClock < time) {
      uint64_t left = time - g_hwClock;
      int32_t step = left < static_cast<uint64_t>(g_cycleBudget) ? static_cast<int32_t>(left) : g_cycleBudget;
      hwSchedAdvance(step);
    }
  }
  static void write(uint32_t offset, uint16_t value) { hwIoWrite16(offset, value); }
  // Master on, every channel on both sides at full master volume, PSG at 100%.
  static void enableAll() {
    write(0x084, 0x0080);
    write(0x080, 0xFF77);
    write(0x082, 0x0002);
  }
  // Runs for the given seconds from now and returns the left channel of the output.
  static std::vector<int> play(double seconds) {
    std::vector<int16_t> drained;
    hwSoundTakeCapture(&drained);
    advanceTo(g_hwClock + static_cast<uint64_t>(seconds * CLOCK));
    std::vector<int16_t> frames;
    hwSoundTakeCapture(&frames);
    std::vector<int> left;
    for (size_t i = 0; i < frames.size(); i += 2)
      left.push_back(frames[i]);
    return left;
  }
  static double frequency(const std::vector<int>& s) { return soundFrequency(s, HW_SOUND_RATE); }
  // Peak-to-peak over a window of samples.
  static int span(const std::vector<int>& s, size_t from, size_t count) {
    int lo = s[from], hi = s[from];
    for (size_t i = from; i < from + count && i < s.size(); ++i) {
      lo = std::min(lo, s[i]);
      hi = std::max(hi, s[i]);
    }
    return hi - lo;
  }
};

TEST_F(HwSound, SquareFrequencyAndDutyFromTheRegisters) {
  struct Case {
    uint16_t frequency;
    uint16_t duty;
    double dutyShare;
  };
  for (Case c : {Case{1750, 0, 0.125}, Case{1923, 1, 0.25}, Case{1900, 2, 0.5}, Case{1024, 3, 0.75}}) {
    SetUp();
    enableAll();
    write(0x068, static_cast<uint16_t>(0xF000 | c.duty << 6)); // channel 2: volume 15, no envelope
    write(0x06C, static_cast<uint16_t>(0x8000 | c.frequency));
    std::vector<int> s = play(0.5);
    double expected = 131072.0 / (2048 - c.frequency);
    SCOPED_TRACE(expected);
    EXPECT_NEAR(frequency(s), expected, expected * 0.01);
    size_t high = 0;
    int peak = *std::max_element(s.begin(), s.end());
    for (int v : s)
      high += v == peak;
    EXPECT_NEAR(static_cast<double>(high) / static_cast<double>(s.size()), c.dutyShare, 0.02);
    TearDown();
  }
}

TEST_F(HwSound, EnvelopeStepsEveryPeriodOf64Hz) {
  enableAll();
  write(0x068, 0xF380); // volume 15, decreasing every 3/64 s, duty 50%
  write(0x06C, 0x8000 | 1900);
  std::vector<int> s = play(1.0);
  // One step is 3 * 512 samples; the level after step k is 15 - k.
  size_t step = 3 * 512;
  int full = span(s, 0, 400);
  ASSERT_GT(full, 0);
  for (int k = 1; k <= 8; ++k) {
    int expected = full * (15 - k) / 15;
    EXPECT_NEAR(span(s, k * step + 100, 400), expected, full / 30) << "step " << k;
  }
  // At zero the channel stays silent and is still on (the envelope does not turn it off).
  std::vector<int> tail = play(0.1);
  EXPECT_EQ(span(tail, 0, tail.size()), 0);
  EXPECT_EQ(hwIoRead16(0x084) & 2, 2);
}

TEST_F(HwSound, SweepRaisesTheFrequencyUntilItOverflows) {
  enableAll();
  write(0x060, 0x0071); // sweep every 7/128 s, up, shift 1
  write(0x062, 0xF080); // volume 15, duty 50%
  write(0x064, 0x8000 | 1024);
  // 1024 -> 1536 -> 1792 -> 1920 -> ... ; each step lasts 7 * 256 samples.
  std::vector<int> s = play(0.3);
  const size_t step = 7 * 256;
  std::vector<int> first(s.begin() + 100, s.begin() + step - 100);
  std::vector<int> second(s.begin() + step + 100, s.begin() + 2 * step - 100);
  EXPECT_NEAR(frequency(first), 128.0, 1.3);
  EXPECT_NEAR(frequency(second), 256.0, 2.6);
  // 2047 + 1023 overflows: the channel turns off.
  play(1.0);
  EXPECT_EQ(hwIoRead16(0x084) & 1, 0);
}

TEST_F(HwSound, LengthCounterEndsTheChannel) {
  enableAll();
  write(0x068, 0xF000 | 32);  // length 64 - 32 = 32 steps of 1/256 s
  write(0x06C, 0xC000 | 1900); // length enabled
  play(0.12);
  EXPECT_EQ(hwIoRead16(0x084) & 2, 2);
  play(0.01);
  EXPECT_EQ(hwIoRead16(0x084) & 2, 0);
}

TEST_F(HwSound, NoisePeriodIs127Or32767Steps) {
  for (uint16_t width : {0x0008, 0x0000}) {
    SetUp();
    enableAll();
    write(0x078, 0xF000);                             // volume 15
    write(0x07C, static_cast<uint16_t>(0x8014 | width)); // ratio 4, shift 1: one step per sample
    uint32_t period = width ? 127 : 32767;
    std::vector<int> s = play(2.5);
    size_t mismatches = 0, halfMismatches = 0;
    for (size_t i = 1000; i + period < s.size() && i < 1000 + 2 * period; ++i) {
      mismatches += s[i] != s[i + period];
      halfMismatches += s[i] != s[i + period / 2];
    }
    EXPECT_EQ(mismatches, 0u) << period;
    EXPECT_GT(halfMismatches, period / 4) << period;
    TearDown();
  }
}

TEST_F(HwSound, WaveChannelPlaysItsBankAtItsVolume) {
  enableAll();
  // Bank 1 selected for playback, so the processor writes bank 0; then swap.
  write(0x070, 0x0040);
  for (uint32_t i = 0; i < 8; ++i)
    write(0x090 + 2 * i, i < 4 ? 0xFFFF : 0x0000); // a square: 16 samples high, 16 low
  write(0x070, 0x0080); // play bank 0, DAC on
  struct Case {
    uint16_t volume;
    int level; // of 15: the four-bit sample shifted right, or three quarters of it
  };
  int full = 0;
  for (Case c : {Case{0x2000, 15}, Case{0x4000, 7}, Case{0x6000, 3}, Case{0xA000, 11}, Case{0x0000, 0}}) {
    write(0x072, c.volume);
    write(0x074, 0x8000 | 1792); // 65536 / 256 = 256 Hz
    std::vector<int> s = play(0.1);
    if (c.level == 15) {
      full = span(s, 0, s.size());
      EXPECT_NEAR(frequency(s), 256.0, 2.6);
    }
    EXPECT_NEAR(span(s, 0, s.size()), full * c.level / 15, full / 20) << c.volume;
  }
  // The playing bank is out of the processor's reach: it reads the other one.
  EXPECT_EQ(hwIoRead16(0x090), 0);
}

TEST_F(HwSound, MasterEnableOffClearsTheRegistersAndIgnoresWrites) {
  enableAll();
  write(0x062, 0xF080);
  write(0x064, 0x8000 | 1900);
  EXPECT_EQ(hwIoRead16(0x084), 0x0081);
  write(0x084, 0x0000);
  EXPECT_EQ(hwIoRead16(0x062), 0);
  EXPECT_EQ(hwIoRead16(0x080), 0);
  EXPECT_EQ(hwIoRead16(0x084), 0);
  write(0x080, 0xFF77);
  EXPECT_EQ(hwIoRead16(0x080), 0);
  write(0x084, 0x0080);
  write(0x080, 0xFF77);
  EXPECT_EQ(hwIoRead16(0x080), 0xFF77);
}

class HwSoundFifo : public HwSound {
protected:
  // FIFO A on both sides at 100%, timer 0 overflowing every `period` cycles.
  static void startFifoA(uint32_t period) {
    write(0x084, 0x0080);
    write(0x082, 0x0B04); // A: 100%, right + left, timer 0, reset
    write(0x100, static_cast<uint16_t>(0x10000 - period));
    write(0x102, 0x0080);
  }
};

TEST_F(HwSoundFifo, TimerAndDmaPlayTheSamplesInOrder) {
  // 256 samples: a ramp of signed bytes -128..127.
  for (uint32_t i = 0; i < 256; ++i)
    memRanges[2][i] = static_cast<uint8_t>(i - 128);
  uint32_t base = 0x0BC; // DMA1
  for (auto [reg, value] : {std::pair{0u, 0x0000u}, {2u, 0x0200u}, {4u, 0x00A0u}, {6u, 0x0400u}, {8u, 4u}})
    hwIoWrite16(base + reg, static_cast<uint16_t>(value));
  hwIoWrite16(base + 10, 0xB640); // enable, special timing, repeat, 32-bit, destination fixed
  startFifoA(1024);
  std::vector<int> s = play(256 * 1024 / CLOCK);
  // Each sample plays for two output samples: 100% volume doubles it; the 10-bit output keeps 9 bits.
  std::vector<int> distinct;
  for (int v : s)
    if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
  ASSERT_GE(distinct.size(), 250u);
  // The first request finds the FIFO empty: silence until the first refill is popped.
  EXPECT_EQ(distinct[0], 0);
  for (size_t i = 2; i < 250; ++i)
    EXPECT_EQ(distinct[i] - distinct[i - 1], 128) << i;
  EXPECT_EQ(g_hwSoundStats.underruns[0], 1u); // the first request finds the FIFO empty
  // Four words a refill, requested whenever the FIFO is down to half.
  EXPECT_NEAR(g_hwSoundStats.dmaRefills[0], g_hwSoundStats.fifoPops[0] / 16.0, 2.0);
  EXPECT_GE(g_hwSoundStats.fifoPops[0], 250u);
}

TEST_F(HwSoundFifo, UnderrunHoldsTheLastSampleAndResetEmpties) {
  startFifoA(2048);
  for (uint16_t w : {0x2010, 0x4030, 0x6050})
    write(0x0A0, w);
  hwIoWrite8(0x0A2, 0x70); // a byte store is one sample
  hwIoWrite8(0x0A3, 0x7F);
  std::vector<int> s = play(20 * 2048 / CLOCK);
  EXPECT_EQ(g_hwSoundStats.fifoPops[0], 8u);
  EXPECT_GE(g_hwSoundStats.underruns[0], 10u);
  EXPECT_EQ(s.back(), 0x7F * 2 * 64); // the last byte at 100%, held
  // A reset empties the FIFO: the next overflow underruns again.
  write(0x0A0, 0x1111);
  write(0x082, 0x0B04);
  uint32_t underruns = g_hwSoundStats.underruns[0], pops = g_hwSoundStats.fifoPops[0];
  play(4 * 2048 / CLOCK);
  EXPECT_GT(g_hwSoundStats.underruns[0], underruns);
  EXPECT_EQ(g_hwSoundStats.fifoPops[0], pops);
}

// FNV-1a over the captured frames of a short mix of every channel and FIFO B.
TEST_F(HwSound, MixedOutputGoldenHash) {
  enableAll();
  write(0x082, 0x300A); // PSG 100%, FIFO B at 100% on both sides, timer 0
  write(0x062, 0xA7C0);
  write(0x064, 0x8000 | 1500);
  write(0x068, 0xC240);
  write(0x06C, 0x8000 | 1800);
  write(0x070, 0x0000);
  for (uint32_t i = 0; i < 8; ++i)
    write(0x090 + 2 * i, static_cast<uint16_t>(0x0123 * (i + 1)));
  write(0x070, 0x0080);
  write(0x072, 0x2000);
  write(0x074, 0x8000 | 1700);
  write(0x078, 0x8100);
  write(0x07C, 0x8031);
  write(0x100, 0x10000 - 700);
  write(0x102, 0x0080);
  for (uint32_t i = 0; i < 8; ++i)
    write(0x0A4, static_cast<uint16_t>(0x3C10 * (i + 3)));
  advanceTo(g_hwClock + 280896 * 3);
  std::vector<int16_t> frames;
  hwSoundTakeCapture(&frames);
  ASSERT_EQ(frames.size(), 2u * (280896 * 3 / 512));
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int16_t v : frames)
    for (int b = 0; b < 2; ++b) {
      hash ^= static_cast<uint8_t>(static_cast<uint16_t>(v) >> (8 * b));
      hash *= 0x100000001b3ull;
    }
  EXPECT_EQ(hash, 0xe6c65a9e002d3d55ull) << std::hex << hash;
}

// The desktop's Active Channels: a channel left out of the mix is silent in the output
// while the others play on, and it keeps running underneath.
TEST_F(HwSound, ChannelMaskLeavesChannelsOutOfTheMixOnly) {
  enableAll();
  write(0x068, 0xF080); // square 2: volume 15, 50%
  write(0x06C, 0x8000 | 1750);
  write(0x082, 0x0B06); // FIFO A at 100% on both sides, timer 0
  write(0x100, 0x10000 - 1024);
  write(0x102, 0x0080);
  struct Case {
    uint32_t mask;
    bool tone, fifo;
  };
  for (Case c : {Case{HW_SOUND_ALL_CHANNELS, true, true}, Case{HW_SOUND_ALL_CHANNELS & ~(4u << 1), false, true},
                 Case{HW_SOUND_ALL_CHANNELS & ~1u, true, false}, Case{0, false, false}}) {
    g_hwSoundChannelMask = c.mask;
    // FIFO A holds a steady +100 (refilled by hand: no DMA here).
    for (uint32_t i = 0; i < 8; ++i)
      write(0x0A0, 0x6464);
    std::vector<int> s = play(0.01);
    const int quiet = s[0]; // the bias with nothing mixed in
    EXPECT_EQ(span(s, 0, s.size()) > 0, c.tone) << c.mask;
    int sum = 0;
    for (int v : s)
      sum += v;
    const int mean = sum / static_cast<int>(s.size());
    EXPECT_EQ(std::abs(mean) > 3000, c.fifo) << c.mask << " " << mean << " " << quiet;
    EXPECT_TRUE(hwSoundRead(0x084) & 2) << "square 2 keeps running";
  }
  g_hwSoundChannelMask = HW_SOUND_ALL_CHANNELS;
}

TEST(HwSoundResampler, ConvertsRatesSeamlesslyAcrossBlocks) {
  for (uint32_t rate : {11025u, 22050u, 44100u, 32768u}) {
    HwSoundResampler whole(rate), pieces(rate);
    std::vector<int16_t> in;
    for (int i = 0; i < 32768; ++i) {
      int16_t v = static_cast<int16_t>(10000 * std::sin(i * 2 * M_PI * 440 / 32768.0));
      in.push_back(v);
      in.push_back(static_cast<int16_t>(-v));
    }
    std::vector<int16_t> a, b;
    whole.convert(in, &a);
    for (size_t at = 0; at < in.size(); at += 2 * 1000) {
      std::vector<int16_t> block(in.begin() + static_cast<std::ptrdiff_t>(at),
                                 in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), at + 2000)));
      pieces.convert(block, &b);
    }
    EXPECT_EQ(a, b) << rate;
    EXPECT_NEAR(static_cast<double>(a.size()) / 2, rate, 2) << rate;
  }
}

TEST(Wav, WritesAHeaderAndRenamesIntoPlaceOnlyOnSuccess) {
  ScratchDir dir;
  std::string error;
  {
    WavWriter wav;
    ASSERT_TRUE(wav.open("out.wav", 22050, &error)) << error;
    ASSERT_TRUE(wav.write({1, -1, 2, -2}, &error));
    struct stat st;
    EXPECT_NE(::stat("out.wav", &st), 0); // not there before it is finished
    ASSERT_TRUE(wav.finish(&error)) << error;
  }
  std::ifstream in("out.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(bytes[22], 2);                                 // stereo
  EXPECT_EQ(bytes[24] | bytes[25] << 8, 22050);           // rate
  EXPECT_EQ(bytes[34], 16);                                // bits
  EXPECT_EQ(bytes[40], 8);                                 // data bytes
  EXPECT_EQ(bytes[46] | bytes[47] << 8, 0xFFFF);           // -1
  {
    WavWriter abandoned;
    ASSERT_TRUE(abandoned.open("out.wav", 22050, &error));
  } // destroyed unfinished: the old file stays, no temporary is left
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  ::mkdir("adir", 0755);
  WavWriter bad;
  EXPECT_FALSE(bad.open("adir", 32768, &error));
  EXPECT_NE(error.find("\"adir\""), std::string::npos) << error;
}
} // namespace
