// What the hardware profile's scheduler and its devices (timers, DMA channels) tell each
// other: the event handlers, the display's DMA start points and the interrupt bits.
#pragma once
#include <cstdint>

constexpr uint16_t IRQ_TIMER0 = 0x0008; // timer n: IRQ_TIMER0 << n
constexpr uint16_t IRQ_DMA0 = 0x0100;   // channel n: IRQ_DMA0 << n
constexpr uint16_t IRQ_KEYPAD = 0x1000;

// Timers: power-on state, and the overflow event (at its due time).
void hwTimersReset();
void hwTimersEvent(uint64_t when);
// Brings every counter up to now (overflows of timers 0 and 1 feed the sound FIFOs), and
// the time of timer n's next overflow (HW_NEVER when it is stopped), for the sound FIFOs.
void hwTimersSync(uint64_t now);
uint64_t hwTimerNextOverflow(uint32_t n);

// DMA channels: power-on state, the event of channels started by a register write, and
// the display's start points (H-Blank of a visible line, start of V-Blank).
void hwDmaReset();
void hwDmaEvent(uint64_t when);
void hwDmaHBlank();
// Whether any channel is enabled (waiting for its start or transferring).
bool hwDmaAnyEnabled();
void hwDmaVBlank();
// The sound FIFO at fifoAddress (0x040000A0 FIFO A, 0x040000A4 FIFO B) wants data: runs
// the channel 1 or 2 that waits in special timing with that destination (four words).
// Returns whether a channel ran. The entry point for the sound hardware.
bool hwDmaFifoRequest(uint32_t fifoAddress);
