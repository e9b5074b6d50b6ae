// The handheld's sound hardware in the hardware profile: the four tone channels (two
// squares, the wave channel, noise), Direct Sound A and B fed by the timers and DMA
// channels 1 and 2, and the mixer. The sound is not stepped cycle by cycle: it is brought
// up to the current time at the events that change it (a register write, a Direct Sound
// timer overflow, the end of each line phase), producing one output sample every 512
// cycles (32768 Hz) on the way.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t HW_SOUND_RATE = 32768;       // the mixer's own output rate
constexpr uint32_t HW_SOUND_SAMPLE_CYCLES = 512; // cycles per output sample

// Counts for tests and the debugger.
struct HwSoundStats {
  uint64_t samples;     // output frames produced since power-on
  uint32_t fifoPops[2]; // samples taken from FIFO A and B
  uint32_t underruns[2];
  uint32_t dmaRefills[2];
};
extern HwSoundStats g_hwSoundStats;

// Channels heard in the output, for listening to one part of a mix: bit 0 Direct Sound A,
// 1 Direct Sound B, 2-5 tone channels 1-4. A channel left out still runs (its status,
// envelope, length and FIFO behave alike); only the mixer leaves it out. All by default.
constexpr uint32_t HW_SOUND_ALL_CHANNELS = 0x3F;
extern uint32_t g_hwSoundChannelMask;

// Power-on state (registers cleared, master enable off, bias 0x200).
void hwSoundReset();
// Register access for the I/O table: 0x060-0x0A7.
uint16_t hwSoundRead(uint32_t offset);
int32_t hwSoundWrite(uint32_t offset, uint16_t value);
// A byte store into FIFO A (0x0A0-0x0A3) or B (0x0A4-0x0A7): one sample.
int32_t hwSoundWriteFifo8(uint32_t offset, uint8_t value);
// Brings the sound up to `now` (the end of a line phase: an event, so DMA refills run).
void hwSoundLine(uint64_t now);
// The timers tell of overflows of timer 0 or 1 (count of them, the last at `now`).
void hwSoundTimerOverflows(uint32_t timer, uint64_t count, uint64_t now);

// Output capture: while on, every output frame (left, right as signed 16-bit) is
// appended to the capture buffer; the runner and the desktop take it from there.
void hwSoundSetCapture(bool on);
// Moves the captured frames (interleaved left, right) into out (appended).
void hwSoundTakeCapture(std::vector<int16_t>* out);

// Converts interleaved stereo frames at HW_SOUND_RATE to another rate by linear
// interpolation, keeping its position between calls so that a stream converts seamlessly.
class HwSoundResampler {
public:
  explicit HwSoundResampler(uint32_t rate) : rate_(rate) {}
  void convert(const std::vector<int16_t>& in, std::vector<int16_t>* out);

private:
  uint32_t rate_;
  uint64_t position_ = 0; // in 1/rate_ units of the input clock, times HW_SOUND_RATE
  int16_t last_[2] = {0, 0};
};
