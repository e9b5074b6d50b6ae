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
