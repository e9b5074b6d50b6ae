// Save memory in the hardware profile: SRAM, Flash (64/128 KB) or EEPROM (512 B / 8 KB),
// as the cartridge carries it. The hardware bus calls these for the save regions
// (0x0E000000-0x0FFFFFFF) and, for EEPROM, for halfword accesses to 0x0D000000-0x0DFFFFFF.
#pragma once
#include <cstdint>

uint8_t saveRead8(uint32_t address);
void saveWrite8(uint32_t address, uint8_t value);
// True when the cartridge's save memory is an EEPROM.
bool saveIsEeprom();
uint16_t eepromRead16(uint32_t address);
void eepromWrite16(uint32_t address, uint16_t value);
