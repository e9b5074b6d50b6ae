// Placeholders until the hardware profile's timers, DMA and halt exist: the registers
// only store what is written.
#include "core/hw_devices.h"
#include "core/memsystem.h"

uint16_t hwTimerRead(uint32_t offset) {
  return ioGet16(offset);
}
int32_t hwTimerWrite(uint32_t offset, uint16_t value) {
  ioSet16(offset, value);
  return 1;
}
uint16_t hwDmaRead(uint32_t offset) {
  return ioGet16(offset);
}
int32_t hwDmaWrite(uint32_t offset, uint16_t value) {
  ioSet16(offset, value);
  return 1;
}
int32_t hwHaltWrite(uint8_t value) {
  memRanges[4][0x301] = value;
  return 1;
}
