// The logic of the desktop's Debug Output window.
#include <gtest/gtest.h>

#include "core/debugport.h"
#include "debugger/debug_output.h"

#include <string>

namespace {
// The Debug Output window's lines: as the runner names the levels, the oldest dropped past
// the bound, the total counting them all until a clear.
TEST(DebugOutput, KeepsTheLastLinesAndCountsAll) {
  debugOutputClear();
  debugOutputAdd(DEBUG_LEVEL_WARN, "first");
  EXPECT_EQ(debugOutputLine(0), "WARN: first");
  for (size_t i = 0; i < DEBUG_OUTPUT_MAX_LINES; ++i)
    debugOutputAdd(DEBUG_LEVEL_INFO, std::to_string(i).c_str());
  EXPECT_EQ(debugOutputLineCount(), DEBUG_OUTPUT_MAX_LINES);
  EXPECT_EQ(debugOutputTotal(), DEBUG_OUTPUT_MAX_LINES + 1);
  EXPECT_EQ(debugOutputLine(0), "INFO: 0");
  debugOutputClear();
  EXPECT_EQ(debugOutputLineCount(), 0u);
  EXPECT_EQ(debugOutputTotal(), 0u);
}
} // namespace
