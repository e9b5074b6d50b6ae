// Placeholder until the save memory exists: the save area's buffer, as the classic machine has it.
#include "core/hw_save.h"
#include "core/memsystem.h"

uint8_t saveRead8(uint32_t address) {
  return memRead8(address);
}
void saveWrite8(uint32_t address, uint8_t value) {
  memPoke8(address, value);
}
bool saveIsEeprom() {
  return false;
}
uint16_t eepromRead16(uint32_t) {
  return 1;
}
void eepromWrite16(uint32_t, uint16_t) {}
