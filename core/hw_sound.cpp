// The hardware profile's sound hardware (see hw_sound.h). Every channel keeps a countdown
// in cycles to its next waveform step; bringing the sound up to a time walks it in steps
// of one output sample (512 cycles), clocking the 512 Hz frame sequencer every 64 of them.
#include "core/hw_sound.h"

#include "core/emu.h"
#include "core/hw_devices.h"
#include "core/hw_sched.h"
#include "core/hw_sys.h"
#include "core/memsystem.h"

#include <algorithm>
#include <cstring>

HwSoundStats g_hwSoundStats;
uint32_t g_hwSoundChannelMask = HW_SOUND_ALL_CHANNELS;

namespace {
constexpr uint32_t SEQUENCER_SAMPLES = 64; // 32768 cycles: 512 Hz
constexpr uint32_t FIFO_SIZE = 32;
constexpr uint32_t FIFO_HALF = 16;
constexpr uint32_t FIFO_ADDRESSES[2] = {0x040000A0, 0x040000A4};

constexpr uint32_t REG_SOUND1CNT_L = 0x060;
constexpr uint32_t REG_SOUND1CNT_H = 0x062;
constexpr uint32_t REG_SOUND1CNT_X = 0x064;
constexpr uint32_t REG_SOUND2CNT_L = 0x068;
constexpr uint32_t REG_SOUND2CNT_H = 0x06C;
constexpr uint32_t REG_SOUND3CNT_L = 0x070;
constexpr uint32_t REG_SOUND3CNT_H = 0x072;
constexpr uint32_t REG_SOUND3CNT_X = 0x074;
constexpr uint32_t REG_SOUND4CNT_L = 0x078;
constexpr uint32_t REG_SOUND4CNT_H = 0x07C;
constexpr uint32_t REG_SOUNDCNT_L = 0x080;
constexpr uint32_t REG_SOUNDCNT_H = 0x082;
constexpr uint32_t REG_SOUNDCNT_X = 0x084;
constexpr uint32_t REG_SOUNDBIAS = 0x088;
constexpr uint32_t REG_WAVE_RAM = 0x090;
constexpr uint32_t REG_FIFO_A = 0x0A0;

constexpr uint16_t MASTER_ENABLE = 0x0080;

// Square duty patterns (1: high), eight steps each: 12.5%, 25%, 50%, 75%.
constexpr uint8_t dutyPatterns[4] = {0x01, 0x81, 0x87, 0x7E};

struct Envelope {
  uint8_t volume;
  uint8_t period;
  uint8_t timer;
  bool up;
  void load(uint16_t reg) {
    volume = static_cast<uint8_t>(reg >> 12);
    up = reg & 0x0800;
    period = static_cast<uint8_t>((reg >> 8) & 7);
    timer = period;
  }
  void clock() {
    if (!period) return;
    if (--timer) return;
    timer = period;
    if (up && volume < 15) ++volume;
    if (!up && volume > 0) --volume;
  }
};

struct Channel {
  bool on;
  uint32_t length;       // steps left while the length counter counts
  bool lengthEnabled;
  int32_t countdown;     // cycles to the next waveform step
  uint32_t stepCycles;   // cycles per waveform step
  uint32_t position;     // waveform step
  Envelope envelope;
};

Channel channels[4];
// Square 1 sweep.
uint16_t sweepFrequency;
uint8_t sweepTimer;
bool sweepEnabled;
// Noise.
uint16_t lfsr;
// Wave RAM: two banks of 16 bytes (32 four-bit samples each).
uint8_t waveRam[2][16];

struct Fifo {
  int8_t data[FIFO_SIZE];
  uint32_t read, count;
  int8_t sample; // the sample playing
  bool refillWanted;
};
Fifo fifos[2];

uint64_t soundClock;       // time of the next output sample
uint32_t sequencerSamples; // output samples until the next sequencer step
uint32_t sequencerStep;
bool capturing;
bool syncing;
std::vector<int16_t> capture;

bool masterOn() {
  return ioGet16(REG_SOUNDCNT_X) & MASTER_ENABLE;
}

uint32_t squareStepCycles(uint16_t frequency) {
  return 16u * (2048u - (frequency & 0x7FF));
}
uint32_t noiseStepCycles(uint16_t reg) {
  uint32_t ratio = reg & 7, shift = (reg >> 4) & 15;
  // 524288 Hz / ratio / 2^(shift+1), with ratio 0 taken as 0.5: 32 cycles per unit.
  return (ratio ? 32u * ratio : 16u) << (shift + 1);
}

// A channel with its DAC off (envelope start volume 0, going down) is silent and off.
bool dacOn(uint32_t n) {
  if (n == 2) return ioGet16(REG_SOUND3CNT_L) & 0x0080;
  static constexpr uint32_t envelopeRegs[4] = {REG_SOUND1CNT_H, REG_SOUND2CNT_L, 0, REG_SOUND4CNT_L};
  return ioGet16(envelopeRegs[n]) & 0xF800;
}

uint32_t sweepNext() {
  uint16_t reg = ioGet16(REG_SOUND1CNT_L);
  uint32_t delta = sweepFrequency >> (reg & 7);
  return (reg & 0x0008) ? sweepFrequency - delta : sweepFrequency + delta;
}

void clockSweep() {
  uint16_t reg = ioGet16(REG_SOUND1CNT_L);
  uint8_t period = static_cast<uint8_t>((reg >> 4) & 7);
  if (!sweepEnabled || !period) return;
  if (--sweepTimer) return;
  sweepTimer = period;
  uint32_t next = sweepNext();
  if (next > 2047) {
    channels[0].on = false;
    return;
  }
  if (!(reg & 7)) return;
  sweepFrequency = static_cast<uint16_t>(next);
  channels[0].stepCycles = squareStepCycles(sweepFrequency);
  ioSet16(REG_SOUND1CNT_X, static_cast<uint16_t>((ioGet16(REG_SOUND1CNT_X) & ~0x7FF) | next));
}

void clockSequencer() {
  if (!(sequencerStep & 1))
    for (Channel& c : channels)
      if (c.lengthEnabled && c.length && !--c.length) c.on = false;
  if (sequencerStep == 2 || sequencerStep == 6) clockSweep();
  if (sequencerStep == 7)
    for (uint32_t n : {0u, 1u, 3u})
      channels[n].envelope.clock();
  sequencerStep = (sequencerStep + 1) & 7;
}

// Each channel's level now, -15..15 (twice the 4-bit level less 15 for the wave, and the
// envelope volume either way for the others: the handheld's output is AC-coupled).
int32_t squareLevel(const Channel& c, uint16_t dutyReg) {
  bool high = (dutyPatterns[(dutyReg >> 6) & 3] >> c.position) & 1;
  return high ? c.envelope.volume : -c.envelope.volume;
}
int32_t waveLevel() {
  const Channel& c = channels[2];
  uint16_t select = ioGet16(REG_SOUND3CNT_L);
  uint32_t bank = (select >> 6) & 1;
  uint32_t index = c.position;
  if (index >= 32) {
    bank ^= 1;
    index -= 32;
  }
  uint8_t byte = waveRam[bank][index >> 1];
  int32_t sample = (index & 1) ? (byte & 15) : (byte >> 4);
  int32_t level = 2 * sample - 15;
  uint16_t volume = ioGet16(REG_SOUND3CNT_H);
  if (volume & 0x8000) return level * 3 / 4;
  switch ((volume >> 13) & 3) {
  case 0: return 0;
  case 1: return level;
  case 2: return level / 2;
  default: return level / 4;
  }
}

// Moves channel c forward one output sample's worth of cycles.
template <typename Step>
void advance(Channel& c, Step step) {
  c.countdown -= static_cast<int32_t>(HW_SOUND_SAMPLE_CYCLES);
  while (c.countdown <= 0) {
    c.countdown += static_cast<int32_t>(c.stepCycles);
    step();
  }
}

void produceSample() {
  for (uint32_t n = 0; n < 2; ++n)
    if (channels[n].on) advance(channels[n], [&] { channels[n].position = (channels[n].position + 1) & 7; });
  if (channels[2].on) {
    uint32_t samples = (ioGet16(REG_SOUND3CNT_L) & 0x0020) ? 64 : 32;
    advance(channels[2], [&] { channels[2].position = (channels[2].position + 1) % samples; });
  }
  if (channels[3].on) {
    bool narrow = ioGet16(REG_SOUND4CNT_H) & 0x0008;
    advance(channels[3], [&] {
      uint16_t bit = (lfsr ^ (lfsr >> 1)) & 1;
      lfsr = static_cast<uint16_t>((lfsr >> 1) | (bit << 14));
      if (narrow) lfsr = static_cast<uint16_t>((lfsr & ~0x40) | (bit << 6));
    });
  }
  if (!--sequencerSamples) {
    sequencerSamples = SEQUENCER_SAMPLES;
    clockSequencer();
  }
  ++g_hwSoundStats.samples;
  if (!capturing) return;

  int32_t out[2] = {0, 0}; // right, left
  if (masterOn()) {
    uint16_t control = ioGet16(REG_SOUNDCNT_L);
    uint16_t mix = ioGet16(REG_SOUNDCNT_H);
    int32_t levels[4] = {
        channels[0].on ? squareLevel(channels[0], ioGet16(REG_SOUND1CNT_H)) : 0,
        channels[1].on ? squareLevel(channels[1], ioGet16(REG_SOUND2CNT_L)) : 0,
        channels[2].on ? waveLevel() : 0,
        channels[3].on ? ((lfsr & 1) ? -channels[3].envelope.volume : channels[3].envelope.volume) : 0,
    };
    for (uint32_t n = 0; n < 4; ++n)
      if (!(g_hwSoundChannelMask & (4u << n))) levels[n] = 0;
    // PSG volume 25%, 50%, 100% (3 is taken as 100%).
    uint32_t psgShift = 2 - std::min<uint32_t>(mix & 3, 2);
    for (uint32_t side = 0; side < 2; ++side) {
      int32_t sum = 0;
      for (uint32_t n = 0; n < 4; ++n)
        if (control & (0x100u << (4 * side + n))) sum += levels[n];
      int32_t master = ((control >> (4 * side)) & 7) + 1;
      // Four channels at full level and the master volume at 8 reach +-480 at 100%.
      int32_t value = (sum * master) >> psgShift;
      for (uint32_t f = 0; f < 2; ++f) {
        if (!(mix & (0x100u << (4 * f + side))) || !(g_hwSoundChannelMask & (1u << f))) continue;
        int32_t sample = fifos[f].sample;
        value += (mix & (4u << f)) ? sample * 2 : sample;
      }
      out[side] = value;
    }
  }
  uint16_t biasReg = ioGet16(REG_SOUNDBIAS);
  int32_t bias = biasReg & 0x3FE;
  // Amplitude resolution: 9, 8, 7 or 6 bits of the 10-bit output.
  uint32_t drop = 1 + (biasReg >> 14);
  for (int32_t side : {1, 0}) {
    int32_t value = std::clamp(out[side] + bias, 0, 1023);
    value = (value >> drop) << drop;
    capture.push_back(static_cast<int16_t>((value - 0x200) * 64));
  }
}

// Produces the output samples due up to `now`.
void renderTo(uint64_t now) {
  if (soundClock > now) return;
  // With the master enable off and nobody listening nothing changes: skip the samples.
  if (!capturing && !masterOn()) {
    uint64_t skipped = (now - soundClock) / HW_SOUND_SAMPLE_CYCLES + 1;
    soundClock += skipped * HW_SOUND_SAMPLE_CYCLES;
    g_hwSoundStats.samples += skipped;
    return;
  }
  while (soundClock <= now) {
    produceSample();
    soundClock += HW_SOUND_SAMPLE_CYCLES;
  }
}

// Which timer drives each FIFO, or -1 when the FIFO plays on neither side.
int32_t fifoTimer(uint32_t f) {
  uint16_t mix = ioGet16(REG_SOUNDCNT_H);
  if (!(mix & (0x300u << (4 * f)))) return -1;
  return (mix >> (10 + 4 * f)) & 1;
}

void requestRefill(uint32_t f, bool inEvent) {
  if (!inEvent) {
    fifos[f].refillWanted = true;
    return;
  }
  fifos[f].refillWanted = false;
  if (hwDmaFifoRequest(FIFO_ADDRESSES[f])) ++g_hwSoundStats.dmaRefills[f];
}

bool inEventContext;

void popFifo(uint32_t f) {
  Fifo& q = fifos[f];
  if (!q.count) {
    // An empty FIFO keeps playing its last sample.
    ++g_hwSoundStats.underruns[f];
  } else {
    q.sample = q.data[q.read];
    q.read = (q.read + 1) % FIFO_SIZE;
    --q.count;
    ++g_hwSoundStats.fifoPops[f];
  }
  if (q.count <= FIFO_HALF) requestRefill(f, inEventContext);
}

void push(uint32_t f, uint8_t byte) {
  Fifo& q = fifos[f];
  if (q.count == FIFO_SIZE) return; // full: the byte is lost
  q.data[(q.read + q.count) % FIFO_SIZE] = static_cast<int8_t>(byte);
  ++q.count;
}

// Brings timers and sound up to `now`, stopping at every overflow of a timer that feeds a
// FIFO so that each popped sample starts at its time.
void syncTo(uint64_t now, bool event) {
  if (syncing) return;
  syncing = true;
  inEventContext = event;
  for (;;) {
    uint64_t next = HW_NEVER;
    for (uint32_t f = 0; f < 2; ++f) {
      int32_t timer = fifoTimer(f);
      if (timer >= 0) next = std::min(next, hwTimerNextOverflow(static_cast<uint32_t>(timer)));
    }
    if (next > now) break;
    hwTimersSync(next); // calls hwSoundTimerOverflows
  }
  renderTo(now);
  if (event)
    for (uint32_t f = 0; f < 2; ++f)
      if (fifos[f].refillWanted) requestRefill(f, true);
  inEventContext = false;
  syncing = false;
}

void restart(uint32_t n, uint16_t lengthReg, uint32_t lengthMax) {
  Channel& c = channels[n];
  c.on = dacOn(n);
  if (!c.length) c.length = lengthMax;
  (void)lengthReg;
  c.countdown = static_cast<int32_t>(c.stepCycles);
  c.position = 0;
}

void writeChannel(uint32_t offset, uint16_t value) {
  switch (offset) {
  case REG_SOUND1CNT_L: ioSet16(offset, value & 0x7F); return;
  case REG_SOUND1CNT_H:
  case REG_SOUND2CNT_L:
  case REG_SOUND4CNT_L: {
    uint32_t n = offset == REG_SOUND1CNT_H ? 0 : offset == REG_SOUND2CNT_L ? 1 : 3;
    ioSet16(offset, value);
    channels[n].length = 64 - (value & 63);
    if (!dacOn(n)) channels[n].on = false;
    return;
  }
  case REG_SOUND3CNT_L: {
    uint16_t before = ioGet16(offset);
    ioSet16(offset, value & 0xE0);
    // The I/O buffer shows the bank the processor reaches: the one not playing.
    if ((before ^ value) & 0x40) std::memcpy(memRanges[4] + REG_WAVE_RAM, waveRam[((value >> 6) & 1) ^ 1], 16);
    if (!dacOn(2)) channels[2].on = false;
    return;
  }
  case REG_SOUND3CNT_H:
    ioSet16(offset, value);
    channels[2].length = 256 - (value & 255);
    return;
  case REG_SOUND1CNT_X:
  case REG_SOUND2CNT_H:
  case REG_SOUND3CNT_X: {
    uint32_t n = offset == REG_SOUND1CNT_X ? 0 : offset == REG_SOUND2CNT_H ? 1 : 2;
    ioSet16(offset, value & 0x47FF);
    Channel& c = channels[n];
    c.lengthEnabled = value & 0x4000;
    c.stepCycles = n == 2 ? squareStepCycles(value) / 2 : squareStepCycles(value);
    if (!(value & 0x8000)) return;
    restart(n, 0, n == 2 ? 256 : 64);
    if (n == 2) return;
    c.envelope.load(ioGet16(n ? REG_SOUND2CNT_L : REG_SOUND1CNT_H));
    if (n == 0) {
      uint16_t sweep = ioGet16(REG_SOUND1CNT_L);
      sweepFrequency = value & 0x7FF;
      sweepTimer = static_cast<uint8_t>((sweep >> 4) & 7);
      sweepEnabled = (sweep & 0x70) || (sweep & 7);
      if ((sweep & 7) && sweepNext() > 2047) c.on = false;
    }
    return;
  }
  case REG_SOUND4CNT_H: {
    ioSet16(offset, value & 0x40FF);
    Channel& c = channels[3];
    c.lengthEnabled = value & 0x4000;
    c.stepCycles = noiseStepCycles(value);
    if (!(value & 0x8000)) return;
    restart(3, 0, 64);
    c.envelope.load(ioGet16(REG_SOUND4CNT_L));
    lfsr = (value & 0x0008) ? 0x7F : 0x7FFF;
    return;
  }
  }
}

void clearRegisters() {
  for (uint32_t offset = REG_SOUND1CNT_L; offset <= REG_SOUNDCNT_L; offset += 2)
    ioSet16(offset, 0);
  for (Channel& c : channels)
    c = {};
  sweepEnabled = false;
}

void writeMaster(uint16_t value) {
  bool was = masterOn();
  ioSet16(REG_SOUNDCNT_X, value & MASTER_ENABLE);
  if (was && !(value & MASTER_ENABLE)) clearRegisters();
  if (!was && (value & MASTER_ENABLE)) {
    sequencerStep = 0;
    sequencerSamples = SEQUENCER_SAMPLES;
  }
}

// The processor reaches the bank not selected for playback.
uint8_t& waveByte(uint32_t offset) {
  uint32_t bank = ((ioGet16(REG_SOUND3CNT_L) >> 6) & 1) ^ 1;
  return waveRam[bank][(offset - REG_WAVE_RAM) & 15];
}
} // namespace

