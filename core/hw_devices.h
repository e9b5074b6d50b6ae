// The devices of the hardware profile that own I/O registers, as the hardware I/O region
// calls them. Offsets are from 0x04000000; values are the halfword (or byte) written.
// Each write returns its cycle cost, plus EMU_LEAVE_FLAG when it made the processor take
// an interrupt or brought a scheduler event (a timer overflow, a DMA start, a halt) before
// the end of the running pass: the pass then ends after the current instruction.
#pragma once
#include <cstdint>

// Timers: TM0CNT_L (0x100) to TM3CNT_H (0x10E). A counter read gives the value for the
// cycles elapsed so far.
uint16_t hwTimerRead(uint32_t offset);
int32_t hwTimerWrite(uint32_t offset, uint16_t value);
// DMA channels 0-3: DMA0SAD (0x0B0) to DMA3CNT_H (0x0DE).
uint16_t hwDmaRead(uint32_t offset);
int32_t hwDmaWrite(uint32_t offset, uint16_t value);
// HALTCNT (byte at 0x301): bit 7 clear halts until IE & IF, set stops until a key interrupt.
int32_t hwHaltWrite(uint8_t value);
