// The desktop program's sound output, apart from the audio device: the emulator's 32768 Hz
// frames resampled to the device's rate, a ring buffer in front of the device, the rate
// control that keeps the audio queued between a low and a high mark, and the counts
// (underruns, latency) for measuring. No Qt here: the device side only asks what to write
// and tells how much the device still holds.
//
// The level is the audio queued ahead of the listener: what the device still holds plus
// what waits in the ring. During paced play the pacer stretches or shortens the frame by
// at most AUDIO_MAX_ADJUST_PPM, so that the emulator makes sound exactly as fast as the
// device plays it (their clocks never agree exactly): a level above the target slows the
// emulator down, one below speeds it up. Play that is not paced (fast-forward, frame
// limit off, a stopped machine) queues nothing: its sound is dropped.
#pragma once
#include "core/hw_sound.h"

#include <cstdint>
#include <vector>

constexpr int64_t AUDIO_LOW_MARK_US = 25000;    // rate control at full speed-up below this
constexpr int64_t AUDIO_TARGET_US = 40000;      // the level the rate control aims at
constexpr int64_t AUDIO_HIGH_MARK_US = 55000;   // rate control at full slow-down above this
constexpr int64_t AUDIO_MAX_LEVEL_US = 80000;   // queued beyond this is dropped
constexpr int32_t AUDIO_MAX_ADJUST_PPM = 5000;  // +-0.5% of the frame time
// Event handling that takes longer than this held the loop (a dialog, a menu): the device
// running dry meanwhile is no underrun, and play starts afresh.
constexpr int64_t AUDIO_HELD_US = 100000;
// How quickly the measured level is smoothed for the rate control.
constexpr int64_t AUDIO_SMOOTH_US = 200000;

struct AudioStats {
  uint64_t underruns = 0;     // the device ran dry during paced play
  uint64_t framesQueued = 0;  // output frames made from the emulator's sound
  uint64_t framesDropped = 0; // output frames dropped (not paced, or past the maximum level)
  uint64_t framesPadded = 0;  // frames of silence put in front when play starts
  uint64_t starts = 0;        // times paced play started (after a pause, Tab, an underrun)
  uint64_t holds = 0;         // times play was under way when the loop was held
  // The level at each paced feed, in microseconds.
  double levelSum = 0;
  uint64_t levels = 0;
  int64_t levelMaxUs = 0;
  int64_t levelMinUs = -1; // -1 before the first
  int32_t adjustMinPpm = 0, adjustMaxPpm = 0;
};

struct AudioStream {
  uint32_t rate = 0; // the device's frames per second; 0: no output
  HwSoundResampler resampler{HW_SOUND_RATE};
  std::vector<int16_t> ring; // interleaved left, right
  uint32_t ringHead = 0;     // first queued frame
  uint32_t ringCount = 0;    // frames queued
  bool playing = false;      // paced play is going on
  int64_t lastFeedUs = 0;
  double smoothedUs = 0;
  int32_t adjustPpm = 0; // the pacer's frame-time adjustment
  std::vector<int16_t> converted;
  AudioStats stats;
};

// Empties the stream for output at `rate` frames per second (0: none); keeps the stats.
void audioStreamReset(AudioStream& stream, uint32_t rate);
// One turn of the loop: the emulator's new frames (interleaved, at HW_SOUND_RATE), whether
// play is paced, the time now and the frames the device still holds. Queues the frames
// or drops them and updates the rate control.
void audioStreamFeed(AudioStream& stream, const std::vector<int16_t>& frames, bool paced, int64_t nowUs,
                     uint32_t deviceFrames);
// The loop was held (a dialog or a menu open, the machine stopped): the next paced feed
// starts play afresh instead of counting the device's running dry as an underrun.
void audioStreamPause(AudioStream& stream);
// Moves up to maxFrames queued frames into out (interleaved); returns how many.
uint32_t audioStreamTake(AudioStream& stream, int16_t* out, uint32_t maxFrames);
// Frames in a span of microseconds at the stream's rate, and back.
uint32_t audioStreamFrames(const AudioStream& stream, int64_t us);
int64_t audioStreamUs(const AudioStream& stream, uint64_t frames);
