#include "core/hw_sched.h"

#include "core/emu.h"
#include "core/hw_devices.h"
#include "core/hw_io.h"
#include "core/hw_sound.h"
#include "core/hw_sys.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include "video/hw_render.h"
#include "video/render.h"

uint64_t g_hwClock = 0;
uint32_t g_hwStall = 0;
HwHaltState g_hwHaltState = HW_RUNNING;

namespace {
uint64_t eventTimes[HW_EVENT_COUNT];
// Whether the next line event starts the H-Blank (else it ends the line).
bool inDrawing = true;

void lineEvent(uint64_t when);
void (*const eventHandlers[HW_EVENT_COUNT])(uint64_t) = {&lineEvent, &hwTimersEvent, &hwDmaEvent};

void setDispstat(uint16_t set, uint16_t clear) {
  ioSet16(IO_DISPSTAT, static_cast<uint16_t>((ioGet16(IO_DISPSTAT) & ~clear) | set));
}

void startHBlank(uint64_t when) {
  uint16_t status = ioGet16(IO_DISPSTAT);
  uint32_t line = ioGet16(IO_VCOUNT);
  setDispstat(DISPSTAT_HBLANK, 0);
  // The line is drawn once its visible part is over, so that every register write made
  // while it was on its way to the screen shows in it.
  if (line < HW_VISIBLE_LINES && g_hwHaltState != HW_STOPPED) {
    if (g_videoEnabled)
      hwRenderLine(static_cast<int>(line));
    else
      blankLine(static_cast<int>(line));
  }
  if (status & DISPSTAT_HBLANK_IRQ) irqRequest(IRQ_HBLANK);
  if (line < HW_VISIBLE_LINES) hwDmaHBlank();
  eventTimes[HW_EVENT_LINE] = when + (HW_LINE_CYCLES - HW_HBLANK_START);
}

void startLine(uint64_t when) {
  uint16_t status = ioGet16(IO_DISPSTAT);
  uint32_t line = (ioGet16(IO_VCOUNT) + 1u) % HW_LINES;
  ioSet16(IO_VCOUNT, static_cast<uint16_t>(line));
  bool match = (status >> 8) == line;
  uint16_t set = match ? DISPSTAT_VCOUNTER : 0;
  uint16_t clear = static_cast<uint16_t>(DISPSTAT_HBLANK | (match ? 0 : DISPSTAT_VCOUNTER));
  // The V-Blank flag is set in lines 160-226: the last line of the frame already has it clear.
  if (line == HW_VISIBLE_LINES) set |= DISPSTAT_VBLANK;
  if (line == HW_LINES - 1) clear |= DISPSTAT_VBLANK;
  setDispstat(set, clear);
  if (match && (status & DISPSTAT_VCOUNTER_IRQ)) irqRequest(IRQ_VCOUNT);
  if (line == HW_VISIBLE_LINES) {
    if (status & DISPSTAT_VBLANK_IRQ) irqRequest(IRQ_VBLANK);
    hwDmaVBlank();
    schedFrameWork();
    hwKeypadIrqCheck(); // the key pad was just sampled
  }
  eventTimes[HW_EVENT_LINE] = when + HW_HBLANK_START;
}

void lineEvent(uint64_t when) {
  hwSoundLine(when);
  if (inDrawing)
    startHBlank(when);
  else
    startLine(when);
  inDrawing = !inDrawing;
}

HwEvent nextEvent() {
  uint32_t best = 0;
  for (uint32_t e = 1; e < HW_EVENT_COUNT; ++e)
    if (eventTimes[e] < eventTimes[best]) best = e;
  return static_cast<HwEvent>(best);
}

// The cycles that an event's devices took on the bus (DMA) stall the processor.
void takeStall() {
  g_hwStall += static_cast<uint32_t>(g_cycles & EMU_CYCLE_MASK);
  g_cycles = 0;
}

void wakeIfDue() {
  uint16_t pending = ioGet16(IO_IE) & ioGet16(IO_IF);
  if (g_hwHaltState == HW_STOPPED) pending &= IRQ_KEYPAD;
  if (pending) g_hwHaltState = HW_RUNNING;
}
} // namespace

