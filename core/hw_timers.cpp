// The four timers of the hardware profile. A timer is not stepped: it keeps its counter as
// of a time stamp on a prescaler tick, and every counter read or register write first
// brings the counters up to the current time (overflows reload the counter and feed a count-up timer after it).
// Overflows that request an interrupt are the scheduler's timer event, so the interpreter's
// budget ends on them.
#include "core/emu.h"
#include "core/hw_devices.h"
#include "core/hw_sound.h"
#include "core/hw_sched.h"
#include "core/hw_sys.h"
#include "core/memsystem.h"

namespace {
constexpr uint32_t TIMER_COUNT = 4;
constexpr uint32_t TIMER_BASE = 0x100;
constexpr uint16_t TIMER_CASCADE = 0x0004;
constexpr uint16_t TIMER_IRQ = 0x0040;
constexpr uint16_t TIMER_ENABLE = 0x0080;
constexpr uint16_t TIMER_CONTROL_BITS = 0x00C7;
// Prescalers 1, 64, 256 and 1024 as shifts of the cycle count.
constexpr uint32_t prescalerShifts[4] = {0, 6, 8, 10};
// Overflow times beyond this (about 19 hours) are never reached in practice.
constexpr uint64_t FAR_TICKS = 1ull << 40;

struct Timer {
  uint16_t reload;
  uint16_t control;
  uint32_t counter; // as of stamp
  uint64_t stamp;   // a prescaler tick: the time the counter was last brought up to
};
Timer timers[TIMER_COUNT];
// The time the counters are being brought up to: the overflows found on the way are
// reported to the sound FIFOs as of it.
uint64_t syncNow;

bool running(uint32_t n) {
  return timers[n].control & TIMER_ENABLE;
}
// Timer 0 has nothing to count up from: its cascade bit is ignored.
bool countsUp(uint32_t n) {
  return n > 0 && (timers[n].control & TIMER_CASCADE);
}

// Adds ticks to timer n; overflows reload it, request its interrupt and tick a count-up
// timer after it.
void addTicks(uint32_t n, uint64_t ticks) {
  Timer& t = timers[n];
  uint64_t total = t.counter + ticks;
  if (total < 0x10000) {
    t.counter = static_cast<uint32_t>(total);
    return;
  }
  uint64_t over = total - 0x10000;
  uint64_t period = 0x10000u - t.reload;
  uint64_t overflows = 1 + over / period;
  t.counter = static_cast<uint32_t>(t.reload + over % period);
  if (n < 2) hwSoundTimerOverflows(n, overflows, syncNow);
  if (t.control & TIMER_IRQ) ioSet16(IO_IF, ioGet16(IO_IF) | static_cast<uint16_t>(IRQ_TIMER0 << n));
  if (n + 1 < TIMER_COUNT && running(n + 1) && countsUp(n + 1)) addTicks(n + 1, overflows);
}

// Brings every counter up to now. Returns whether an overflow requested an interrupt.
bool syncTimers(uint64_t now) {
  syncNow = now;
  uint16_t before = ioGet16(IO_IF);
  for (uint32_t n = 0; n < TIMER_COUNT; ++n) {
    Timer& t = timers[n];
    if (!running(n) || countsUp(n) || now <= t.stamp) continue;
    uint32_t shift = prescalerShifts[t.control & 3];
    uint64_t ticks = (now - t.stamp) >> shift;
    t.stamp += ticks << shift;
    if (ticks) addTicks(n, ticks);
  }
  return ioGet16(IO_IF) != before;
}

// Prescaler ticks (or overflows of the timer before it) timer n needs for its k-th overflow.
uint64_t ticksToOverflow(uint32_t n, uint64_t k) {
  const Timer& t = timers[n];
  return (0x10000u - t.counter) + (k - 1) * (0x10000u - t.reload);
}

// The time of timer n's k-th overflow from now, or HW_NEVER.
uint64_t overflowTime(uint32_t n, uint64_t k) {
  if (!running(n) || k > FAR_TICKS) return HW_NEVER;
  uint64_t ticks = ticksToOverflow(n, k);
  if (countsUp(n)) return overflowTime(n - 1, ticks);
  const Timer& t = timers[n];
  return t.stamp + (ticks << prescalerShifts[t.control & 3]);
}

// The next overflow that requests an interrupt becomes the timer event (or `earliest`,
// when an overflow already requested one that the processor has not looked at yet).
int32_t scheduleOverflow(uint64_t earliest = HW_NEVER) {
  uint64_t next = earliest;
  for (uint32_t n = 0; n < TIMER_COUNT; ++n)
    if (timers[n].control & TIMER_IRQ) {
      uint64_t when = overflowTime(n, 1);
      if (when < next) next = when;
    }
  return hwSchedAt(HW_EVENT_TIMER, next);
}
} // namespace

void hwTimersReset() {
  for (uint32_t n = 0; n < TIMER_COUNT; ++n) {
    timers[n] = {};
    ioSet16(TIMER_BASE + 4 * n, 0);
    ioSet16(TIMER_BASE + 4 * n + 2, 0);
  }
  hwSchedAt(HW_EVENT_TIMER, HW_NEVER);
}

void hwTimersEvent(uint64_t when) {
  syncTimers(when);
  irqCheck();
  scheduleOverflow();
}

uint16_t hwTimerRead(uint32_t offset) {
  uint32_t n = ((offset - TIMER_BASE) >> 2) & 3;
  if (offset & 2) return ioGet16(offset); // the control register as stored
  syncTimers(hwNow());
  return static_cast<uint16_t>(timers[n].counter);
}

int32_t hwTimerWrite(uint32_t offset, uint16_t value) {
  uint32_t n = ((offset - TIMER_BASE) >> 2) & 3;
  uint64_t now = hwNow();
  // An overflow that a store inside the pass brings in (the pass ran past the timer event
  // by part of an instruction) still gets its event, at once.
  uint64_t pending = syncTimers(now) ? now : HW_NEVER;
  Timer& t = timers[n];
  if (!(offset & 2)) {
    // The reload value; the counter takes it at the next overflow or enable. The I/O
    // buffer keeps what was written, so that a byte store keeps the other byte.
    t.reload = value;
    ioSet16(offset, value);
    return 1 + scheduleOverflow(pending);
  }
  uint16_t control = value & TIMER_CONTROL_BITS;
  bool starts = !(t.control & TIMER_ENABLE) && (control & TIMER_ENABLE);
  bool clockChanges = (t.control ^ control) & (3 | TIMER_CASCADE);
  if (starts) t.counter = t.reload;
  // A started timer, or one whose prescaler or count-up mode changed, counts its ticks
  // from now on.
  if (starts || clockChanges) t.stamp = now;
  t.control = control;
  ioSet16(offset, control);
  return 1 + scheduleOverflow(pending);
}

void hwTimersSync(uint64_t now) {
  // An interrupt requested on the way still gets its timer event, at once.
  if (syncTimers(now)) scheduleOverflow(now);
}

uint64_t hwTimerNextOverflow(uint32_t n) {
  return overflowTime(n & 3, 1);
}
