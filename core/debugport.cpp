#include "core/debugport.h"
#include "core/emu.h"
#include "core/log.h"
#include "core/memsystem.h"

#include <cstring>

void (*g_debugPrintSink)(int level, const char* text) = nullptr;
uint32_t g_emuExitValue = 0;

namespace {
bool enabled = false;
// One byte more than the buffer, so that a full buffer still ends in a zero.
char buffer[DEBUG_PORT_BUFFER_SIZE + 1];

// Where loads of the enable register through the shared memory paths land in the I/O
// buffer.
constexpr uint32_t ENABLE_MIRROR_OFFSET = DEBUG_PORT_ENABLE & 0x3FF;

void setEnabled(bool on) {
  enabled = on;
  ioSet16(ENABLE_MIRROR_OFFSET, on ? DEBUG_PORT_ENABLED : 0);
}

// Only an emulation that runs can be stopped; a store made while the machine rests (the
// debugger's own) leaves the state alone.
bool running() {
  return g_emuState == EMU_RUN || g_emuState == EMU_RUN_CYCLES || g_emuState == EMU_TRACE ||
         g_emuState == EMU_LOG_TRACE || g_emuState == EMU_REGCMP_TRACE;
}

int32_t send(uint32_t flags) {
  int level = static_cast<int>(flags & 7);
  logMessage("[debug] %s: %s", debugLevelName(level), buffer);
  if (g_debugPrintSink) g_debugPrintSink(level, buffer);
  std::memset(buffer, 0, sizeof buffer);
  if (level != DEBUG_LEVEL_FATAL || !running()) return 1;
  g_emuState = EMU_BREAKPOINT;
  return 1 + EMU_LEAVE_FLAG;
}

int32_t exitWith(uint32_t value) {
  g_emuExitValue = value;
  logMessage("Exit register written: %u", value);
  if (!running()) return 1;
  g_emuState = EMU_EXIT;
  return 1 + EMU_LEAVE_FLAG;
}
} // namespace

int32_t debugPortWrite(uint32_t address, uint32_t value, uint32_t width) {
  if (!debugPortCovers(address)) return 0;
  address &= ~(width - 1);
  if (address == DEBUG_PORT_ENABLE) {
    setEnabled(static_cast<uint16_t>(value) == DEBUG_PORT_ENABLE_KEY);
    return 1;
  }
  // The exit register works whether the block is on or not: a program may end a run
  // without printing.
  if (address == DEBUG_PORT_EXIT) return exitWith(value);
  if (!enabled) return 0;
  if (address < DEBUG_PORT_BUFFER + DEBUG_PORT_BUFFER_SIZE) {
    for (uint32_t i = 0; i < width; ++i)
      buffer[address - DEBUG_PORT_BUFFER + i] = static_cast<char>(value >> (8 * i));
    return 1;
  }
  if (address == DEBUG_PORT_FLAGS && width >= 2) return (value & DEBUG_PORT_SEND) ? send(value) : 1;
  return 0;
}

uint32_t debugPortReadWord(uint32_t address) {
  address &= ~3u;
  if (address == DEBUG_PORT_ENABLE) return enabled ? DEBUG_PORT_ENABLED : 0;
  if (address - DEBUG_PORT_BUFFER < DEBUG_PORT_BUFFER_SIZE) {
    uint32_t word;
    std::memcpy(&word, buffer + (address - DEBUG_PORT_BUFFER), 4);
    return word;
  }
  return 0;
}

void debugPortReset() {
  setEnabled(false);
  std::memset(buffer, 0, sizeof buffer);
}

bool debugPortEnabled() {
  return enabled;
}

const char* debugLevelName(int level) {
  static const char* const names[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
  return level >= 0 && level < 5 ? names[level] : "DEBUG";
}
