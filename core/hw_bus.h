// The hardware profile's memory bus: every access the processor and DMA make, with the
// handheld's access times (wait states from WAITCNT, 16-bit buses taking two accesses for
// a word, the cartridge prefetch buffer), open bus for unmapped reads, I/O read masks, the
// video RAM mirror and save memory.
//
// Every access adds its cycles to g_cycles (the current pass's count). The address is
// used aligned to the access width; rotating an unaligned load is the processor's job.
// The prefetch buffer keeps time by g_totalCycles + g_cycles, so the scheduler adds each
// pass's cycles to g_totalCycles as the classic one does.
// The work RAM, palette RAM and OAM paths are inline: they are most of a program's data
// accesses (OAM and palette updates every frame), and plain memory there.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/emu.h"
#include "core/memsystem.h"

enum HwAccess : uint32_t {
  HW_NONSEQ = 0, // N cycle: the first access of a burst
  HW_SEQ = 1,    // S cycle: the next address after the previous access of the same kind
};

// Access times in cycles by kind of access and region (address bits 24-27 of an address
// below 0x10000000), for 8/16-bit and for 32-bit accesses. Set at reset and recomputed
// when WAITCNT is written.
extern int32_t hwCost16[2][MEM_REGION_COUNT];
extern int32_t hwCost32[2][MEM_REGION_COUNT];
// The time of an access of a word (4 bytes) or of fewer bytes.
inline int32_t hwCost(bool word, HwAccess access, uint32_t region) {
  return word ? hwCost32[access][region] : hwCost16[access][region];
}

// What the bus last carried for code: unmapped reads return it (open bus), BIOS reads
// from outside the BIOS return the last word fetched from it.
struct HwBusLatch {
  uint32_t opcode;     // the last fetched opcode: an ARM word or a Thumb halfword
  uint32_t prevOpcode; // the opcode fetched before it
  uint32_t address;    // the address of the last fetch
  uint32_t thumb;      // 1 when the last fetch was a halfword
  uint32_t bios;       // the last word fetched from the BIOS
  uint32_t idle;       // 1 when internal cycles came after the last cartridge fetch
};
extern HwBusLatch g_hwBus;

uint32_t hwRead8Slow(uint32_t address, HwAccess access);
uint32_t hwRead16Slow(uint32_t address, HwAccess access);
uint32_t hwRead32Slow(uint32_t address, HwAccess access);
int32_t hwWrite8Slow(uint32_t address, uint8_t value, HwAccess access);
int32_t hwWrite16Slow(uint32_t address, uint16_t value, HwAccess access);
int32_t hwWrite32Slow(uint32_t address, uint32_t value, HwAccess access);
uint32_t hwFetch16Slow(uint32_t address, HwAccess access);
uint32_t hwFetch32Slow(uint32_t address, HwAccess access);

