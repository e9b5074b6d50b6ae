// The hardware profile's memory bus: the out-of-line paths (everything but work RAM), the
// access-time tables, the cartridge prefetch buffer and open bus.
#include "core/hw_bus.h"

#include "core/debugport.h"
#include "core/hw_io.h"
#include "core/hw_save.h"
#include "core/sched.h"

int32_t hwCost16[2][MEM_REGION_COUNT];
int32_t hwCost32[2][MEM_REGION_COUNT];
HwBusLatch g_hwBus;
HwFetchWindow g_hwFetchWindow;

namespace {
// Access times of the regions whose timing is fixed: 16- and 32-bit, nonsequential and
// sequential alike. Palette RAM and video RAM sit on 16-bit buses (a word is two
// accesses); the BIOS, internal work RAM, I/O and OAM on 32-bit ones; external work RAM
// on a 16-bit bus with 2 wait states. The cartridge and save regions come from WAITCNT.
struct FixedTiming {
  int32_t cost16, cost32;
};
constexpr FixedTiming fixedTimings[8] = {
    {1, 1}, // 0 BIOS
    {1, 1}, // 1 unmapped
    {3, 6}, // 2 external work RAM
    {1, 1}, // 3 internal work RAM
    {1, 1}, // 4 I/O
    {1, 2}, // 5 palette RAM
    {1, 2}, // 6 video RAM
    {1, 1}, // 7 OAM
};

// WAITCNT's wait states: the first access of each cartridge window (and the save memory)
// by its 2-bit field, the second access of windows 0, 1 and 2 by its 1-bit field.
constexpr int32_t firstAccessWaits[4] = {4, 3, 2, 8};
constexpr int32_t secondAccessWaits[3][2] = {{2, 1}, {4, 1}, {8, 1}};

constexpr uint16_t WAITCNT_PREFETCH = 0x4000;
// The cartridge bus starts every 128 KB block with a nonsequential access.
constexpr uint32_t ROM_BLOCK_MASK = 0x1FFFF;
// The prefetch buffer holds this many halfwords.
constexpr int32_t PREFETCH_HALFWORDS = 8;

// The prefetch buffer reads halfwords of cartridge code one after the other while the
// processor leaves the cartridge bus alone, up to eight ahead of it. It is kept lazily:
// the halfwords it holds are worked out from the clock when the processor next fetches
// from the cartridge.
struct Prefetch {
  uint32_t enabled;  // WAITCNT bit 14
  uint32_t active;   // it follows a stream of cartridge code
  uint32_t head;     // the address of the next halfword the processor takes from it
  int32_t count;     // halfwords read and waiting in the buffer
  int32_t seqTime;   // the time of one sequential halfword in its cartridge window
  uint64_t nextDone; // when the halfword at head + 2 * count arrives (count < 8)
};
Prefetch prefetch;
// The WAITCNT value the access-time tables were last computed from.
uint32_t waitControl;

// The bus's clock: every cycle of the machine so far, the current pass included.
uint64_t busClock() {
  return g_totalCycles + static_cast<uint32_t>(g_cycles & EMU_CYCLE_MASK);
}

bool isCartridge(uint32_t region) {
  return region - 8u < 6u;
}

// A cartridge access is nonsequential at the start of a 128 KB block whatever the
// processor asks for.
HwAccess cartridgeAccess(uint32_t address, HwAccess access) {
  return (address & ROM_BLOCK_MASK) ? access : HW_NONSEQ;
}

[[gnu::always_inline]] inline void prefetchAdvance(uint64_t now) {
  while (prefetch.count < PREFETCH_HALFWORDS && prefetch.nextDone <= now) {
    ++prefetch.count;
    prefetch.nextDone += static_cast<uint64_t>(prefetch.seqTime);
  }
}

// The time of a cartridge opcode halfword fetched at `now` with the buffer on; *hit tells
// whether it came from the buffer.
[[gnu::always_inline]] inline int32_t prefetchTake(uint32_t address, HwAccess access, uint64_t now, bool* hit) {
  if (prefetch.active && address == prefetch.head) {
    prefetchAdvance(now);
    prefetch.head += 2;
    if (prefetch.count > 0) {
      // A full buffer has stopped reading; taking a halfword starts it again.
      if (prefetch.count == PREFETCH_HALFWORDS) prefetch.nextDone = now + static_cast<uint64_t>(prefetch.seqTime);
      --prefetch.count;
      *hit = true;
      return 1;
    }
    // The halfword is on its way: the processor waits for it, the next one follows.
    int32_t wait = static_cast<int32_t>(prefetch.nextDone - now);
    prefetch.nextDone += static_cast<uint64_t>(prefetch.seqTime);
    *hit = false;
    return wait > 1 ? wait : 1;
  }
  // Not the buffer's next halfword: an ordinary access, after which the buffer follows
  // the new stream.
  uint32_t region = address >> 24;
  int32_t cost = hwCost16[cartridgeAccess(address, access)][region];
  prefetch.active = 1;
  prefetch.head = address + 2;
  prefetch.count = 0;
  prefetch.seqTime = hwCost16[HW_SEQ][region];
  prefetch.nextDone = now + static_cast<uint64_t>(cost + prefetch.seqTime);
  *hit = false;
  return cost;
}

// The time of a cartridge opcode fetch of 2 or 4 bytes.
[[gnu::always_inline]] inline int32_t cartridgeFetchCost(uint32_t address, HwAccess access, bool word) {
  if (!prefetch.enabled) {
    // Without the buffer, internal cycles leave the next fetch nonsequential.
    if (g_hwBus.idle) access = HW_NONSEQ;
    g_hwBus.idle = 0;
    HwAccess kind = cartridgeAccess(address, access);
    return hwCost(word, kind, address >> 24);
  }
  g_hwBus.idle = 0;
  uint64_t now = busClock();
  bool hitLow = false, hitHigh = false;
  int32_t low = prefetchTake(address, access, now, &hitLow);
  if (!word) return low;
  int32_t high = prefetchTake(address + 2, HW_SEQ, now + static_cast<uint64_t>(low), &hitHigh);
  // Both halves waiting in the buffer: one access without wait states.
  return hitLow && hitHigh ? 1 : low + high;
}

// Data accesses to the cartridge bus (cartridge or save memory) take it from the buffer,
// which starts over with the next opcode fetch.
void cartridgeDataAccess() {
  prefetch.active = 0;
}

// The offset into the video RAM buffer: the upper 32 KB of each 128 KB mirror the 32 KB
// below them.
uint32_t vramOffset(uint32_t address) {
  uint32_t offset = address & 0x1FFFF;
  return offset >= 0x18000 ? offset - 0x8000 : offset;
}

uint8_t* regionPtr(uint32_t region, uint32_t address) {
  if (region == 6) return memRanges[6] + vramOffset(address);
  return memRanges[region] + (address & memMasks[region]);
}

// The BIOS word at an aligned address: readable only by code running in the BIOS; from
// outside, the last word the BIOS fetched.
uint32_t biosWord(uint32_t address) {
  if (g_hwBus.address >= MEM_BIOS_SIZE) return g_hwBus.bios;
  uint32_t v;
  std::memcpy(&v, memRanges[0] + (address & (MEM_BIOS_SIZE - 4)), 4);
  return v;
}

// The 32-bit value a read of an aligned word sees, without its time or any effect on the
// prefetch buffer. Narrower reads take their part of it.
uint32_t busWord(uint32_t address) {
  uint32_t region = address >> 24;
  if (region >= MEM_REGION_COUNT) return hwOpenBus();
  switch (region) {
  case 0:
    if (address < MEM_BIOS_SIZE) return biosWord(address);
    return hwOpenBus();
  case 1: return hwOpenBus();
  case 4:
    if (address < 0x04000400u) {
      uint32_t offset = address & 0x3FC;
      return hwIoRead16(offset) | static_cast<uint32_t>(hwIoRead16(offset + 2)) << 16;
    }
    return debugPortCovers(address) ? debugPortReadWord(address) : hwOpenBus();
  default: {
    uint32_t v;
    std::memcpy(&v, regionPtr(region, address & ~3u), 4);
    return v;
  }
  }
}

// A byte of save memory (on the cartridge bus).
uint32_t saveByte(uint32_t address) {
  cartridgeDataAccess();
  return saveRead8(address);
}

// Charges a data access to region (any region number, 16 and above unmapped).
void chargeData(uint32_t region, uint32_t address, HwAccess access, bool word) {
  if (region >= MEM_REGION_COUNT) {
    g_cycles += 1;
    return;
  }
  if (isCartridge(region)) access = cartridgeAccess(address, access);
  if (region >= 8) cartridgeDataAccess();
  g_cycles += hwCost(word, access, region);
}

// Records a fetched opcode for open bus and the BIOS latch.
uint32_t latchFetch(uint32_t address, uint32_t opcode, uint32_t thumb) {
  g_hwBus.prevOpcode = g_hwBus.opcode;
  g_hwBus.opcode = opcode;
  g_hwBus.address = address;
  g_hwBus.thumb = thumb;
  if (address < MEM_BIOS_SIZE) std::memcpy(&g_hwBus.bios, memRanges[0] + (address & ~3u), 4);
  return opcode;
}

// A store into palette RAM, video RAM or OAM: halfwords and words as they come; a byte
// into palette RAM or background video RAM fills both halves of its halfword, a byte into
// OAM or sprite video RAM is dropped.
template <typename T>
void storeVideo(uint32_t region, uint32_t address, T value) {
  if constexpr (sizeof(T) == 1) {
    if (region == 7) return;
    if (region == 6) {
      // Sprite tiles start at 0x10000, or at 0x14000 in the bitmap modes (3-5).
      uint32_t spriteStart = (ioGet16(IO_DISPCNT) & 7) >= 3 ? 0x14000 : 0x10000;
      if (vramOffset(address) >= spriteStart) return;
    }
    uint16_t both = static_cast<uint16_t>(value * 0x0101);
    std::memcpy(regionPtr(region, address & ~1u), &both, 2);
  } else {
    std::memcpy(regionPtr(region, address), &value, sizeof(T));
  }
}
} // namespace

