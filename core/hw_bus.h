// The hardware profile's memory bus: every access the processor and DMA make, with the
// handheld's access times (wait states from WAITCNT, 16-bit buses taking two accesses for
// a word, the cartridge prefetch buffer), open bus for unmapped reads, I/O read masks, the
// video RAM mirror and save memory.
//
// Every access adds its cycles to g_cycles (the current pass's count). The address is
// used aligned to the access width; rotating an unaligned load is the processor's job.
#pragma once
#include <cstdint>

enum HwAccess : uint32_t {
  HW_NONSEQ = 0, // N cycle: the first access of a burst
  HW_SEQ = 1,    // S cycle: the next address after the previous access of the same kind
};

uint32_t hwRead8(uint32_t address, HwAccess access);
uint32_t hwRead16(uint32_t address, HwAccess access);
uint32_t hwRead32(uint32_t address, HwAccess access);
// Stores return EMU_LEAVE_FLAG when the store made the processor take an interrupt, else 0
// (their cycles go to g_cycles like every access).
int32_t hwWrite8(uint32_t address, uint8_t value, HwAccess access);
int32_t hwWrite16(uint32_t address, uint16_t value, HwAccess access);
int32_t hwWrite32(uint32_t address, uint32_t value, HwAccess access);
// Code fetches. The bus keeps the last fetched opcode: unmapped reads see it (open bus).
uint32_t hwFetch16(uint32_t address, HwAccess access);
uint32_t hwFetch32(uint32_t address, HwAccess access);
// Internal cycles (I cycles); the cartridge prefetch buffer works during them.
void hwIdle(int32_t cycles);

// Power-on state: timing from WAITCNT = 0, prefetch buffer empty, open bus value 0.
void hwBusReset();