namespace hw_bus_detail {
// Work RAM (regions 2 and 3) takes the inline paths.
inline bool isWorkRam(uint32_t region) {
  return region - 2u < 2u;
}
// Regions whose data accesses are a plain load or store at the region's mask: work RAM,
// and palette RAM and OAM except for byte stores (which the handheld widens or drops).
template <typename T> inline bool isPlainData(uint32_t region, bool store) {
  constexpr uint32_t plain = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 7;
  constexpr uint32_t plainByteStore = 1u << 2 | 1u << 3;
  return region < 32 && (((store && sizeof(T) == 1 ? plainByteStore : plain) >> region) & 1);
}
template <typename T>
inline void charge(uint32_t region, HwAccess access) {
  g_cycles += hwCost(sizeof(T) == 4, access, region);
}
template <typename T>
inline uint8_t* plainPtr(uint32_t region, uint32_t address) {
  return memRanges[region] + (address & memMasks[region] & ~(sizeof(T) - 1));
}

// A load of T from a plain data region, with its time.
template <typename T> inline uint32_t plainLoad(uint32_t region, uint32_t address, HwAccess access) {
  charge<T>(region, access);
  T v;
  std::memcpy(&v, plainPtr<T>(region, address), sizeof(T));
  return v;
}

template <typename T, uint32_t (*Slow)(uint32_t, HwAccess)>
inline uint32_t read(uint32_t address, HwAccess access) {
  uint32_t region = address >> 24;
  if (!isPlainData<T>(region, false)) [[unlikely]]
    return Slow(address, access);
  return plainLoad<T>(region, address, access);
}

template <typename T, int32_t (*Slow)(uint32_t, T, HwAccess)>
inline int32_t write(uint32_t address, T value, HwAccess access) {
  uint32_t region = address >> 24;
  if (!isPlainData<T>(region, true)) [[unlikely]]
    return Slow(address, value, access);
  charge<T>(region, access);
  std::memcpy(plainPtr<T>(region, address), &value, sizeof(T));
  return 0;
}

template <typename T, uint32_t (*Slow)(uint32_t, HwAccess)>
inline uint32_t fetch(uint32_t address, HwAccess access) {
  uint32_t region = address >> 24;
  if (!isWorkRam(region)) [[unlikely]]
    return Slow(address, access);
  uint32_t v = plainLoad<T>(region, address, access);
  g_hwBus.prevOpcode = g_hwBus.opcode;
  g_hwBus.opcode = v;
  g_hwBus.address = address;
  g_hwBus.thumb = sizeof(T) == 2;
  return v;
}
} // namespace hw_bus_detail

inline uint32_t hwRead8(uint32_t address, HwAccess access) {
  return hw_bus_detail::read<uint8_t, hwRead8Slow>(address, access);
}
inline uint32_t hwRead16(uint32_t address, HwAccess access) {
  return hw_bus_detail::read<uint16_t, hwRead16Slow>(address, access);
}
inline uint32_t hwRead32(uint32_t address, HwAccess access) {
  return hw_bus_detail::read<uint32_t, hwRead32Slow>(address, access);
}

// Stores return EMU_LEAVE_FLAG when the store made the processor take an interrupt, else 0
// (their cycles go to g_cycles like every access).
inline int32_t hwWrite8(uint32_t address, uint8_t value, HwAccess access) {
  return hw_bus_detail::write<uint8_t, hwWrite8Slow>(address, value, access);
}
inline int32_t hwWrite16(uint32_t address, uint16_t value, HwAccess access) {
  return hw_bus_detail::write<uint16_t, hwWrite16Slow>(address, value, access);
}
inline int32_t hwWrite32(uint32_t address, uint32_t value, HwAccess access) {
  return hw_bus_detail::write<uint32_t, hwWrite32Slow>(address, value, access);
}

// Code fetches. The bus keeps the last fetched opcode: unmapped reads see it (open bus).
inline uint32_t hwFetch16(uint32_t address, HwAccess access) {
  return hw_bus_detail::fetch<uint16_t, hwFetch16Slow>(address, access);
}
inline uint32_t hwFetch32(uint32_t address, HwAccess access) {
  return hw_bus_detail::fetch<uint32_t, hwFetch32Slow>(address, access);
}

// The interpreters' sequential code fetch: the block of memory the last fetch came from,
// where the next opcodes cost an inline load and the region's sequential access time.
// Fetches outside it, and every fetch whose time depends on more than the region (the
// first fetch of a cartridge block, the prefetch buffer, a fetch after a data store or
// internal cycles in the cartridge), take the bus's full path, which then moves it.
struct HwFetchWindow {
  uint32_t start;
  uint32_t size;  // where the next fetch may take the inline path: limit, or 0
  uint32_t limit; // the block's size; 0: no window
  // What size becomes after a data store or internal cycles: limit where the next fetch
  // costs the same after them, 0 where it may become nonsequential (the cartridge).
  uint32_t keep;
  int32_t cost;        // a sequential fetch of width bytes
  int32_t firstCost;   // a nonsequential one
  const uint8_t* host;
  uint32_t width;    // 2 (Thumb) or 4 (ARM)
  uint32_t prefetch; // 1: a cartridge block with the prefetch buffer on (size stays 0)
};
extern HwFetchWindow g_hwFetchWindow;

