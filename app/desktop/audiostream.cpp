#include "app/desktop/audiostream.h"

#include <algorithm>

namespace {
uint32_t ringCapacity(const AudioStream& s) {
  return static_cast<uint32_t>(s.ring.size() / 2);
}

void dropOldest(AudioStream& s, uint32_t frames) {
  frames = std::min(frames, s.ringCount);
  s.ringHead = (s.ringHead + frames) % std::max(ringCapacity(s), 1u);
  s.ringCount -= frames;
  s.stats.framesDropped += frames;
}

// Appends frames (interleaved); a full ring loses its oldest frames first.
void push(AudioStream& s, const int16_t* frames, uint32_t count, bool silence) {
  const uint32_t capacity = ringCapacity(s);
  if (!capacity) return;
  if (count > capacity) {
    s.stats.framesDropped += count - capacity;
    if (!silence) frames += 2 * (count - capacity);
    count = capacity;
  }
  if (s.ringCount + count > capacity) dropOldest(s, s.ringCount + count - capacity);
  uint32_t at = (s.ringHead + s.ringCount) % capacity;
  for (uint32_t i = 0; i < count; ++i) {
    s.ring[2 * at] = silence ? 0 : frames[2 * i];
    s.ring[2 * at + 1] = silence ? 0 : frames[2 * i + 1];
    at = at + 1 == capacity ? 0 : at + 1;
  }
  s.ringCount += count;
}

void recordLevel(AudioStats& st, int64_t us) {
  st.levelSum += static_cast<double>(us);
  ++st.levels;
  st.levelMaxUs = std::max(st.levelMaxUs, us);
  if (st.levelMinUs < 0 || us < st.levelMinUs) st.levelMinUs = us;
}

// Proportional control on the smoothed level: the target gives no adjustment, the marks
// the full one.
int32_t adjustFor(double smoothedUs) {
  const double error = (smoothedUs - static_cast<double>(AUDIO_TARGET_US)) /
                       static_cast<double>(AUDIO_HIGH_MARK_US - AUDIO_TARGET_US);
  const double ppm = std::clamp(error, -1.0, 1.0) * AUDIO_MAX_ADJUST_PPM;
  return static_cast<int32_t>(ppm);
}
} // namespace

uint32_t audioStreamFrames(const AudioStream& stream, int64_t us) {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(us, 0)) * stream.rate / 1000000);
}

int64_t audioStreamUs(const AudioStream& stream, uint64_t frames) {
  return stream.rate ? static_cast<int64_t>(frames * 1000000 / stream.rate) : 0;
}

void audioStreamReset(AudioStream& stream, uint32_t rate) {
  stream.rate = rate;
  stream.resampler = HwSoundResampler(rate ? rate : HW_SOUND_RATE);
  // Room for twice the largest level: a long slice never overruns it before trimming.
  stream.ring.assign(2 * static_cast<size_t>(2 * audioStreamFrames(stream, AUDIO_MAX_LEVEL_US)), 0);
  stream.ringHead = stream.ringCount = 0;
  stream.playing = false;
  stream.lastFeedUs = 0;
  stream.smoothedUs = AUDIO_TARGET_US;
  stream.adjustPpm = 0;
}

void audioStreamFeed(AudioStream& s, const std::vector<int16_t>& frames, bool paced, int64_t nowUs,
                     uint32_t deviceFrames) {
  if (!s.rate) return;
  AudioStats& st = s.stats;
  const int64_t sinceLast = nowUs - s.lastFeedUs;
  s.lastFeedUs = nowUs;
  if (!paced) {
    // Fast-forward and unpaced play: nothing is queued, and what waits is dropped, so that
    // paced play starts again without a backlog.
    st.framesDropped += frames.size() / 2 * s.rate / HW_SOUND_RATE;
    dropOldest(s, s.ringCount);
    s.playing = false;
    s.adjustPpm = 0;
    return;
  }
  if (s.playing && deviceFrames == 0) {
    ++st.underruns;
    s.playing = false;
  }
  s.converted.clear();
  s.resampler.convert(frames, &s.converted);
  const uint32_t made = static_cast<uint32_t>(s.converted.size() / 2);
  if (!s.playing) {
    // Silence in front brings the level to the target, so that the next frame's sound
    // arrives before the device runs dry; a burst of frames that reaches it needs none.
    s.playing = true;
    ++st.starts;
    const uint32_t target = audioStreamFrames(s, AUDIO_TARGET_US);
    const uint32_t have = deviceFrames + s.ringCount + made;
    if (have < target) {
      push(s, nullptr, target - have, true);
      st.framesPadded += target - have;
    }
    s.smoothedUs = AUDIO_TARGET_US;
  }
  st.framesQueued += made;
  push(s, s.converted.data(), made, false);
  // Past the maximum level, the oldest sound goes: latency never grows.
  const uint32_t maxFrames = audioStreamFrames(s, AUDIO_MAX_LEVEL_US);
  if (deviceFrames + s.ringCount > maxFrames) {
    const uint32_t keep = audioStreamFrames(s, AUDIO_TARGET_US);
    dropOldest(s, deviceFrames + s.ringCount - std::max(keep, deviceFrames));
  }
  const int64_t level = audioStreamUs(s, deviceFrames + s.ringCount);
  recordLevel(st, level);
  const double weight = std::clamp(static_cast<double>(sinceLast) / AUDIO_SMOOTH_US, 0.0, 1.0);
  s.smoothedUs += weight * (static_cast<double>(level) - s.smoothedUs);
  s.adjustPpm = adjustFor(s.smoothedUs);
  st.adjustMinPpm = std::min(st.adjustMinPpm, s.adjustPpm);
  st.adjustMaxPpm = std::max(st.adjustMaxPpm, s.adjustPpm);
}

void audioStreamPause(AudioStream& stream) {
  if (stream.playing) ++stream.stats.holds;
  stream.playing = false;
}

uint32_t audioStreamTake(AudioStream& s, int16_t* out, uint32_t maxFrames) {
  const uint32_t capacity = ringCapacity(s);
  const uint32_t n = std::min(maxFrames, s.ringCount);
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = s.ring[2 * s.ringHead];
    out[2 * i + 1] = s.ring[2 * s.ringHead + 1];
    s.ringHead = s.ringHead + 1 == capacity ? 0 : s.ringHead + 1;
  }
  s.ringCount -= n;
  return n;
}
