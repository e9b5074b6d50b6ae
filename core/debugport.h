// The cartridge's debug register block: a program prints messages to the debugger's output
// and ends a run with an exit value. Homebrew libraries already write to these addresses:
// 0xC0DE into the enable register turns the block on (it then reads 0x1DEA), the text goes
// into the 256-byte buffer, and a write of the level with bit 8 set to the flags register
// sends it. The exit register is this emulator's own.
#pragma once
#include <cstdint>

constexpr uint32_t DEBUG_PORT_BUFFER = 0x04FFF600;
constexpr uint32_t DEBUG_PORT_BUFFER_SIZE = 256;
constexpr uint32_t DEBUG_PORT_FLAGS = 0x04FFF700;
constexpr uint32_t DEBUG_PORT_ENABLE = 0x04FFF780;
// A write (32-bit; narrower ones give their zero-extended value) ends emulation with state
// EMU_EXIT and the written value, whether the block is on or not.
constexpr uint32_t DEBUG_PORT_EXIT = 0x04FFF784;
constexpr uint32_t DEBUG_PORT_END = DEBUG_PORT_EXIT + 4;

constexpr uint16_t DEBUG_PORT_ENABLE_KEY = 0xC0DE;
constexpr uint16_t DEBUG_PORT_ENABLED = 0x1DEA;
// Set in a flags write to send the buffer; bits 0-2 hold the level.
constexpr uint16_t DEBUG_PORT_SEND = 0x100;

enum DebugLevel : int {
  DEBUG_LEVEL_FATAL = 0,
  DEBUG_LEVEL_ERROR = 1,
  DEBUG_LEVEL_WARN = 2,
  DEBUG_LEVEL_INFO = 3,
  DEBUG_LEVEL_DEBUG = 4,
};

// Whether a store at this address belongs to the block.
inline bool debugPortCovers(uint32_t address) {
  return address - DEBUG_PORT_BUFFER < DEBUG_PORT_END - DEBUG_PORT_BUFFER;
}

// A store of 1, 2 or 4 bytes to an address of the I/O region past its registers. Stores
// outside the block, and into it while it is off, are dropped (cost 0). Returns the cost,
// with EMU_LEAVE_FLAG added when the store stopped emulation (a fatal message: state
// EMU_BREAKPOINT; an exit: EMU_EXIT).
int32_t debugPortWrite(uint32_t address, uint32_t value, uint32_t width);
// The aligned word at an address of the block as a load sees it: the enable register reads
// 0x1DEA while the block is on, the buffer reads back, everything else reads 0.
uint32_t debugPortReadWord(uint32_t address);
// Off, buffer cleared. The shared load paths serve the enable register from the I/O
// buffer (its mirror offset 0x380, which holds no register): enabling writes the answer
// there, so those loads need no hook. Through them the buffer does not read back.
void debugPortReset();
bool debugPortEnabled();

// "FATAL", "ERROR", "WARN", "INFO", "DEBUG" (levels 5-7 read as "DEBUG").
const char* debugLevelName(int level);

// Receives every message sent, after the program log got it (null: the log only).
extern void (*g_debugPrintSink)(int level, const char* text);
// The value of the last exit register write.
extern uint32_t g_emuExitValue;