void hwSoundReset() {
  for (Channel& c : channels)
    c = {};
  for (Fifo& f : fifos)
    f = {};
  for (auto& bank : waveRam)
    std::fill(std::begin(bank), std::end(bank), 0);
  sweepFrequency = 0;
  sweepTimer = 0;
  sweepEnabled = false;
  lfsr = 0x7FFF;
  soundClock = HW_SOUND_SAMPLE_CYCLES;
  sequencerSamples = SEQUENCER_SAMPLES;
  sequencerStep = 0;
  syncing = false;
  inEventContext = false;
  capture.clear();
  g_hwSoundStats = {};
  for (uint32_t offset = REG_SOUND1CNT_L; offset <= REG_FIFO_A + 6; offset += 2)
    ioSet16(offset, 0);
  ioSet16(REG_SOUNDBIAS, 0x200);
}

uint16_t hwSoundRead(uint32_t offset) {
  if (offset == REG_SOUNDCNT_X) {
    syncTo(hwNow(), false);
    uint16_t status = 0;
    for (uint32_t n = 0; n < 4; ++n)
      if (channels[n].on) status = static_cast<uint16_t>(status | (1u << n));
    return static_cast<uint16_t>(ioGet16(offset) | status);
  }
  return ioGet16(offset);
}

int32_t hwSoundWrite(uint32_t offset, uint16_t value) {
  if (offset >= REG_FIFO_A && offset < REG_FIFO_A + 8) {
    // FIFO data: no sync, so that a DMA refill during a pop goes straight in.
    uint32_t f = (offset - REG_FIFO_A) >> 2;
    push(f, static_cast<uint8_t>(value));
    push(f, static_cast<uint8_t>(value >> 8));
    return 1;
  }
  syncTo(hwNow(), false);
  if (offset == REG_SOUNDCNT_X) {
    writeMaster(value);
  } else if (offset == REG_SOUNDBIAS) {
    ioSet16(offset, value & 0xC3FE);
  } else if (offset >= REG_WAVE_RAM && offset < REG_FIFO_A) {
    waveByte(offset) = static_cast<uint8_t>(value);
    waveByte(offset + 1) = static_cast<uint8_t>(value >> 8);
    ioSet16(offset, value);
  } else if (offset == REG_SOUNDCNT_H) {
    // The FIFO reset bits act and are not kept.
    for (uint32_t f = 0; f < 2; ++f)
      if (value & (0x0800u << (4 * f))) fifos[f].read = fifos[f].count = 0;
    ioSet16(offset, value & 0x770F);
  } else if (!masterOn()) {
    // With the master enable off the channel registers and SOUNDCNT_L ignore writes.
  } else if (offset == REG_SOUNDCNT_L) {
    ioSet16(offset, value & 0xFF77);
  } else {
    writeChannel(offset, value);
  }
  return 1;
}

