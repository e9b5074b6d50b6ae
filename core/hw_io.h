// The hardware profile's I/O region (0x04000000-0x040003FF): reads through a table of read
// masks, one row per register, and stores through each register's write action.
#pragma once
#include <cstdint>

// The halfword at offset (0-0x3FE, even) as the handheld reads it: the stored bits the
// register's read mask keeps, 0 for write-only and unused registers that read as 0, the
// bus's open-bus value for those that read as open bus, a device's live value for timers
// and DMA.
uint16_t hwIoRead16(uint32_t offset);
// Whether a load of the halfword at offset sees only stored bytes or the open-bus value:
// no device works out its value at the time of the read (timers, DMA, sound).
bool hwIoLoadIsPure(uint32_t offset);
// Whether a store to the halfword at offset has no effect beyond its register's bytes and
// the interrupt check an IE or IME write makes: no device acts on it.
bool hwIoStoreIsPure(uint32_t offset);
// A halfword store at offset (even) through the register's write action. Returns
// EMU_LEAVE_FLAG when the store made the processor take an interrupt, plus any cycles the
// action took beyond the store itself (a DMA transfer it started).
int32_t hwIoWrite16(uint32_t offset, uint16_t value);
// A byte store: the register's write action with the other byte of the halfword kept.
// HALTCNT (0x301) and the other byte-wide registers take the byte alone.
int32_t hwIoWrite8(uint32_t offset, uint8_t value);
// The key interrupt: requests it when KEYCNT enables it and its key condition holds (for
// the key pad sample once a frame). Returns EMU_LEAVE_FLAG when the processor took it.
int32_t hwKeypadIrqCheck();
