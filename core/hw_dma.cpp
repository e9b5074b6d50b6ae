// DMA channels 0-3 of the hardware profile. A channel latches its addresses and count when
// it is enabled, then waits for its start: at once (a scheduler event right after the
// write), at V-Blank, at the H-Blank of a visible line, or at a special request (the
// sound FIFOs for channels 1 and 2; video capture on channel 3 is never requested).
// Transfers go through the hardware bus, whose cycles stall the processor. Channels that
// start together run by priority, channel 0 first.
#include "core/emu.h"
#include "core/hw_bus.h"
#include "core/hw_devices.h"
#include "core/hw_save.h"
#include "core/hw_sched.h"
#include "core/hw_sys.h"
#include "core/memsystem.h"

namespace {
constexpr uint32_t CHANNEL_COUNT = 4;
constexpr uint32_t DMA_BASE = 0x0B0;
constexpr uint32_t CHANNEL_STRIDE = 12;

constexpr uint16_t DMA_REPEAT = 0x0200;
constexpr uint16_t DMA_WORD = 0x0400;
constexpr uint16_t DMA_IRQ = 0x4000;
constexpr uint16_t DMA_ENABLE = 0x8000;
constexpr uint32_t DST_RELOAD = 3;

enum DmaTiming : uint32_t { TIMING_NOW = 0, TIMING_VBLANK = 1, TIMING_HBLANK = 2, TIMING_SPECIAL = 3 };

// What each channel can address and count. Channel 0 reaches internal memory only (it
// cannot read the cartridge); only channel 3 writes to the cartridge space.
constexpr uint32_t sourceMasks[CHANNEL_COUNT] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr uint32_t destinationMasks[CHANNEL_COUNT] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};
constexpr uint32_t countMasks[CHANNEL_COUNT] = {0x3FFF, 0x3FFF, 0x3FFF, 0xFFFF};
// Bit 11 (the cartridge's DMA request) exists on channel 3 alone.
constexpr uint16_t controlMasks[CHANNEL_COUNT] = {0xF7E0, 0xF7E0, 0xF7E0, 0xFFE0};
// Address steps per unit for the control values: increment, decrement, fixed, and
// increment (with reload for the destination; prohibited for the source).
constexpr int32_t addressSteps[4] = {1, -1, 0, 1};

struct Channel {
  uint32_t source;
  uint32_t destination;
  uint32_t count; // units per transfer, 0 taken as the maximum
  uint16_t control;
  bool pending; // started at once, waiting for the scheduler event
  bool active;  // transferring now
};
Channel channels[CHANNEL_COUNT];

uint32_t regOffset(uint32_t n, uint32_t reg) {
  return DMA_BASE + n * CHANNEL_STRIDE + reg;
}
DmaTiming timingOf(uint16_t control) {
  return static_cast<DmaTiming>((control >> 12) & 3);
}
uint32_t latchedCount(uint32_t n) {
  uint32_t count = ioGet16(regOffset(n, 8)) & countMasks[n];
  return count ? count : countMasks[n] + 1;
}
bool inCartridge(uint32_t address) {
  return address >= 0x08000000;
}
bool inEepromSpace(uint32_t address) {
  return (address >> 24) == 0x0D;
}

// One transfer of channel n: count units (the sound FIFO takes four words to a fixed
// address), 2 N + 2 (n-1) S accesses on the bus and 2 internal cycles (4 when both sides
// are in the cartridge space).
void transfer(uint32_t n, bool fifo) {
  Channel& c = channels[n];
  c.active = true;
  uint16_t control = c.control;
  bool word = fifo || (control & DMA_WORD);
  uint32_t units = fifo ? 4 : c.count;
  int32_t size = word ? 4 : 2;
  int32_t sourceStep = addressSteps[(control >> 7) & 3] * size;
  int32_t destinationStep = fifo ? 0 : addressSteps[(control >> 5) & 3] * size;
  bool cartridgeBoth = inCartridge(c.source) && inCartridge(c.destination);
  // The length of a transfer to the EEPROM tells its address width, as the handheld's
  // libraries count on: a read request or a write of a 512-byte chip, or of an 8 KB one.
  if (n == 3 && !fifo && (inEepromSpace(c.destination) || inEepromSpace(c.source)) && saveIsEeprom())
    eepromDmaTransfer(units);
  HwAccess access = HW_NONSEQ;
  for (uint32_t i = 0; i < units; ++i) {
    if (word)
      hwWrite32(c.destination, hwRead32(c.source, access), access);
    else
      hwWrite16(c.destination, static_cast<uint16_t>(hwRead16(c.source, access)), access);
    access = HW_SEQ;
    c.source = (c.source + static_cast<uint32_t>(sourceStep)) & sourceMasks[n];
    c.destination = (c.destination + static_cast<uint32_t>(destinationStep)) & destinationMasks[n];
  }
  hwIdle(cartridgeBoth ? 4 : 2);
  c.active = false;

  if ((control & DMA_REPEAT) && timingOf(control) != TIMING_NOW) {
    c.count = latchedCount(n);
    if (((control >> 5) & 3) == DST_RELOAD) c.destination = ioGet32(regOffset(n, 4)) & destinationMasks[n];
  } else {
    c.control &= static_cast<uint16_t>(~DMA_ENABLE);
    ioSet16(regOffset(n, 10), c.control);
  }
  if (control & DMA_IRQ) irqRequest(static_cast<uint16_t>(IRQ_DMA0 << n));
}

