#include "core/sched.h"
#include "core/keypad.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "platform/platform.h"
#include "video/render.h"

#include <cstdio>

int32_t g_lineCountdown = SCHED_VISIBLE_CYCLES;
int32_t g_cycleBudget = SCHED_VISIBLE_CYCLES;
uint32_t g_videoEnabled = 1;
uint32_t g_frameCount = 0;
uint32_t g_fpsTicks[SCHED_FPS_RING];
double g_fpsRate = 0;
uint64_t g_totalCycles = 0;

namespace {
// Not a hardware bit: only a raw byte store can set it (halfword stores clear it), and
// then the display shows white lines.
constexpr uint16_t DISPSTAT_BLANK = 0x0080;

// The frame and the time a measurement began: until 256 frames have passed since, the
// rate covers the frames since then (the ring's older stamps are not of this measurement).
bool g_fpsStarted = false;
uint32_t g_fpsStartFrame = 0;
uint32_t g_fpsStartTick = 0;

// Every 64 frames: a millisecond stamp, and the rate over the last 256 frames in the title.
void updateFrameRate() {
  ++g_frameCount;
  if (!g_fpsStarted) [[unlikely]] {
    g_fpsStarted = true;
    g_fpsStartFrame = g_frameCount;
    g_fpsStartTick = platTickCount();
  }
  if (g_frameCount % SCHED_FPS_INTERVAL) return;
  uint32_t t = platTickCount();
  uint32_t k = g_frameCount / SCHED_FPS_INTERVAL;
  g_fpsTicks[k % SCHED_FPS_RING] = t;
  // The ring size divides 2^32, so the unsigned k - 4 picks the right slot also after k
  // wraps.
  uint32_t frames = g_frameCount - g_fpsStartFrame;
  uint32_t elapsed;
  if (frames >= SCHED_FPS_FRAMES) {
    frames = SCHED_FPS_FRAMES;
    elapsed = t - g_fpsTicks[(k - 4) % SCHED_FPS_RING];
  } else if (frames == 0) {
    return;
  } else {
    elapsed = t - g_fpsStartTick;
  }
  char title[64];
  g_fpsRate = schedFormatFpsTitle(title, sizeof title, elapsed, frames);
  platSetTitle(title);
}

// The start of line 160: the frame is complete.
void startVBlank(uint16_t status) {
  if (status & DISPSTAT_VBLANK_IRQ) irqRequest(IRQ_VBLANK);
  ioSet16(IO_DISPSTAT, ioGet16(IO_DISPSTAT) | DISPSTAT_VBLANK);
  schedFrameWork();
}
} // namespace

void schedFrameWork() {
  if (g_videoEnabled) emuRefreshViews();
  ioSet16(IO_KEYINPUT, readKeypad());
  updateFrameRate();
}

double schedFormatFpsTitle(char* out, size_t size, uint32_t elapsedMs, uint32_t frames) {
  // The tick counts whole milliseconds: 256 frames inside one tick read as 0 ms and are
  // shown as 1 ms, the highest rate this clock can tell (256000.0 fps).
  if (elapsedMs == 0) elapsedMs = 1;
  const double fps = frames * 1000.0 / elapsedMs;
  std::snprintf(out, size, "Varnel - %.1f fps", fps);
  return fps;
}

void schedRestartFrameRate() {
  g_fpsStarted = false;
  g_fpsRate = 0;
}

void schedAdvance(int32_t cycles) {
  g_totalCycles += static_cast<uint32_t>(cycles);
  g_lineCountdown -= cycles;
  // One event per pass at most: a larger overshoot is worked off by the following passes,
  // whose budget of 0 or less runs no instruction.
  if (g_lineCountdown <= 0) lineEvent();
  schedSyncBudget();
}

int32_t schedRunWaiting(int32_t limit, int32_t (*pass)(int32_t budget), bool (*waiting)()) {
  int32_t total = 0;
  while (total < limit && waiting()) {
    int32_t used = pass(g_cycleBudget);
    total += used;
    schedAdvance(used);
  }
  return total;
}

void schedSyncBudget() {
  g_cycleBudget = g_lineCountdown;
}

void lineEvent() {
  g_lineCountdown += SCHED_VISIBLE_CYCLES;
  // Every test below looks at the status as it was before this event changed it.
  uint16_t status = ioGet16(IO_DISPSTAT);

  if (!(status & DISPSTAT_HBLANK)) {
    // The visible part of the line ends: H-Blank starts, and lasts 960 + 272 cycles. The
    // H-Blank flag is also what tells the next event which phase it ends.
    g_lineCountdown += SCHED_HBLANK_CYCLES - SCHED_VISIBLE_CYCLES;
    ioSet16(IO_DISPSTAT, status ^ DISPSTAT_HBLANK);
    if (status & DISPSTAT_HBLANK_IRQ) irqRequest(IRQ_HBLANK);
    return;
  }

  // A new line starts. VCOUNT is taken modulo 228 whatever a raw byte store left in it.
  uint32_t line = (ioGet16(IO_VCOUNT) + 1u) % SCHED_LINES;
  ioSet16(IO_VCOUNT, static_cast<uint16_t>(line));
  uint16_t dispstat = static_cast<uint16_t>(status ^ DISPSTAT_HBLANK);
  if (line == 0) dispstat &= static_cast<uint16_t>(~DISPSTAT_VBLANK);
  bool match = (status >> 8) == line;
  if (match)
    dispstat |= DISPSTAT_VCOUNTER;
  else
    dispstat &= static_cast<uint16_t>(~DISPSTAT_VCOUNTER);
  ioSet16(IO_DISPSTAT, dispstat);
  if (match && (status & DISPSTAT_VCOUNTER_IRQ)) irqRequest(IRQ_VCOUNT);

  if (line < SCHED_VISIBLE_LINES) {
    if (g_videoEnabled && !(status & DISPSTAT_BLANK))
      renderLine(static_cast<int>(line));
    else
      blankLine(static_cast<int>(line));
  } else if (line == SCHED_VISIBLE_LINES) {
    startVBlank(status);
  }
}
