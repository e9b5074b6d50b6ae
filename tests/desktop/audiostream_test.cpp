// The desktop's sound output without a device: the stream between the emulator and a
// simulated audio device whose clock runs apart from the system's, paced by the real pacer
// on a simulated clock.
#include "app/desktop/audiostream.h"
#include "app/desktop/pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// An audio device that plays `rate * (1 + skewPpm / 1e6)` frames per second of the system
// clock, taking them from its queue in blocks of `block` frames. A block that finds the
// queue short, once playing has begun, plays what there is: the device ran dry.
struct SimDevice {
  double framesPerUs;
  uint32_t block;
  double due = 0; // frames owed to the clock, not yet taken
  uint64_t queued = 0;
  uint64_t dry = 0; // blocks that found the queue short
  uint64_t played = 0;
  void run(int64_t us) {
    due += framesPerUs * static_cast<double>(us);
    while (due >= block) {
      due -= block;
      if (queued < block && played) ++dry;
      played += std::min<uint64_t>(queued, block);
      queued -= std::min<uint64_t>(queued, block);
    }
  }
};

// The loop of the desktop program around a stream: emulating a frame takes `workUs`, makes
// the frame's 548.625 frames of 32768 Hz sound, feeds the stream, moves its frames to the
// device and lets the pacer sleep.
struct SimLoop {
  SimDevice device;
  AudioStream stream;
  Pacer pacer;
  int64_t now = 1000000;
  uint32_t frame = 0;
  double soundOwed = 0;
  int16_t phase = 0;
  std::vector<int16_t> captured, out;

  SimLoop(uint32_t rate, int32_t skewPpm, uint32_t block)
      : device{rate * (1.0 + skewPpm / 1e6) / 1e6, block} {
    audioStreamReset(stream, rate);
  }
  static int64_t nowUs(void* c) { return static_cast<SimLoop*>(c)->now; }
  static void sleepUs(void* c, int64_t us) {
    auto* self = static_cast<SimLoop*>(c);
    self->device.run(us);
    self->now += us;
  }
  void advance(int64_t us) {
    device.run(us);
    now += us;
  }
  void makeSound() {
    soundOwed += static_cast<double>(HW_SOUND_RATE) * PACER_FRAME_US_NUM / PACER_FRAME_US_DEN / 1e6;
    captured.clear();
    for (; soundOwed >= 1; soundOwed -= 1) {
      phase = static_cast<int16_t>(phase + 700);
      captured.push_back(phase);
      captured.push_back(static_cast<int16_t>(-phase));
    }
  }
  void feed(bool paced) {
    audioStreamFeed(stream, captured, paced, now, static_cast<uint32_t>(device.queued));
    out.resize(stream.ring.size());
    device.queued += audioStreamTake(stream, out.data(), static_cast<uint32_t>(out.size() / 2));
  }
  // One frame of the loop: work, feed, then the pacer (paced) or none (fast-forward).
  void runFrame(int64_t workUs, bool paced = true) {
    advance(workUs);
    makeSound();
    ++frame;
    feed(paced);
    pacerSetRateAdjust(pacer, stream.adjustPpm);
    pacerAfterSlice(pacer, PacerClock{nowUs, sleepUs, this}, frame, paced);
  }
};

constexpr uint32_t SECONDS_60 = 60 * 5973 / 100; // frames in 60 s

struct DriftCase {
  uint32_t rate;
  int32_t skewPpm; // the device's clock against the system's
  uint32_t block;  // frames the device takes at once
};

class DesktopAudioDrift : public ::testing::TestWithParam<DriftCase> {};