// Runs, by priority, the enabled channels waiting for the given timing.
void startAll(DmaTiming timing) {
  for (uint32_t n = 0; n < CHANNEL_COUNT; ++n) {
    const Channel& c = channels[n];
    if ((c.control & DMA_ENABLE) && timingOf(c.control) == timing && !c.active) transfer(n, false);
  }
}

int32_t writeControl(uint32_t n, uint16_t value) {
  Channel& c = channels[n];
  uint16_t control = value & controlMasks[n];
  // A transfer that writes its own control register changes only what the register holds.
  if (c.active) {
    ioSet16(regOffset(n, 10), control);
    return 1;
  }
  bool starts = !(c.control & DMA_ENABLE) && (control & DMA_ENABLE);
  c.control = control;
  ioSet16(regOffset(n, 10), control);
  if (!(control & DMA_ENABLE)) {
    c.pending = false;
    return 1;
  }
  if (!starts) return 1;
  c.source = ioGet32(regOffset(n, 0)) & sourceMasks[n];
  c.destination = ioGet32(regOffset(n, 4)) & destinationMasks[n];
  c.count = latchedCount(n);
  if (timingOf(control) != TIMING_NOW) return 1;
  c.pending = true;
  return 1 + hwSchedAt(HW_EVENT_DMA, hwNow());
}
} // namespace

void hwDmaReset() {
  for (uint32_t n = 0; n < CHANNEL_COUNT; ++n) {
    channels[n] = {};
    for (uint32_t reg = 0; reg < CHANNEL_STRIDE; reg += 2)
      ioSet16(regOffset(n, reg), 0);
  }
  hwSchedAt(HW_EVENT_DMA, HW_NEVER);
}

void hwDmaEvent(uint64_t) {
  hwSchedAt(HW_EVENT_DMA, HW_NEVER);
  // Only the channels waiting now: one that a transfer starts schedules its own event,
  // after the cycles of this one.
  bool waiting[CHANNEL_COUNT];
  for (uint32_t n = 0; n < CHANNEL_COUNT; ++n)
    waiting[n] = channels[n].pending;
  for (uint32_t n = 0; n < CHANNEL_COUNT; ++n)
    if (waiting[n] && channels[n].pending) {
      channels[n].pending = false;
      transfer(n, false);
    }
}

bool hwDmaAnyEnabled() {
  uint16_t any = 0;
  for (const Channel& c : channels)
    any |= c.control;
  return (any & DMA_ENABLE) != 0;
}

void hwDmaHBlank() {
  startAll(TIMING_HBLANK);
}

void hwDmaVBlank() {
  startAll(TIMING_VBLANK);
}

bool hwDmaFifoRequest(uint32_t fifoAddress) {
  for (uint32_t n = 1; n <= 2; ++n) {
    const Channel& c = channels[n];
    if ((c.control & DMA_ENABLE) && timingOf(c.control) == TIMING_SPECIAL && !c.active &&
        c.destination == (fifoAddress & destinationMasks[n])) {
      transfer(n, true);
      return true;
    }
  }
  return false;
}

uint16_t hwDmaRead(uint32_t offset) {
  uint32_t rel = offset - DMA_BASE;
  uint32_t n = rel / CHANNEL_STRIDE;
  // Addresses and counts are write-only and read as 0; the control register reads back
  // as stored (the enable bit cleared when a transfer ends).
  if (n >= CHANNEL_COUNT || rel % CHANNEL_STRIDE != 10) return 0;
  return ioGet16(offset);
}

int32_t hwDmaWrite(uint32_t offset, uint16_t value) {
  uint32_t rel = offset - DMA_BASE;
  uint32_t n = rel / CHANNEL_STRIDE;
  if (n >= CHANNEL_COUNT) return 1;
  if (rel % CHANNEL_STRIDE == 10) return writeControl(n, value);
  ioSet16(offset, value);
  return 1;
}
