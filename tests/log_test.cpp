#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/headless.h"
#include "tests/test_util.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string startLine(LogTime t) {
  char buf[256];
  logFormatStartLine(buf, sizeof buf, t);
  return buf;
}

constexpr const char* RULE = "________________________________________\n";

// The log's lines after the start banner.
std::string logBody(const std::string& text) {
  size_t at = text.find("Last compiled ");
  return text.substr(text.find('\n', at) + 1);
}
} // namespace

TEST(Log, DaySuffixes) {
  const std::pair<int, const char*> cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"}, {11, "th"},
                                               {21, "th"}, {22, "th"}, {23, "th"}, {31, "th"}};
  for (auto [day, suffix] : cases)
    EXPECT_STREQ(logDaySuffix(day), suffix) << day;
}

TEST(Log, StartLineFormat) {
  EXPECT_EQ(startLine({2004, 6, 2, 1, 14, 7}), "Varnel Startup at 14:07, on Tuesday, June the 1st, 2004\n");
  // An hour below 10 has no leading zero here; the minute has.
  EXPECT_EQ(startLine({2026, 12, 6, 12, 9, 5}),
            "Varnel Startup at 9:05, on Saturday, December the 12th, 2026\n");
  EXPECT_EQ(startLine({999, 1, 0, 22, 0, 0}), "Varnel Startup at 0:00, on Sunday, January the 22th,  999\n");
}

TEST(Log, BannersAcrossRunsAndTimeStampedLines) {
  ScratchDir dir;
  for (int run = 0; run < 2; ++run) {
    logStartup();
    logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x58, 0x1234);
    logShutdown();
  }
  std::string text = readText("Varnel.log");
  // start banner, build line, message, end banner: twice, in order
  size_t first = text.find(RULE);
  ASSERT_EQ(first, 0u);
  size_t pos = 0;
  for (int run = 0; run < 2; ++run) {
    pos = text.find("Varnel Startup at ", pos);
    ASSERT_NE(pos, std::string::npos);
    pos = text.find("Last compiled ", pos);
    ASSERT_NE(pos, std::string::npos);
    pos = text.find("] Unhandled IO register write, [0x58] = 0x1234\n", pos);
    ASSERT_NE(pos, std::string::npos);
    EXPECT_EQ(text[pos - 6], '[');
    EXPECT_EQ(text[pos - 3], ':');
    pos = text.find(std::string(RULE) + "Varnel shutdown\n", pos);
    ASSERT_NE(pos, std::string::npos);
  }
  EXPECT_EQ(text.find("Varnel shutdown", pos + 1 + std::strlen(RULE)), std::string::npos);
}

TEST(Log, LongMessageIsCutWithoutLineEnd) {
  ScratchDir dir;
  logStartup();
  std::string longText(2000, 'x');
  logMessage("%s", longText.c_str());
  logMessage("%s", std::string(1023 - 8 - 1, 'y').c_str()); // exactly fits with its line end
  logShutdown();
  std::string text = readText("Varnel.log");
  size_t at = text.find("] xxx") - 6;
  std::string rest = text.substr(at);
  // 1023 characters of stamp and x's, then directly the next stamp.
  EXPECT_EQ(rest.substr(0, 1023).find('\n'), std::string::npos);
  EXPECT_EQ(rest[1023], '[');
  size_t y = text.find("yyy");
  EXPECT_EQ(text.substr(y - 8, 1023).back(), '\n');
  EXPECT_EQ(text[y - 8], '[');
}

TEST(Log, UnopenableLogNeverFailsLaterWrites) {
  ScratchDir dir;
  std::filesystem::create_directory("Varnel.log"); // a directory cannot be opened as the log
  logStartup();
  EXPECT_EQ(g_logFile, nullptr);
  logMessage("DMA3_16 [0x%X]->[0x%X] (0x%X)", 1, 2, 3);
  logWrite("Loaded ROM file, '%s'\n", "x.gba");
  logFlush();
  logShutdown();
  SUCCEED();
}

// A clock the test sets, so that the minute changes only when the test says so.
LogTime g_fakeTime{2026, 12, 0, 13, 9, 5};
LogTime fakeClock() {
  return g_fakeTime;
}

