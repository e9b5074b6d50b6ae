// The scanline scheduler: line phases, display status, the display interrupts, rendering
// calls and the once-per-frame work at the start of V-Blank.
#include <gtest/gtest.h>

#include "core/keypad.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/test_util.h"
#include "video/framebuffer.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {
class Sched : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    g_videoEnabled = 1;
    // Interrupts would enter the exception; these tests look at the requests alone.
    g_cpuState.cpsr |= CPSR_I;
  }
  void TearDown() override { g_videoEnabled = 1; }

  // Runs exactly up to the next scanline event, as a pass that spends its budget does.
  static void nextEvent() { schedAdvance(g_cycleBudget); }
  static bool hblank() { return ioGet16(IO_DISPSTAT) & 2; }
  // Runs to the start of the given line (its new-line event).
  static void toLine(uint32_t line) {
    do
      nextEvent();
    while (ioGet16(IO_VCOUNT) != line || hblank());
  }
  static void runFrames(uint32_t frames) {
    uint32_t end = g_frameCount + frames;
    while (g_frameCount != end)
      nextEvent();
  }
  static uint16_t row(int y) { return frameBuffer[y * SCREEN_WIDTH + 7]; }
};

TEST_F(Sched, LinePhasesFromReset) {
  EXPECT_EQ(g_cycleBudget, 960);
  schedAdvance(960);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 1);
  EXPECT_FALSE(hblank());
  EXPECT_EQ(g_cycleBudget, 960);
  schedAdvance(960);
  EXPECT_TRUE(hblank());
  EXPECT_EQ(g_cycleBudget, 1232);
  schedAdvance(1231);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 1);
  EXPECT_EQ(g_cycleBudget, 1);
  schedAdvance(1);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 2);
  EXPECT_FALSE(hblank());
}

TEST_F(Sched, OvershootIsWorkedOffOneEventPerPass) {
  toLine(5);
  nextEvent(); // H-Blank starts: 1232 to go
  // A pass that ends 1000 cycles after the H-Blank phase ran out.
  schedAdvance(1232 + 1000);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 6);
  EXPECT_EQ(g_cycleBudget, -40);
  // The next pass gets that budget, runs no instruction, and its advance starts H-Blank.
  for (uint32_t a = 0; a < 64; a += 4)
    memWrite32(0x03000000 + a, 0xE2800001); // ADD r0, r0, #1
  g_cpuState.r[15] = 0x03000004;
  emuStepInto(1);
  emuRunSlice();
  EXPECT_TRUE(hblank());
  EXPECT_EQ(ioGet16(IO_VCOUNT), 6);
  EXPECT_EQ(g_cpuState.r[0], 1u); // the step ran in the pass after the H-Blank event
  EXPECT_EQ(g_cycleBudget, -40 + 1232 - 1);
}

TEST_F(Sched, VCounterMatchSetsTheFlagAndRequestsItsInterrupt) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    SetUp();
    ioSet16(IO_DISPSTAT, static_cast<uint16_t>(ioGet16(IO_DISPSTAT) | (100 << 8) | (enabled ? 0x20 : 0)));
    toLine(99);
    EXPECT_FALSE(ioGet16(IO_DISPSTAT) & 4);
    toLine(100);
    EXPECT_TRUE(ioGet16(IO_DISPSTAT) & 4);
    EXPECT_EQ((ioGet16(IO_IF) & IRQ_VCOUNT) != 0, enabled);
    nextEvent();
    EXPECT_TRUE(ioGet16(IO_DISPSTAT) & 4); // kept through the H-Blank
    toLine(101);
    EXPECT_FALSE(ioGet16(IO_DISPSTAT) & 4);
  }
}