// Over a minute of paced play the device never runs dry, the level stays between the
// marks once settled, the mean latency is well under 60 ms and the rate control stays
// within +-0.5%, for device clocks up to 0.3% apart from the system's.
TEST_P(DesktopAudioDrift, PacedPlayKeepsTheLevelBetweenTheMarks) {
  const DriftCase c = GetParam();
  SimLoop loop(c.rate, c.skewPpm, c.block);
  for (uint32_t f = 0; f < SECONDS_60; ++f) {
    loop.runFrame(3000 + (f * 7919) % 5000); // uneven work, 3-8 ms a frame
    if (f == 600) loop.stream.stats.levelMaxUs = 0, loop.stream.stats.levelMinUs = -1; // settled
  }
  const AudioStats& st = loop.stream.stats;
  EXPECT_EQ(st.underruns, 0u);
  EXPECT_EQ(loop.device.dry, 0u);
  EXPECT_EQ(st.starts, 1u);
  EXPECT_GE(st.levelMinUs, AUDIO_LOW_MARK_US - 16742);
  EXPECT_LE(st.levelMaxUs, AUDIO_HIGH_MARK_US);
  EXPECT_LT(st.levelSum / static_cast<double>(st.levels), 60000.0);
  EXPECT_GE(st.adjustMinPpm, -AUDIO_MAX_ADJUST_PPM);
  EXPECT_LE(st.adjustMaxPpm, AUDIO_MAX_ADJUST_PPM);
  // Every frame the emulator made reached the device but the padding at the start.
  EXPECT_EQ(st.framesDropped, 0u);
  // The emulator ran at the device's pace: the frames made match the frames played.
  const double made = static_cast<double>(st.framesQueued + st.framesPadded);
  const double played = made - static_cast<double>(loop.device.queued);
  EXPECT_NEAR(played / (loop.device.framesPerUs * static_cast<double>(loop.now - 1000000)), 1.0, 0.002);
}

INSTANTIATE_TEST_SUITE_P(DesktopAudio, DesktopAudioDrift,
                         ::testing::Values(DriftCase{44100, 0, 1}, DriftCase{44100, 3000, 1},
                                           DriftCase{44100, -3000, 1}, DriftCase{22050, 1500, 220},
                                           DriftCase{11025, -2000, 110}, DriftCase{44100, 0, 441}),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                           const DriftCase& c = info.param;
                           return "Rate" + std::to_string(c.rate) + (c.skewPpm < 0 ? "Minus" : "Plus") +
                                  std::to_string(std::abs(c.skewPpm)) + "ppmBlock" + std::to_string(c.block);
                         });

TEST(DesktopAudio, ADeviceFarSlowerNeverLetsTheLatencyGrow) {
  SimLoop loop(44100, -20000, 1); // 2% slow: beyond what the rate control makes up
  for (uint32_t f = 0; f < SECONDS_60; ++f)
    loop.runFrame(4000);
  EXPECT_LE(loop.stream.stats.levelMaxUs, AUDIO_MAX_LEVEL_US);
  EXPECT_LE(audioStreamUs(loop.stream, loop.device.queued), AUDIO_MAX_LEVEL_US);
  EXPECT_GT(loop.stream.stats.framesDropped, 0u);
  EXPECT_EQ(loop.stream.adjustPpm, AUDIO_MAX_ADJUST_PPM);
}

TEST(DesktopAudio, ADeviceFarFasterRunsDryAndEachTimeCounts) {
  SimLoop loop(44100, 20000, 1); // 2% fast
  for (uint32_t f = 0; f < SECONDS_60; ++f)
    loop.runFrame(4000);
  EXPECT_GT(loop.stream.stats.underruns, 0u);
  EXPECT_EQ(loop.stream.stats.starts, loop.stream.stats.underruns + 1);
  EXPECT_EQ(loop.stream.stats.adjustMinPpm, -AUDIO_MAX_ADJUST_PPM);
}