TEST(Log, RepeatedMessagesAreCountedNotWritten) {
  ScratchDir dir;
  g_logClock = fakeClock;
  logStartup();
  for (int i = 0; i < 5; ++i)
    logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x2);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x2);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  // A line written directly ends a run of repeats: the message after it is written again.
  logWrite("Loaded ROM file, '%s'\n", "a.gba");
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  // A new minute writes the count so far; the repeats go on being counted.
  g_fakeTime.minute = 6;
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  g_fakeTime.minute = 7;
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 0x1);
  logShutdown();
  g_logClock = logLocalTime;
  EXPECT_EQ(logBody(readText("Varnel.log")), "[09:05] Unhandled IO register write, [0x60] = 0x1\n"
                                             "[09:05] last message repeated 4 times\n"
                                             "[09:05] Unhandled IO register write, [0x60] = 0x2\n"
                                             "[09:05] last message repeated 1 time\n"
                                             "[09:05] Unhandled IO register write, [0x60] = 0x1\n"
                                             "Loaded ROM file, 'a.gba'\n"
                                             "[09:05] Unhandled IO register write, [0x60] = 0x1\n"
                                             "[09:05] last message repeated 2 times\n"
                                             "[09:06] last message repeated 1 time\n"
                                             "[09:07] last message repeated 2 times\n" +
                                                 std::string(RULE) + "Varnel shutdown\n");
}

// Two to four messages coming again in the same order, as a frame's DMA lines do, are
// counted as a cycle; a turn cut short is written as it came.
TEST(Log, RepeatingCyclesOfUpToFourMessagesAreCounted) {
  ScratchDir dir;
  g_fakeTime.minute = 5;
  g_logClock = fakeClock;
  logStartup();
  auto dma = [](int channel) { logMessage("DMA3_16 [0x%X]->[0x%X] (0x%X)", 0x08000000 + channel, 0x06000000, 0x40); };
  for (int frame = 0; frame < 100; ++frame) {
    dma(1);
    dma(2);
  }
  logMessage("other");
  for (int turn = 0; turn < 3; ++turn)
    for (int i = 1; i <= 4; ++i)
      dma(i);
  dma(1);
  dma(2); // a turn cut short by the next line
  logMessage("end");
  // Five different messages in a row are no cycle: each is written.
  for (int i = 1; i <= 5; ++i)
    dma(i);
  dma(1);
  logShutdown();
  g_logClock = logLocalTime;
  const std::string d1 = "[09:05] DMA3_16 [0x8000001]->[0x6000000] (0x40)\n";
  const std::string d2 = "[09:05] DMA3_16 [0x8000002]->[0x6000000] (0x40)\n";
  const std::string d3 = "[09:05] DMA3_16 [0x8000003]->[0x6000000] (0x40)\n";
  const std::string d4 = "[09:05] DMA3_16 [0x8000004]->[0x6000000] (0x40)\n";
  const std::string d5 = "[09:05] DMA3_16 [0x8000005]->[0x6000000] (0x40)\n";
  EXPECT_EQ(logBody(readText("Varnel.log")), d1 + d2 + "[09:05] last 2 messages repeated 99 times\n" +
                                                 "[09:05] other\n" + d1 + d2 + d3 + d4 +
                                                 "[09:05] last 4 messages repeated 2 times\n" + d1 + d2 +
                                                 "[09:05] end\n" + d1 + d2 + d3 + d4 + d5 + d1 + RULE +
                                                 "Varnel shutdown\n");
}