// A fetch outside the window: the full path, then the window moves to the fetched address.
uint32_t hwFetchMiss16(uint32_t address, HwAccess access);
uint32_t hwFetchMiss32(uint32_t address, HwAccess access);

// A cartridge fetch with the prefetch buffer on, from the window at offset: the buffer's
// time, the opcode from the window.
uint32_t hwFetchPrefetched16(uint32_t address, uint32_t offset, HwAccess access);
uint32_t hwFetchPrefetched32(uint32_t address, uint32_t offset, HwAccess access);

// A fetch of T at address (offset in the window) while size is 0 and offset < limit: with
// the prefetch buffer on, its time; else mostly a cartridge block after a data store or
// internal cycles. That fetch is sequential only when neither came since the last
// cartridge fetch (a jump's fetches in between make it so again); elsewhere both kinds
// take the same time. The window is open again after it.
template <typename T> inline uint32_t hwFetchReopen(uint32_t address, uint32_t offset, HwAccess access) {
  HwFetchWindow& w = g_hwFetchWindow;
  if (w.prefetch)
    return sizeof(T) == 2 ? hwFetchPrefetched16(address, offset, access)
                          : hwFetchPrefetched32(address, offset, access);
  bool sequential = access == HW_SEQ && !g_hwBus.idle && offset != 0;
  if (!w.keep) g_hwBus.idle = 0;
  g_cycles += sequential ? w.cost : w.firstCost;
  w.size = w.limit;
  T opcode;
  std::memcpy(&opcode, w.host + offset, sizeof(T));
  return opcode;
}

// After a data store or internal cycles: the next fetch may no longer be sequential.
inline void hwFetchBreaksSequence() {
  g_hwFetchWindow.size = g_hwFetchWindow.keep;
}

// Internal cycles (I cycles); the cartridge prefetch buffer works during them. With the
// buffer off, the cartridge fetch that follows them is a nonsequential one (the handheld's
// prefetch-disable behaviour).
inline void hwIdle(int32_t cycles) {
  g_cycles += cycles;
  g_hwBus.idle = 1;
  hwFetchBreaksSequence();
}

// Everything of the bus that decides the time and the values of the accesses to come (the
// latch, the fetch window, the prefetch buffer), with the buffer's clock taken relative to
// now. Two equal captures, compared byte for byte, mean the same accesses from there
// behave the same, whenever they happen.
struct HwBusState {
  HwBusLatch latch;
  HwFetchWindow window;
  uint32_t prefetchEnabled;
  uint32_t prefetchActive;
  uint32_t prefetchHead;
  int32_t prefetchCount;
  int32_t prefetchSeqTime;
  uint32_t waitControl;   // the WAITCNT value the access times come from
  uint64_t prefetchUntil; // cycles from now until the next halfword arrives; 0 when full
};
static_assert(sizeof(HwBusState) == sizeof(HwBusLatch) + sizeof(HwFetchWindow) + 6 * 4 + 8, "no padding");
void hwBusCapture(HwBusState* state);
// Sets the bus to a captured state, its prefetch buffer's times from the clock as it now
// stands (the WAITCNT value is not changed: states are taken back under the same one).
void hwBusRestore(const HwBusState& state);

// Power-on state: timing from WAITCNT = 0, prefetch buffer empty, open bus value 0.
void hwBusReset();
// Recomputes the cartridge and save memory access times and the prefetch switch from a
// WAITCNT value (the hardware I/O region calls this when WAITCNT is written).
void hwBusSetWaitControl(uint16_t waitcnt);

// The open-bus value a read of an unmapped address gets: the last fetched opcode as the
// handheld's bus holds it (32 bits; narrower reads take their part of it).
uint32_t hwOpenBus();
