#include "app/desktop/pacer.h"

#include <chrono>
#include <thread>

namespace {
int64_t systemNowUs(void*) {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void systemSleepUs(void*, int64_t us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void anchor(Pacer& pacer, int64_t now, uint32_t frameCount) {
  pacer.anchored = true;
  pacer.anchorUs = now;
  pacer.anchorFrame = frameCount;
}
} // namespace

PacerClock pacerSystemClock() {
  return PacerClock{systemNowUs, systemSleepUs, nullptr};
}

int64_t pacerDueUs(const Pacer& pacer, uint32_t frameCount) {
  const int64_t frames = static_cast<int64_t>(static_cast<uint32_t>(frameCount - pacer.anchorFrame));
  const int64_t span = frames * PACER_FRAME_US_NUM / PACER_FRAME_US_DEN;
  return pacer.anchorUs + span + span * pacer.adjustPpm / 1000000;
}

void pacerSetRateAdjust(Pacer& pacer, int32_t ppm) {
  if (ppm == pacer.adjustPpm) return;
  if (pacer.anchored) anchor(pacer, pacerDueUs(pacer, pacer.lastFrame), pacer.lastFrame);
  pacer.adjustPpm = ppm;
}

int64_t pacerAfterSlice(Pacer& pacer, const PacerClock& clock, uint32_t frameCount, bool limited) {
  const bool newFrame = frameCount != pacer.lastFrame;
  pacer.lastFrame = frameCount;
  if (!limited) {
    pacer.anchored = false;
    return 0;
  }
  if (!newFrame) return 0;
  const int64_t now = clock.nowUs(clock.context);
  if (!pacer.anchored) {
    anchor(pacer, now, frameCount);
    return 0;
  }
  const int64_t due = pacerDueUs(pacer, frameCount);
  if (now - due > PACER_RESYNC_US) {
    anchor(pacer, now, frameCount);
    pacer.stats.lastWakeUs = 0;
    return 0;
  }
  int64_t wait = due - now;
  if (wait > 0) {
    // A schedule far in the future means the clock jumped; do not sleep for it.
    if (wait > PACER_RESYNC_US) {
      anchor(pacer, now, frameCount);
      return 0;
    }
    clock.sleepUs(clock.context, wait);
  } else {
    wait = 0;
  }
  const int64_t woke = clock.nowUs(clock.context);
  PacerStats& s = pacer.stats;
  if (woke - due > s.maxLateUs) s.maxLateUs = woke - due;
  if (s.lastWakeUs) {
    const double interval = static_cast<double>(woke - s.lastWakeUs);
    s.intervalSum += interval;
    s.intervalSquares += interval * interval;
    ++s.intervals;
  }
  s.lastWakeUs = woke;
  ++s.frames;
  return wait;
}
