// Placeholder bus until the handheld's timing exists: one cycle per access, plain reads
// of the region buffers, stores through the classic store paths.
#include "core/hw_bus.h"

#include "core/emu.h"
#include "core/memsystem.h"

namespace {
uint32_t lastOpcode = 0;
}

uint32_t hwRead8(uint32_t address, HwAccess) {
  g_cycles += 1;
  return memRead8(address);
}
uint32_t hwRead16(uint32_t address, HwAccess) {
  g_cycles += 1;
  return memRead16(address & ~1u);
}
uint32_t hwRead32(uint32_t address, HwAccess) {
  g_cycles += 1;
  return memRead32(address & ~3u);
}
int32_t hwWrite8(uint32_t address, uint8_t value, HwAccess) {
  g_cycles += 1;
  return memWrite8(address, value) & EMU_LEAVE_FLAG;
}
int32_t hwWrite16(uint32_t address, uint16_t value, HwAccess) {
  g_cycles += 1;
  return memWrite16(address & ~1u, value) & EMU_LEAVE_FLAG;
}
int32_t hwWrite32(uint32_t address, uint32_t value, HwAccess) {
  g_cycles += 1;
  return memWrite32(address & ~3u, value) & EMU_LEAVE_FLAG;
}
uint32_t hwFetch16(uint32_t address, HwAccess) {
  g_cycles += 1;
  return lastOpcode = memRead16(address & ~1u);
}
uint32_t hwFetch32(uint32_t address, HwAccess) {
  g_cycles += 1;
  return lastOpcode = memRead32(address & ~3u);
}
void hwIdle(int32_t cycles) {
  g_cycles += cycles;
}
void hwBusReset() {
  lastOpcode = 0;
}