TEST(Log, OneRunWritesAtMostTheLimitThenSaysLoggingStopped) {
  ScratchDir dir;
  for (int run = 0; run < 2; ++run) {
    logStartup();
    EXPECT_TRUE(logWritable());
    // Distinct messages, as a cartridge storing ever new values to an unhandled register
    // causes them: each one is written until the run's limit.
    uint32_t written = 0;
    for (; written < 1000000 && logWritable(); ++written)
      logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, written);
    EXPECT_FALSE(logWritable());
    EXPECT_TRUE(logLimitReached());
    EXPECT_GT(written, 250000u);
    // Past the limit a kind of message the run has not met is still written, once; the
    // kinds met before, direct writes and repeats of the new kind are not.
    logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 1u << 31);
    logMessage("after the limit, %d", 1);
    logMessage("after the limit, %d", 2);
    logWrite("Invalid reg check / regcmptrace\n");
    logShutdown();
  }
  std::string text = readText("Varnel.log");
  EXPECT_LE(text.size(), 2 * (LOG_RUN_LIMIT + 200));
  EXPECT_GT(text.size(), 2 * (LOG_RUN_LIMIT - 200));
  std::string second = text.substr(text.size() / 2);
  std::string stop = "Logging stopped: this run reached the log limit of 16 MB\n";
  size_t at = second.find(stop);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(second.substr(at + stop.size() + 8), "after the limit, 1\n" + std::string(RULE) + "Varnel shutdown\n");
  EXPECT_EQ(second[at - 8], '[');
  EXPECT_EQ(second[at - 9], '\n');
  EXPECT_EQ(text.find("after the limit, 2"), std::string::npos);
  EXPECT_EQ(text.find("0x80000000"), std::string::npos);
  EXPECT_EQ(text.find("Invalid reg check"), std::string::npos);
  // Both runs started, stopped and ended.
  size_t starts = 0, stops = 0, ends = 0;
  for (size_t p = text.find("Varnel Startup at"); p != std::string::npos;
       p = text.find("Varnel Startup at", p + 1))
    ++starts;
  for (size_t p = text.find(stop); p != std::string::npos; p = text.find(stop, p + 1))
    ++stops;
  for (size_t p = text.find("Varnel shutdown"); p != std::string::npos;
       p = text.find("Varnel shutdown", p + 1))
    ++ends;
  EXPECT_EQ(starts, 2u);
  EXPECT_EQ(stops, 2u);
  EXPECT_EQ(ends, 2u);
}

TEST(Log, ALogThatIsNoRegularFileIsSkippedWithoutBlocking) {
  ScratchDir dir;
  alarm(60); // a hang is the fault under test
  ASSERT_EQ(mkfifo("Varnel.log", 0600), 0);
  logStartup();
  alarm(0);
  EXPECT_EQ(g_logFile, nullptr);
  EXPECT_FALSE(logWritable());
  EXPECT_EQ(logOpenError(), "not a regular file (a named pipe)");
  logMessage("x");
  logShutdown();
}

TEST(Log, AFailedWriteMakesTheLogUnwritable) {
  g_logFile = std::fopen("/dev/full", "a"); // every write fails: the disk is full
  ASSERT_NE(g_logFile, nullptr);
  logStartup();
  logMessage("Unhandled IO register write, [0x%X] = 0x%X", 0x60, 1);
  logFlush();
  EXPECT_FALSE(logWritable());
  EXPECT_FALSE(logLimitReached());
  logShutdown();
  EXPECT_EQ(g_logFile, nullptr);
}

using LogDeathTest = ::testing::Test;

TEST(LogDeathTest, GenAssertShowsBoxAndExitsMinusOne) {
  ScratchDir dir;
  EXPECT_EXIT(
      {
        logStartup();
        void* p = nullptr;
        genAssert(p);
      },
      ::testing::ExitedWithCode(255), "Error: genAssert failed:\nLine [0-9]+, file 'log_test'\n'p'");
  // The start banner reached the file, the shutdown banner did not.
  std::string text = readText("Varnel.log");
  EXPECT_NE(text.find("Varnel Startup at"), std::string::npos);
  EXPECT_EQ(text.find("Varnel shutdown"), std::string::npos);
}

TEST(LogDeathTest, WinAssertNamesTheLastError) {
  EXPECT_EXIT(
      {
        errno = ENOENT;
        WinAssert(0 == 1);
      },
      ::testing::ExitedWithCode(255),
      "WinAssert failed:\nLine [0-9]+, file 'log_test'\n'0 == 1'\n\nGetLastError: 2\nNo such file or "
      "directory");
}

TEST(Log, AssertRecordsTheCheckedValue) {
  genAssert(42);
  EXPECT_EQ(g_assertValue, 42);
  int x = 0;
  genAssert(&x);
  EXPECT_EQ(g_assertValue, 1);
}