uint32_t hwOpenBus() {
  if (!g_hwBus.thumb) return g_hwBus.opcode;
  uint32_t address = g_hwBus.address;
  uint32_t last = g_hwBus.opcode & 0xFFFF;
  uint32_t prev = g_hwBus.prevOpcode & 0xFFFF;
  switch (address >> 24) {
  case 0:
  case 7: {
    // 32-bit buses carry the whole word that holds the fetched halfword.
    uint32_t v;
    std::memcpy(&v, memHostPtr(address & ~3u), 4);
    return v;
  }
  case 3:
    // Internal work RAM keeps the other half from the fetch before.
    return (address & 2) ? prev | last << 16 : last | prev << 16;
  default: return last * 0x00010001u;
  }
}

namespace {
template <typename T>
uint32_t readSlow(uint32_t address, HwAccess access) {
  constexpr uint32_t width = sizeof(T);
  uint32_t region = address >> 24;
  if (region == 14 || region == 15) {
    // Save memory has an 8-bit bus: wider reads see its byte in every lane.
    g_cycles += hwCost(width == 4, access, region);
    return saveByte(address) * static_cast<uint32_t>(T(0x01010101u));
  }
  address &= ~(width - 1);
  chargeData(region, address, access, width == 4);
  if constexpr (width == 2)
    if (region == 13 && saveIsEeprom()) return eepromRead16(address);
  if constexpr (width < 4) {
    // An I/O halfword or byte reads its own register only (programs poll VCOUNT so).
    if (region == 4 && address < 0x04000400u)
      return static_cast<T>(hwIoRead16(address & 0x3FE) >> ((address & 1) * 8));
  }
  return static_cast<T>(busWord(address & ~3u) >> ((address & 3) * 8));
}

// What an I/O store adds beyond the access: its extra cycles go to the count, the
// interrupt flag to the caller.
int32_t settleIo(int32_t result) {
  g_cycles += result & EMU_CYCLE_MASK;
  return result & EMU_LEAVE_FLAG;
}

template <typename T>
int32_t ioStore(uint32_t address, T value) {
  if constexpr (sizeof(T) == 1) {
    return hwIoWrite8(address & 0x3FF, value);
  } else if constexpr (sizeof(T) == 2) {
    return hwIoWrite16(address & 0x3FE, value);
  } else {
    uint32_t offset = address & 0x3FC;
    int32_t r = hwIoWrite16(offset, static_cast<uint16_t>(value));
    return r + hwIoWrite16(offset + 2, static_cast<uint16_t>(value >> 16));
  }
}

template <typename T>
int32_t writeSlow(uint32_t address, T value, HwAccess access) {
  constexpr uint32_t width = sizeof(T);
  uint32_t region = address >> 24;
  chargeData(region, address, access, width == 4);
  switch (region) {
  case 4:
    if (address < 0x04000400u) return settleIo(ioStore<T>(address, value));
    return debugPortWrite(address, value, width) & EMU_LEAVE_FLAG;
  case 5:
  case 6:
  case 7: storeVideo(region, address & ~(width - 1), value); return 0;
  case 13:
    if constexpr (width == 2)
      if (saveIsEeprom()) eepromWrite16(address & ~1u, value);
    return 0;
  case 14:
  case 15:
    // An 8-bit bus: the byte of the value that belongs to the address.
    saveWrite8(address, static_cast<uint8_t>(value >> ((address & (width - 1)) * 8)));
    return 0;
  default: return 0; // BIOS, cartridge, unmapped
  }
}
} // namespace