TEST(DesktopAudio, FastForwardDropsTheSoundAndPacedPlayStartsAfreshAtTheTarget) {
  SimLoop loop(44100, 0, 1);
  for (int f = 0; f < 120; ++f)
    loop.runFrame(4000);
  const uint64_t queuedBefore = loop.stream.stats.framesQueued;
  // Tab held for 300 frames at 1 ms each: nothing reaches the device.
  const uint64_t deviceBefore = loop.device.queued;
  for (int f = 0; f < 300; ++f)
    loop.runFrame(1000, false);
  EXPECT_LE(loop.device.queued, deviceBefore);
  EXPECT_EQ(loop.stream.stats.framesQueued, queuedBefore);
  EXPECT_GE(loop.stream.stats.framesDropped, 300u * 44100 / 60 - 300);
  EXPECT_EQ(loop.stream.adjustPpm, 0);
  // Released: the device ran dry meanwhile, which is no underrun; play starts with
  // silence up to the target.
  ASSERT_EQ(loop.device.queued, 0u);
  loop.runFrame(4000);
  EXPECT_EQ(loop.stream.stats.underruns, 0u);
  EXPECT_EQ(loop.stream.stats.starts, 2u);
  const int64_t level = audioStreamUs(loop.stream, loop.device.queued);
  EXPECT_GE(level, AUDIO_TARGET_US);
  EXPECT_LT(level, AUDIO_TARGET_US + 17000);
}

TEST(DesktopAudio, ALoopHeldByADialogIsNoUnderrunButAStalledFrameIs) {
  SimLoop loop(44100, 0, 1);
  for (int f = 0; f < 60; ++f)
    loop.runFrame(4000);
  loop.advance(2000000); // a modal dialog for 2 s
  audioStreamPause(loop.stream);
  loop.runFrame(4000);
  EXPECT_EQ(loop.stream.stats.underruns, 0u);
  EXPECT_EQ(loop.stream.stats.starts, 2u);
  EXPECT_EQ(loop.stream.stats.holds, 1u);
  for (int f = 0; f < 60; ++f)
    loop.runFrame(4000);
  loop.advance(300000); // a frame that took 300 ms (the host was busy): the device ran dry
  loop.runFrame(4000);
  EXPECT_EQ(loop.stream.stats.underruns, 1u);
  EXPECT_EQ(loop.stream.stats.starts, 3u);
}

// At the emulator's own rate the resampler passes frames through: what comes out is what
// went in, in order, across many turns of the ring.
TEST(DesktopAudio, FramesLeaveInOrderAcrossTheRingsEnd) {
  AudioStream s;
  audioStreamReset(s, HW_SOUND_RATE);
  const uint32_t capacity = static_cast<uint32_t>(s.ring.size() / 2);
  std::vector<int16_t> in, out(s.ring.size());
  int16_t next = 0, expect = 0;
  int64_t now = 0;
  bool first = true;
  for (int turn = 0; turn < 50; ++turn) {
    in.clear();
    for (int i = 0; i < 333; ++i, ++next) {
      in.push_back(next);
      in.push_back(static_cast<int16_t>(~next));
    }
    now += 10000;
    audioStreamFeed(s, in, true, now, 500); // the device never runs dry
    uint32_t n = audioStreamTake(s, out.data(), 1000);
    uint32_t i = 0;
    if (first) { // the padding in front is silence
      for (; i < audioStreamFrames(s, AUDIO_TARGET_US) - 500 - 333; ++i)
        ASSERT_EQ(out[2 * i], 0);
      first = false;
    }
    for (; i < n; ++i, ++expect) {
      ASSERT_EQ(out[2 * i], expect) << turn;
      ASSERT_EQ(out[2 * i + 1], static_cast<int16_t>(~expect)) << turn;
    }
  }
  EXPECT_GT(static_cast<uint32_t>(expect), 3 * capacity);
  EXPECT_EQ(s.stats.framesDropped, 0u);
}

TEST(DesktopAudio, AStreamWithoutOutputDoesNothing) {
  AudioStream s;
  audioStreamReset(s, 0);
  std::vector<int16_t> in(1000, 5);
  audioStreamFeed(s, in, true, 1000, 0);
  int16_t out[8];
  EXPECT_EQ(audioStreamTake(s, out, 4), 0u);
  EXPECT_EQ(s.stats.levels, 0u);
  EXPECT_EQ(s.stats.underruns, 0u);
}
} // namespace
