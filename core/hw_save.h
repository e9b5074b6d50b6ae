// Save memory in the hardware profile: SRAM, Flash (64/128 KB) or EEPROM (512 B / 8 KB),
// as the cartridge carries it. The hardware bus calls these for the save regions
// (0x0E000000-0x0FFFFFFF) and, for EEPROM, for halfword accesses to 0x0D000000-0x0DFFFFFF.
// The files that keep the memory between runs are core/hw_save_file.h.
#pragma once
#include <cstddef>
#include <cstdint>

uint8_t saveRead8(uint32_t address);
void saveWrite8(uint32_t address, uint8_t value);
// True when the cartridge's save memory is an EEPROM.
bool saveIsEeprom();
uint16_t eepromRead16(uint32_t address);
void eepromWrite16(uint32_t address, uint16_t value);
// A DMA transfer of `units` halfwords to or from the EEPROM is about to start. A read
// request is 9 units with a 6-bit address (512 B) and 17 with a 14-bit one (8 KB); while
// the ROM has not settled the size, the first such request does. Optional: without it the
// size is taken from the number of bits a request had when the program reads.
void eepromDmaTransfer(uint32_t units);

enum SaveType : uint32_t {
  SAVE_NONE = 0,
  SAVE_SRAM,       // 32 KB battery-backed RAM (or FRAM)
  SAVE_FLASH64,    // 64 KB Flash
  SAVE_FLASH128,   // 128 KB Flash in two banks of 64 KB
  SAVE_EEPROM512,  // 512 B serial EEPROM, 6-bit addresses
  SAVE_EEPROM8K,   // 8 KB serial EEPROM, 14-bit addresses
  SAVE_EEPROM,     // an EEPROM whose size the first request decides
  SAVE_AUTO,       // as a setting: detect from the ROM
};

constexpr uint32_t SAVE_MAX_SIZE = 128 * 1024;
// What the chips answer in ID mode: manufacturer in the low byte, device in the high byte.
constexpr uint16_t SAVE_FLASH64_ID = 0x1B32;
constexpr uint16_t SAVE_FLASH128_ID = 0x1362;

// "none", "sram", "flash64", "flash128", "eeprom512", "eeprom8k", "eeprom", "auto".
const char* saveTypeName(SaveType type);
// Parses the names above; false (type untouched) for anything else.
bool saveTypeParse(const char* text, SaveType* type);
// Bytes of memory of a type; 0 for none, auto and an EEPROM of undecided size.
uint32_t saveTypeSize(SaveType type);
// The save type a ROM image names by the ID strings the handheld's libraries leave in it
// ("SRAM_V", "SRAM_F_V", "FLASH_V", "FLASH512_V", "FLASH1M_V", "EEPROM_V", at a word
// boundary); SAVE_NONE when there is none. *idString gets the string found (may be null).
SaveType saveDetectType(const uint8_t* rom, size_t size, const char** idString = nullptr);

// The device: its type, its bytes (blank is 0xFF), the command state of Flash and EEPROM.
// Power-on state of a type: blank memory, command state idle, bank 0.
void saveDeviceReset(SaveType type);
SaveType saveType();
// The memory and its size (0 while there is none or an EEPROM's size is undecided).
uint8_t* saveData();
uint32_t saveSize();
// Decides an EEPROM's size before the program does (from the save file's size).
void saveSetEepromSize(SaveType type);
// What the Flash chip answers in ID mode; 0 for the default of its size.
extern uint16_t g_saveFlashId;

// Set when the program changed the memory; g_saveChangeFrame is g_frameCount at the last
// change, g_saveFirstChangeFrame at the first one since the file was last written. The
// save-file layer clears it when it writes the file.
extern uint32_t g_saveDirty;
extern uint32_t g_saveChangeFrame;
extern uint32_t g_saveFirstChangeFrame;