uint32_t hwRead8Slow(uint32_t address, HwAccess access) {
  return readSlow<uint8_t>(address, access);
}
uint32_t hwRead16Slow(uint32_t address, HwAccess access) {
  return readSlow<uint16_t>(address, access);
}
uint32_t hwRead32Slow(uint32_t address, HwAccess access) {
  return readSlow<uint32_t>(address, access);
}
int32_t hwWrite8Slow(uint32_t address, uint8_t value, HwAccess access) {
  return writeSlow(address, value, access);
}
int32_t hwWrite16Slow(uint32_t address, uint16_t value, HwAccess access) {
  return writeSlow(address, value, access);
}
int32_t hwWrite32Slow(uint32_t address, uint32_t value, HwAccess access) {
  return writeSlow(address, value, access);
}

namespace {
template <typename T>
uint32_t fetchSlow(uint32_t address, HwAccess access) {
  constexpr uint32_t width = sizeof(T);
  address &= ~(width - 1);
  uint32_t region = address >> 24;
  T opcode;
  if (isCartridge(region)) [[likely]] {
    g_cycles += cartridgeFetchCost(address, access, width == 4);
    std::memcpy(&opcode, memRanges[region] + (address & memMasks[region]), width);
  } else {
    g_cycles += region < MEM_REGION_COUNT ? hwCost(width == 4, access, region) : 1;
    // Code in the BIOS reads the BIOS itself (this very fetch sets the latch).
    uint32_t word = address < MEM_BIOS_SIZE ? memRead32(address & ~3u) : busWord(address & ~3u);
    opcode = static_cast<T>(word >> ((address & 3) * 8));
  }
  return latchFetch(address, opcode, width == 2);
}
} // namespace