int32_t hwSoundWriteFifo8(uint32_t offset, uint8_t value) {
  push(((offset - REG_FIFO_A) >> 2) & 1, value);
  return 1;
}

void hwSoundLine(uint64_t now) {
  syncTo(now, true);
}

void hwSoundTimerOverflows(uint32_t timer, uint64_t count, uint64_t now) {
  bool feeds[2] = {fifoTimer(0) == static_cast<int32_t>(timer), fifoTimer(1) == static_cast<int32_t>(timer)};
  if (!feeds[0] && !feeds[1]) return;
  // Overflows that were not walked one by one (a timer read in between) all land here.
  renderTo(now);
  for (uint64_t k = 0; k < count && k < FIFO_SIZE + 1; ++k)
    for (uint32_t f = 0; f < 2; ++f)
      if (feeds[f]) popFifo(f);
}

void hwSoundSetCapture(bool on) {
  capturing = on;
  if (!on) capture.clear();
}

void hwSoundTakeCapture(std::vector<int16_t>* out) {
  out->insert(out->end(), capture.begin(), capture.end());
  capture.clear();
}

void HwSoundResampler::convert(const std::vector<int16_t>& in, std::vector<int16_t>* out) {
  size_t frames = in.size() / 2;
  if (rate_ == HW_SOUND_RATE) {
    out->insert(out->end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    return;
  }
  // Frame i of this block (i = 0 is the last frame of the previous block) lies at i * rate_.
  auto frame = [&](size_t i, size_t side) { return i == 0 ? last_[side] : in[2 * (i - 1) + side]; };
  while (position_ / rate_ < frames) {
    size_t i = position_ / rate_;
    int64_t frac = static_cast<int64_t>(position_ % rate_);
    for (size_t side = 0; side < 2; ++side) {
      int64_t a = frame(i, side), b = frame(i + 1, side);
      out->push_back(static_cast<int16_t>(a + (b - a) * frac / rate_));
    }
    position_ += HW_SOUND_RATE;
  }
  if (frames) {
    position_ -= frames * rate_;
    last_[0] = in[2 * frames - 2];
    last_[1] = in[2 * frames - 1];
  }
}