TEST_F(Sched, VBlankStartRequestsSamplesAndRefreshes) {
  for (bool video : {true, false}) {
    SCOPED_TRACE(video);
    SetUp();
    g_videoEnabled = video;
    ioSet16(IO_DISPSTAT, ioGet16(IO_DISPSTAT) | 0x08);
    toLine(1);
    // The flag set by reset stays through the first partial frame, until line 0.
    EXPECT_TRUE(ioGet16(IO_DISPSTAT) & 1);
    platHeadlessSetKey(g_keyMap[0], true); // A
    platHeadlessSetKey(g_keyMap[6], true); // Up
    uint32_t frames = g_frameCount;
    unsigned repaints = g_platHeadless.repaintRequests[PLAT_WINDOW_MEMORY];
    toLine(159);
    EXPECT_EQ(ioGet16(IO_KEYINPUT), 0x03FF);
    EXPECT_EQ(ioGet16(IO_IF) & IRQ_VBLANK, 0);
    toLine(160);
    EXPECT_EQ(ioGet16(IO_IF) & IRQ_VBLANK, IRQ_VBLANK);
    EXPECT_TRUE(ioGet16(IO_DISPSTAT) & 1);
    EXPECT_EQ(ioGet16(IO_KEYINPUT), 0x03BE);
    EXPECT_EQ(g_frameCount, frames + 1);
    EXPECT_EQ(g_platHeadless.repaintRequests[PLAT_WINDOW_MEMORY], repaints + (video ? 1 : 0));
    toLine(227);
    EXPECT_TRUE(ioGet16(IO_DISPSTAT) & 1);
    toLine(0);
    EXPECT_FALSE(ioGet16(IO_DISPSTAT) & 1);
  }
}

TEST_F(Sched, HBlankInterruptAtEveryHBlankStartVBlankLinesIncluded) {
  ioSet16(IO_DISPSTAT, ioGet16(IO_DISPSTAT) | 0x10);
  toLine(0);
  std::vector<uint32_t> lines;
  for (int event = 0; event < 2 * 228; ++event) {
    nextEvent();
    if (ioGet16(IO_IF) & IRQ_HBLANK) {
      EXPECT_TRUE(hblank());
      lines.push_back(ioGet16(IO_VCOUNT));
      ioSet16(IO_IF, 0);
    }
  }
  ASSERT_EQ(lines.size(), 228u);
  for (uint32_t i = 0; i < 228; ++i)
    EXPECT_EQ(lines[i], i);
}

TEST_F(Sched, VisibleLinesRenderOnlyWithVideoOnAndTheBlankBitClear) {
  // Mode 3 with BG2: every pixel is the video RAM halfword, here pure red.
  ioSet16(IO_DISPCNT, 0x0403);
  for (uint32_t a = 0; a < 240 * 160 * 2; a += 2)
    memWrite16(0x06000000 + a, 0x001F);
  auto frameWith = [&](void (*setup)()) {
    std::fill(frameBuffer, frameBuffer + SCREEN_WIDTH * SCREEN_HEIGHT, 0x1234);
    setup();
    runFrames(1);
    toLine(160);
    return std::make_pair(row(0), row(159));
  };
  EXPECT_EQ(frameWith([] {}), std::make_pair(uint16_t(0x001F), uint16_t(0x001F)));
  EXPECT_EQ(frameWith([] { g_videoEnabled = 0; }), std::make_pair(uint16_t(0x7FFF), uint16_t(0x7FFF)));
  // Only a byte store reaches DISPSTAT bit 7; a halfword store clears it again.
  EXPECT_EQ(frameWith([] {
              g_videoEnabled = 1;
              memWrite8(0x04000004, static_cast<uint8_t>(ioGet16(IO_DISPSTAT) | 0x80));
            }),
            std::make_pair(uint16_t(0x7FFF), uint16_t(0x7FFF)));
  EXPECT_EQ(frameWith([] { memWrite16(0x04000004, 0); }), std::make_pair(uint16_t(0x001F), uint16_t(0x001F)));
}