uint32_t hwFetch16Slow(uint32_t address, HwAccess access) {
  return fetchSlow<uint16_t>(address, access);
}
uint32_t hwFetch32Slow(uint32_t address, HwAccess access) {
  return fetchSlow<uint32_t>(address, access);
}

namespace {
// Moves the fetch window to the block that holds address, for fetches of width bytes.
// Work RAM, palette RAM and OAM cost the same whatever came before; a cartridge block
// without the prefetch buffer costs its sequential time until a data store or internal
// cycles; with the prefetch buffer on, the buffer's time. The BIOS (its latch), I/O, video
// RAM (its mirror), save memory and unmapped addresses keep the full path.
void moveFetchWindow(uint32_t address, uint32_t width) {
  HwFetchWindow& w = g_hwFetchWindow;
  w.size = w.limit = w.keep = w.prefetch = 0;
  w.width = width;
  uint32_t region = address >> 24;
  bool word = width == 4;
  if (isCartridge(region)) {
    // The next block starts with a nonsequential access: the window ends with this one.
    // With the prefetch buffer on, every fetch takes the buffer's time (size stays 0).
    w.start = address & ~ROM_BLOCK_MASK;
    w.limit = ROM_BLOCK_MASK + 1;
    w.prefetch = prefetch.enabled;
    w.size = w.prefetch ? 0 : w.limit;
    w.host = memRanges[region] + (w.start & memMasks[region]);
  } else if (region == 2 || region == 3 || region == 5 || region == 7) {
    uint32_t mask = memMasks[region];
    w.start = address & ~mask;
    w.size = w.limit = w.keep = mask + 1;
    w.host = memRanges[region];
  } else {
    return;
  }
  w.cost = hwCost(word, HW_SEQ, region);
  w.firstCost = hwCost(word, HW_NONSEQ, region);
}

template <typename T> uint32_t fetchMiss(uint32_t address, HwAccess access) {
  HwFetchWindow& w = g_hwFetchWindow;
  uint32_t offset = address - w.start;
  if (offset < w.limit && w.width == sizeof(T)) return hwFetchReopen<T>(address, offset, access);
  uint32_t opcode = sizeof(T) == 2 ? hwFetch16(address, access) : hwFetch32(address, access);
  moveFetchWindow(address, sizeof(T));
  return opcode;
}
} // namespace

