// Paces emulation to the handheld's 59.73 frames per second of wall-clock time: after a
// slice in which a frame began, sleeps until that frame is due. Never busy-waits. The clock
// and the sleep are passed in, so that the decisions can be checked without real time.
#pragma once
#include <cstdint>

// Microseconds per frame times 5973: a frame lasts 100000000 / 5973 us (16742.0 us).
constexpr int64_t PACER_FRAME_US_NUM = 100000000;
constexpr int64_t PACER_FRAME_US_DEN = 5973;
// A frame more than this late (a pause, a slow host) starts the schedule again from now
// instead of racing to catch up.
constexpr int64_t PACER_RESYNC_US = 100000;

struct PacerClock {
  int64_t (*nowUs)(void* context);            // monotonic microseconds
  void (*sleepUs)(void* context, int64_t us); // sleeps about that long
  void* context;
};

// The real clock: steady_clock and a thread sleep.
PacerClock pacerSystemClock();

struct PacerStats {
  uint64_t frames = 0;    // paced frames that woke up on schedule
  int64_t lastWakeUs = 0; // when the last paced frame ended its wait
  double intervalSum = 0; // sum of the times between paced frames, us
  double intervalSquares = 0;
  uint64_t intervals = 0;
  int64_t maxLateUs = 0; // largest wake-up after the due time
};

struct Pacer {
  bool anchored = false;
  int64_t anchorUs = 0; // when frame anchorFrame was due
  uint32_t anchorFrame = 0;
  uint32_t lastFrame = 0; // frame count seen by the last call
  int32_t adjustPpm = 0;  // frame time stretched by this many millionths (the sound's rate control)
  PacerStats stats;
};

// Called after every slice with the count of frames begun so far. When limited is set and
// a frame began since the last call, sleeps until that frame is due. An unlimited call
// forgets the schedule, so pacing starts afresh when it is turned on again. Returns the
// microseconds it asked to sleep.
int64_t pacerAfterSlice(Pacer& pacer, const PacerClock& clock, uint32_t frameCount, bool limited);
// Due time of frame number frameCount by the current schedule.
int64_t pacerDueUs(const Pacer& pacer, uint32_t frameCount);
// Stretches (positive) or shortens the frame time by ppm millionths from the last frame on,
// so that emulation keeps pace with the audio device's clock. The schedule goes on from the
// last frame's due time without a jump.
void pacerSetRateAdjust(Pacer& pacer, int32_t ppm);