TEST_F(Sched, VCountIsTakenModuloTheLineCount) {
  toLine(10);
  nextEvent();
  // The program's stores leave VCOUNT alone; the debugger's store can put anything there.
  memWrite8(0x04000006, 0xFF);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 10); // the H-Blank event came, the line is still 10
  memPoke8(0x04000006, 0xFF);
  memPoke8(0x04000007, 0xFF);
  nextEvent();
  EXPECT_EQ(ioGet16(IO_VCOUNT), 65536 % 228);
}

TEST_F(Sched, TitleShowsTheFrameRateEverySixtyFourFrames) {
  for (bool video : {true, false}) {
    SCOPED_TRACE(video);
    SetUp();
    g_videoEnabled = video;
    platHeadlessClear();
    // Align to a multiple of 64 frames, then count.
    while (g_frameCount % SCHED_FPS_INTERVAL)
      nextEvent();
    g_platHeadless.title.clear();
    runFrames(SCHED_FPS_INTERVAL - 1);
    EXPECT_EQ(g_platHeadless.title, "");
    runFrames(1);
    EXPECT_TRUE(std::regex_match(g_platHeadless.title, std::regex("Varnel - [0-9]+\\.[0-9] fps")))
        << g_platHeadless.title;
    uint32_t stamp = g_fpsTicks[(g_frameCount / SCHED_FPS_INTERVAL) % SCHED_FPS_RING];
    EXPECT_LE(platTickCount() - stamp, 1000u);
  }
}

TEST_F(Sched, FirstRatesCoverTheFramesSinceTheMeasurementBegan) {
  // A clock of exactly 60 frames per second in whole milliseconds: frame n at n*50/3 ms,
  // starting long after the program booted.
  platHeadlessClear();
  g_platHeadless.manualClock = true;
  uint32_t base = 123456;
  schedRestartFrameRate();
  uint32_t first = g_frameCount + 1;
  std::vector<std::string> titles;
  while (titles.size() < 6) {
    g_platHeadless.ticks = base + (g_frameCount + 1 - first) * 50 / 3;
    std::string before = g_platHeadless.title;
    runFrames(1);
    if (g_platHeadless.title != before) titles.push_back(g_platHeadless.title);
    g_platHeadless.title.clear();
  }
  g_platHeadless.manualClock = false;
  for (const std::string& t : titles) {
    ASSERT_TRUE(std::regex_match(t, std::regex("Varnel - (59\\.[89]|60\\.[01]) fps"))) << t;
  }
  EXPECT_GT(g_fpsRate, 59.8);
  EXPECT_LT(g_fpsRate, 60.2);
}

TEST(SchedTitle, RateOverTwoHundredFiftySixFrames) {
  char title[64];
  for (auto [ms, text] : {std::pair{1000u, "Varnel - 256.0 fps"},
                          {4286u, "Varnel - 59.7 fps"},
                          {1u, "Varnel - 256000.0 fps"},
                          {0u, "Varnel - 256000.0 fps"},
                          {0xFFFFFFFFu, "Varnel - 0.0 fps"}}) {
    schedFormatFpsTitle(title, sizeof title, ms);
    EXPECT_STREQ(title, text);
  }
  // Fewer frames at the start of a measurement: 63 frames in 1050 ms.
  EXPECT_DOUBLE_EQ(schedFormatFpsTitle(title, sizeof title, 1050, 63), 60.0);
  EXPECT_STREQ(title, "Varnel - 60.0 fps");
}

TEST(Keypad, SampleFollowsTheKeyMap) {
  platHeadlessClear();
  EXPECT_EQ(readKeypad(), 0x03FF);
  platHeadlessSetKey(0x46, true); // F: A
  platHeadlessSetKey(0x26, true); // up arrow
  EXPECT_EQ(readKeypad(), 0x03BE);
  platHeadlessClear();
  // Two buttons on one key: both read as held.
  uint32_t saved = g_keyMap[9];
  g_keyMap[9] = g_keyMap[8];
  platHeadlessSetKey(g_keyMap[8], true);
  EXPECT_EQ(readKeypad(), 0x00FF);
  g_keyMap[9] = saved;
  platHeadlessClear();
}
} // namespace
