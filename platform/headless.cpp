/*
 * Implements the host services without a window. Each call records its effect in the one global
 * g_platHeadless instead of reaching the host, and the runner and tests read or preset that state.
 * A manual clock and a no-sleep switch make timing repeatable. platHeadlessClear resets everything
 * between runs except the message echo and no-sleep switches.
 */
#include "platform/headless.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <thread>

PlatHeadlessState g_platHeadless;

uint32_t platTickCount() {
  // With manualClock set, time moves only when a test changes ticks.
  if (g_platHeadless.manualClock) return g_platHeadless.ticks;
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void platSleep1ms() {
  if (g_platHeadless.noSleep) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void platSetTitle(const char* title) {
  g_platHeadless.title = title ? title : "";
}

void platMessageBox(const char* caption, const char* text) {
  // A null caption or text is stored as an empty string, so the message is still recorded.
  PlatMessage m{caption ? caption : "", text ? text : ""};
  if (!g_platHeadless.quietMessages) {
    std::fprintf(stderr, "%s: %s\n", m.caption.c_str(), m.text.c_str());
    std::fflush(stderr);
  }
  g_platHeadless.messages.push_back(std::move(m));
}

bool platKeyDown(uint32_t virtualKey) {
  return virtualKey < 256 && g_platHeadless.keys[virtualKey];
}

void platRequestRepaint(PlatWindow window) {
  // Each window keeps its own counter; an out-of-range window is ignored.
  if (window >= 0 && window < 4) g_platHeadless.repaintRequests[window]++;
}

void platHeadlessSetKey(uint32_t virtualKey, bool down) {
  if (virtualKey < 256) g_platHeadless.keys[virtualKey] = down;
}

void platHeadlessClear() {
  // These two are saved and restored around the default-constructed assignment. manualClock and
  // ticks are reset with everything else.
  bool quiet = g_platHeadless.quietMessages, noSleep = g_platHeadless.noSleep;
  g_platHeadless = PlatHeadlessState{};
  g_platHeadless.quietMessages = quiet;
  g_platHeadless.noSleep = noSleep;
}