uint32_t hwFetchPrefetched16(uint32_t address, uint32_t offset, HwAccess access) {
  g_cycles += cartridgeFetchCost(address, access, false);
  uint16_t opcode;
  std::memcpy(&opcode, g_hwFetchWindow.host + offset, 2);
  return opcode;
}
uint32_t hwFetchPrefetched32(uint32_t address, uint32_t offset, HwAccess access) {
  g_cycles += cartridgeFetchCost(address, access, true);
  uint32_t opcode;
  std::memcpy(&opcode, g_hwFetchWindow.host + offset, 4);
  return opcode;
}

uint32_t hwFetchMiss16(uint32_t address, HwAccess access) {
  return fetchMiss<uint16_t>(address, access);
}
uint32_t hwFetchMiss32(uint32_t address, HwAccess access) {
  return fetchMiss<uint32_t>(address, access);
}

void hwBusSetWaitControl(uint16_t waitcnt) {
  waitControl = waitcnt;
  for (uint32_t region = 0; region < 8; ++region) {
    for (int access = 0; access < 2; ++access) {
      hwCost16[access][region] = fixedTimings[region].cost16;
      hwCost32[access][region] = fixedTimings[region].cost32;
    }
  }
  // Cartridge windows 0-2 (two regions each): a word is a first and a second halfword.
  for (uint32_t window = 0; window < 3; ++window) {
    int32_t first = 1 + firstAccessWaits[(waitcnt >> (2 + 3 * window)) & 3];
    int32_t second = 1 + secondAccessWaits[window][(waitcnt >> (4 + 3 * window)) & 1];
    for (uint32_t region = 8 + 2 * window; region < 10 + 2 * window; ++region) {
      hwCost16[HW_NONSEQ][region] = first;
      hwCost16[HW_SEQ][region] = second;
      hwCost32[HW_NONSEQ][region] = first + second;
      hwCost32[HW_SEQ][region] = 2 * second;
    }
  }
  // Save memory: one 8-bit access whatever the width.
  int32_t save = 1 + firstAccessWaits[waitcnt & 3];
  for (uint32_t region = 14; region < 16; ++region)
    for (int access = 0; access < 2; ++access)
      hwCost16[access][region] = hwCost32[access][region] = save;
  prefetch.enabled = (waitcnt & WAITCNT_PREFETCH) ? 1 : 0;
  prefetch.active = 0;
  // The window's time may have changed.
  g_hwFetchWindow.size = g_hwFetchWindow.limit = g_hwFetchWindow.keep = g_hwFetchWindow.prefetch = 0;
}

void hwBusCapture(HwBusState* state) {
  state->latch = g_hwBus;
  state->window = g_hwFetchWindow;
  state->waitControl = waitControl;
  state->prefetchEnabled = prefetch.enabled;
  // An idle buffer's other fields are set afresh by the next cartridge fetch.
  if (!prefetch.enabled || !prefetch.active) {
    state->prefetchActive = state->prefetchHead = 0;
    state->prefetchCount = state->prefetchSeqTime = 0;
    state->prefetchUntil = 0;
    return;
  }
  // The buffer as it stands now: what its lazy bookkeeping would make of the time passed.
  Prefetch now = prefetch;
  uint64_t clock = busClock();
  while (now.count < PREFETCH_HALFWORDS && now.nextDone <= clock) {
    ++now.count;
    now.nextDone += static_cast<uint64_t>(now.seqTime);
  }
  state->prefetchActive = 1;
  state->prefetchHead = now.head;
  state->prefetchCount = now.count;
  state->prefetchSeqTime = now.seqTime;
  state->prefetchUntil = now.count < PREFETCH_HALFWORDS ? now.nextDone - clock : 0;
}

void hwBusRestore(const HwBusState& state) {
  g_hwBus = state.latch;
  g_hwFetchWindow = state.window;
  prefetch.enabled = state.prefetchEnabled;
  prefetch.active = state.prefetchActive;
  if (!prefetch.active) return;
  prefetch.head = state.prefetchHead;
  prefetch.count = state.prefetchCount;
  prefetch.seqTime = state.prefetchSeqTime;
  prefetch.nextDone = busClock() + state.prefetchUntil;
}

void hwBusReset() {
  g_hwBus = HwBusLatch{};
  prefetch = Prefetch{};
  hwBusSetWaitControl(0);
}
