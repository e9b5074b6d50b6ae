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

// DMA channels: power-on state, the event of channels started by a register write, and
// the display's start points (H-Blank of a visible line, start of V-Blank).
void hwDmaReset();
void hwDmaEvent(uint64_t when);
void hwDmaHBlank();
void hwDmaVBlank();
// The sound FIFO at fifoAddress (0x040000A0 FIFO A, 0x040000A4 FIFO B) wants data: runs
// the channel 1 or 2 that waits in special timing with that destination (four words).
// Returns whether a channel ran. The entry point for the sound hardware.
bool hwDmaFifoRequest(uint32_t fifoAddress);
