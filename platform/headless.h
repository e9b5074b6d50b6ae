// The headless platform layer records what the emulator asked of the host, so that the
// runner and the tests can see it, and lets them hold keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatMessage {
  std::string caption;
  std::string text;
};

struct PlatHeadlessState {
  std::string title;                 // last window title set
  std::vector<PlatMessage> messages; // every message box shown, oldest first
  unsigned repaintRequests[4] = {};  // repaint requests per debugger window
  bool keys[256] = {};               // held keys by virtual-key code
  bool quietMessages = false;        // when set, message boxes are not echoed to stderr
  bool noSleep = false;              // when set, the emulator's idle waits return at once
  bool manualClock = false;          // when set, platTickCount returns ticks
  uint32_t ticks = 0;
};

extern PlatHeadlessState g_platHeadless;

// Holds or releases a key by virtual-key code (codes of 256 and above are ignored).
void platHeadlessSetKey(uint32_t virtualKey, bool down);
// Forgets everything recorded and releases all keys (the two switches stay).
void platHeadlessClear();
