// The pacer's decisions, with a clock that only moves when told to.
#include "app/desktop/pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct FakeClock {
  int64_t now = 1000000;
  std::vector<int64_t> sleeps;
  static int64_t nowUs(void* c) { return static_cast<FakeClock*>(c)->now; }
  static void sleepUs(void* c, int64_t us) {
    auto* self = static_cast<FakeClock*>(c);
    self->sleeps.push_back(us);
    self->now += us;
  }
  PacerClock clock() { return PacerClock{nowUs, sleepUs, this}; }
};

constexpr int64_t frameUs(int64_t frames) {
  return frames * PACER_FRAME_US_NUM / PACER_FRAME_US_DEN;
}

TEST(DesktopPacer, SleepsUntilEachFrameIsDue) {
  FakeClock fake;
  Pacer pacer;
  PacerClock clock = fake.clock();
  EXPECT_EQ(pacerAfterSlice(pacer, clock, 1, true), 0); // the first frame sets the schedule
  const int64_t start = fake.now;
  // Emulating a frame takes 4 ms: the pacer sleeps the rest of the 16.742 ms.
  for (uint32_t f = 2; f <= 61; ++f) {
    fake.now += 4000;
    const int64_t slept = pacerAfterSlice(pacer, clock, f, true);
    EXPECT_EQ(fake.now, start + frameUs(f - 1)) << f;
    EXPECT_GT(slept, 12000);
    EXPECT_LT(slept, 12800);
  }
  // 60 frames take 60 / 59.73 s, with no drift from rounding.
  EXPECT_EQ(fake.now - start, frameUs(60));
  EXPECT_EQ(frameUs(5973), 100000000);
  EXPECT_EQ(pacer.stats.frames, 60u);
  EXPECT_EQ(pacer.stats.maxLateUs, 0);
}

TEST(DesktopPacer, SlicesWithoutANewFrameNeverSleep) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 7, true);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 7, true), 0);
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(DesktopPacer, LateFramesCatchUpWithoutSleeping) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 10, true);
  const int64_t start = fake.now;
  fake.now += 20000; // frame 11 is 3.3 ms late
  EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 11, true), 0);
  EXPECT_EQ(pacer.stats.maxLateUs, 20000 - frameUs(1));
  fake.now += 10000; // frame 12 due at 33.48 ms, now 30 ms
  EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 12, true), frameUs(2) - 30000);
  EXPECT_EQ(fake.now, start + frameUs(2));
}

TEST(DesktopPacer, LongPauseRestartsTheSchedule) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 10, true);
  fake.now += 5000000; // a modal dialog held the loop for 5 s
  EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 11, true), 0);
  const int64_t restart = fake.now;
  fake.now += 1000;
  pacerAfterSlice(pacer, fake.clock(), 12, true);
  EXPECT_EQ(fake.now, restart + frameUs(1));
}

TEST(DesktopPacer, UnlimitedNeverSleepsAndRestartsWhenLimitedAgain) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 0, true);
  for (uint32_t f = 1; f < 100; ++f) {
    fake.now += 100; // Tab held: frames far faster than real time
    EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), f, false), 0);
  }
  EXPECT_TRUE(fake.sleeps.empty());
  // Released: no burst of sleeping to get back to the old schedule.
  EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 100, true), 0);
  const int64_t restart = fake.now;
  pacerAfterSlice(pacer, fake.clock(), 101, true);
  EXPECT_EQ(fake.now, restart + frameUs(1));
}

TEST(DesktopPacer, ClockJumpDoesNotSleepForLong) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 5, true);
  fake.now -= 10000000; // the clock went back
  EXPECT_EQ(pacerAfterSlice(pacer, fake.clock(), 6, true), 0);
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(DesktopPacer, FrameCounterWraps) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 0xFFFFFFFFu, true);
  const int64_t start = fake.now;
  pacerAfterSlice(pacer, fake.clock(), 0, true);
  pacerAfterSlice(pacer, fake.clock(), 1, true);
  EXPECT_EQ(fake.now, start + frameUs(2));
}

TEST(DesktopPacer, RateAdjustStretchesFramesFromTheLastOneWithoutAJump) {
  FakeClock fake;
  Pacer pacer;
  pacerAfterSlice(pacer, fake.clock(), 1, true);
  const int64_t start = fake.now;
  for (uint32_t f = 2; f <= 10; ++f)
    pacerAfterSlice(pacer, fake.clock(), f, true);
  EXPECT_EQ(fake.now, start + frameUs(9));
  // 0.5% slower from frame 10 on: frame 10 keeps its time, each later one is 1.005 frames on.
  pacerSetRateAdjust(pacer, 5000);
  for (uint32_t f = 11; f <= 110; ++f)
    pacerAfterSlice(pacer, fake.clock(), f, true);
  EXPECT_NEAR(static_cast<double>(fake.now - start), frameUs(9) + 1.005 * frameUs(100), 2.0);
  // And 0.5% faster, from frame 110.
  const int64_t at110 = fake.now;
  pacerSetRateAdjust(pacer, -5000);
  for (uint32_t f = 111; f <= 210; ++f)
    pacerAfterSlice(pacer, fake.clock(), f, true);
  EXPECT_NEAR(static_cast<double>(fake.now - at110), 0.995 * frameUs(100), 2.0);
  EXPECT_EQ(pacer.stats.maxLateUs, 0);
}
} // namespace
