// The debug output's lines, in a bounded queue.
#include "debugger/debug_output.h"
#include "core/debugport.h"

#include <deque>

namespace {
std::deque<std::string> g_lines;
uint64_t g_total = 0;
} // namespace

void debugOutputAdd(int level, const char* text) {
  if (g_lines.size() == DEBUG_OUTPUT_MAX_LINES) g_lines.pop_front();
  g_lines.push_back(std::string(debugLevelName(level)) + ": " + text);
  ++g_total;
}

void debugOutputClear() {
  g_lines.clear();
  g_total = 0;
}

size_t debugOutputLineCount() {
  return g_lines.size();
}

const std::string& debugOutputLine(size_t index) {
  return g_lines[index];
}

uint64_t debugOutputTotal() {
  return g_total;
}