uint64_t hwNow() {
  return g_hwClock + g_hwStall + static_cast<uint32_t>(g_cycles & EMU_CYCLE_MASK);
}

int32_t hwSchedAt(HwEvent event, uint64_t when) {
  eventTimes[event] = when;
  return when < g_hwClock + static_cast<uint64_t>(g_cycleBudget > 0 ? g_cycleBudget : 0) ? EMU_LEAVE_FLAG : 0;
}

void hwSchedAdvance(int32_t cycles) {
  g_hwClock += static_cast<uint32_t>(cycles);
  g_totalCycles += static_cast<uint32_t>(cycles);
  g_cycles = 0;
  for (;;) {
    HwEvent event = nextEvent();
    uint64_t when = eventTimes[event];
    if (when > g_hwClock) break;
    eventHandlers[event](when);
    takeStall();
  }
  if (g_hwHaltState != HW_RUNNING) wakeIfDue();
  // Events lie at most a line apart, so the budget fits easily.
  g_cycleBudget = static_cast<int32_t>(eventTimes[nextEvent()] - g_hwClock);
}

int32_t hwSchedRunQuiet() {
  if (nextEvent() != HW_EVENT_LINE || g_hwStall || g_hwHaltState != HW_RUNNING) return 0;
  uint64_t when = eventTimes[HW_EVENT_LINE];
  if (when > hwNow()) return 0;
  uint16_t status = ioGet16(IO_DISPSTAT);
  if (inDrawing) {
    if (status & DISPSTAT_HBLANK_IRQ) return 0;
  } else {
    uint32_t line = (ioGet16(IO_VCOUNT) + 1u) % HW_LINES;
    if (line == HW_VISIBLE_LINES || ((status & DISPSTAT_VCOUNTER_IRQ) && (status >> 8) == line)) return 0;
  }
  if (hwDmaAnyEnabled()) return 0;
  lineEvent(when);
  g_cycleBudget = static_cast<int32_t>(eventTimes[nextEvent()] - g_hwClock);
  return g_cycleBudget;
}

void hwSchedReset() {
  g_hwClock = 0;
  g_cycles = 0;
  inDrawing = true;
  ioSet16(IO_VCOUNT, 0);
  bool match = (ioGet16(IO_DISPSTAT) >> 8) == 0;
  setDispstat(match ? DISPSTAT_VCOUNTER : 0, DISPSTAT_VBLANK | DISPSTAT_HBLANK | (match ? 0 : DISPSTAT_VCOUNTER));
  for (uint64_t& t : eventTimes)
    t = HW_NEVER;
  eventTimes[HW_EVENT_LINE] = HW_HBLANK_START;
  g_cycleBudget = HW_HBLANK_START;
  g_hwHaltState = HW_RUNNING;
  g_hwStall = 0;
}

int32_t hwWaitPass() {
  int32_t toEvent = g_cycleBudget > 0 ? g_cycleBudget : 0;
  if (g_hwStall) {
    uint32_t used = g_hwStall < static_cast<uint32_t>(toEvent) ? g_hwStall : static_cast<uint32_t>(toEvent);
    g_hwStall -= used;
    g_cycles = static_cast<int32_t>(used);
  } else {
    // A halt ends at an event at the earliest, so the pass skips straight to it.
    g_cycles = toEvent;
  }
  return g_cycles;
}

int32_t hwHaltWrite(uint8_t value) {
  memRanges[4][0x301] = value;
  // A halt with an enabled interrupt already pending ends at once.
  if (!(value & 0x80) && (ioGet16(IO_IE) & ioGet16(IO_IF))) return 1;
  g_hwHaltState = (value & 0x80) ? HW_STOPPED : HW_HALTED;
  return 1 + EMU_LEAVE_FLAG;
}
