// The cartridge's save memory: SRAM, Flash with its command sequences, and the serial
// EEPROM with its bit protocol. The bytes live in one buffer of the largest size; what
// the program changes marks the memory dirty so that the save-file layer writes it.
#include "core/hw_save.h"

#include "core/log.h"
#include "core/sched.h"

#include <cstring>

uint16_t g_saveFlashId = 0;
uint32_t g_saveDirty = 0;
uint32_t g_saveChangeFrame = 0;
uint32_t g_saveFirstChangeFrame = 0;

namespace {
constexpr uint32_t SRAM_SIZE = 32 * 1024;
constexpr uint32_t FLASH_BANK_SIZE = 64 * 1024;
constexpr uint32_t FLASH_SECTOR_SIZE = 4 * 1024;
constexpr uint32_t EEPROM_BLOCK_BITS = 64;
// The longest request: a write with a 14-bit address (2 + 14 + 64 + 1 bits).
constexpr uint32_t EEPROM_STREAM_MAX = 81;
// After a read request: 4 bits of nothing, then the block's 64 bits.
constexpr uint32_t EEPROM_READ_BITS = 4 + EEPROM_BLOCK_BITS;

uint8_t saveBytes[SAVE_MAX_SIZE];
SaveType currentType = SAVE_NONE;

// Flash: where the unlock sequence stands and what the last command armed.
struct FlashState {
  uint8_t step = 0; // 0: waiting for 0xAA at 0x5555; 1: for 0x55 at 0x2AAA; 2: for a command
  bool idMode = false;
  bool eraseArmed = false;   // after 0x80: the next sequence erases
  bool programNext = false;  // after 0xA0: the next write programs a byte
  bool bankNext = false;     // after 0xB0: the next write to 0x0000 picks the bank
  uint32_t bankOffset = 0;
};
FlashState flash;

// EEPROM: the bits of the request being received, and a block being read out.
struct EepromState {
  uint8_t stream[EEPROM_STREAM_MAX];
  uint32_t count = 0;
  bool reading = false;
  uint32_t readPos = 0;
  uint32_t readBlock = 0;
};
EepromState eeprom;

struct IdString {
  const char* text;
  SaveType type;
};
constexpr IdString idStrings[] = {
    {"SRAM_F_V", SAVE_SRAM},     {"SRAM_V", SAVE_SRAM},       {"FLASH1M_V", SAVE_FLASH128},
    {"FLASH512_V", SAVE_FLASH64}, {"FLASH_V", SAVE_FLASH64}, {"EEPROM_V", SAVE_EEPROM},
};

constexpr const char* typeNames[] = {"none",      "sram",     "flash64", "flash128",
                                     "eeprom512", "eeprom8k", "eeprom",  "auto"};

void markChanged() {
  if (!g_saveDirty) g_saveFirstChangeFrame = g_frameCount;
  g_saveDirty = 1;
  g_saveChangeFrame = g_frameCount;
}

void storeByte(uint32_t offset, uint8_t value) {
  if (saveBytes[offset] == value) return;
  saveBytes[offset] = value;
  markChanged();
}

void fillBlank(uint32_t offset, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i)
    storeByte(offset + i, 0xFF);
}

uint16_t flashId() {
  if (g_saveFlashId) return g_saveFlashId;
  return currentType == SAVE_FLASH128 ? SAVE_FLASH128_ID : SAVE_FLASH64_ID;
}

void flashWrite(uint32_t offset, uint8_t value) {
  if (flash.programNext) {
    // Programming only clears bits: a byte goes back to 0xFF by erasing its sector.
    flash.programNext = false;
    storeByte(flash.bankOffset + offset, saveBytes[flash.bankOffset + offset] & value);
    return;
  }
  if (flash.bankNext) {
    flash.bankNext = false;
    if (offset == 0) flash.bankOffset = (value & 1) * FLASH_BANK_SIZE;
    return;
  }
  switch (flash.step) {
  case 0:
    if (offset == 0x5555 && value == 0xAA)
      flash.step = 1;
    else if (value == 0xF0)
      flash.idMode = false; // a lone reset command leaves ID mode too
    return;
  case 1: flash.step = (offset == 0x2AAA && value == 0x55) ? 2 : 0; return;
  default: break;
  }
  flash.step = 0;
  if (flash.eraseArmed) {
    flash.eraseArmed = false;
    if (offset == 0x5555 && value == 0x10)
      fillBlank(0, saveTypeSize(currentType));
    else if (value == 0x30)
      fillBlank(flash.bankOffset + (offset & ~(FLASH_SECTOR_SIZE - 1)), FLASH_SECTOR_SIZE);
    return;
  }
  if (offset != 0x5555) return;
  switch (value) {
  case 0x90: flash.idMode = true; break;
  case 0xF0: flash.idMode = false; break;
  case 0x80: flash.eraseArmed = true; break;
  case 0xA0: flash.programNext = true; break;
  case 0xB0: flash.bankNext = currentType == SAVE_FLASH128; break;
  default: break;
  }
}

uint32_t eepromAddressBits() {
  return currentType == SAVE_EEPROM8K ? 14 : 6;
}

uint32_t streamValue(uint32_t first, uint32_t bits) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bits; ++i)
    v = (v << 1) | eeprom.stream[first + i];
  return v;
}

uint32_t eepromBlock(uint32_t address) {
  // 8 KB holds 1024 blocks: the upper bits of a 14-bit address are not wired.
  return currentType == SAVE_EEPROM8K ? (address & 0x3FF) : (address & 0x3F);
}

// A complete request of the decided size: set up a read, or store a block.
void eepromFinishRequest() {
  uint32_t abits = eepromAddressBits();
  uint32_t block = eepromBlock(streamValue(2, abits));
  if (eeprom.stream[1]) {
    eeprom.reading = true;
    eeprom.readPos = 0;
    eeprom.readBlock = block;
  } else {
    for (uint32_t i = 0; i < 8; ++i)
      storeByte(block * 8 + i, static_cast<uint8_t>(streamValue(2 + abits + 8 * i, 8)));
  }
  eeprom.count = 0;
}

uint32_t requestLength(bool read, uint32_t abits) {
  return 2 + abits + (read ? 0 : EEPROM_BLOCK_BITS) + 1;
}

void decideEeprom(SaveType type) {
  saveSetEepromSize(type);
  logMessage("Save memory: EEPROM of %s, decided by the program's first request",
             type == SAVE_EEPROM8K ? "8 KB" : "512 B");
}
} // namespace

const char* saveTypeName(SaveType type) {
  return type <= SAVE_AUTO ? typeNames[type] : "none";
}

bool saveTypeParse(const char* text, SaveType* type) {
  if (!text) return false;
  for (uint32_t i = 0; i <= SAVE_AUTO; ++i) {
    if (std::strcmp(text, typeNames[i]) == 0) {
      *type = static_cast<SaveType>(i);
      return true;
    }
  }
  return false;
}

uint32_t saveTypeSize(SaveType type) {
  switch (type) {
  case SAVE_SRAM: return SRAM_SIZE;
  case SAVE_FLASH64: return FLASH_BANK_SIZE;
  case SAVE_FLASH128: return 2 * FLASH_BANK_SIZE;
  case SAVE_EEPROM512: return 512;
  case SAVE_EEPROM8K: return 8 * 1024;
  default: return 0;
  }
}

SaveType saveDetectType(const uint8_t* rom, size_t size, const char** idString) {
  if (idString) *idString = nullptr;
  for (size_t at = 0; at + 6 <= size; at += 4) {
    // Every ID string starts with one of three letters: most words are passed over at once.
    const uint8_t c = rom[at];
    if (c != 'S' && c != 'F' && c != 'E') continue;
    for (const IdString& id : idStrings) {
      size_t len = std::strlen(id.text);
      if (at + len <= size && std::memcmp(rom + at, id.text, len) == 0) {
        if (idString) *idString = id.text;
        return id.type;
      }
    }
  }
  return SAVE_NONE;
}

void saveDeviceReset(SaveType type) {
  currentType = type == SAVE_AUTO ? SAVE_NONE : type;
  std::memset(saveBytes, 0xFF, sizeof saveBytes);
  flash = FlashState{};
  eeprom = EepromState{};
  g_saveDirty = 0;
}

SaveType saveType() {
  return currentType;
}

uint8_t* saveData() {
  return saveBytes;
}

uint32_t saveSize() {
  return saveTypeSize(currentType);
}

void saveSetEepromSize(SaveType type) {
  if (currentType == SAVE_EEPROM && (type == SAVE_EEPROM512 || type == SAVE_EEPROM8K)) currentType = type;
}

uint8_t saveRead8(uint32_t address) {
  switch (currentType) {
  case SAVE_SRAM: return saveBytes[address & (SRAM_SIZE - 1)];
  case SAVE_FLASH64:
  case SAVE_FLASH128: {
    uint32_t offset = address & (FLASH_BANK_SIZE - 1);
    if (flash.idMode && offset < 2) return static_cast<uint8_t>(flashId() >> (8 * offset));
    return saveBytes[flash.bankOffset + offset];
  }
  default: return 0xFF; // nothing answers: the pulled-up data lines
  }
}

void saveWrite8(uint32_t address, uint8_t value) {
  switch (currentType) {
  case SAVE_SRAM: storeByte(address & (SRAM_SIZE - 1), value); break;
  case SAVE_FLASH64:
  case SAVE_FLASH128: flashWrite(address & (FLASH_BANK_SIZE - 1), value); break;
  default: break;
  }
}

bool saveIsEeprom() {
  return currentType >= SAVE_EEPROM512 && currentType <= SAVE_EEPROM;
}

void eepromDmaTransfer(uint32_t units) {
  if (currentType != SAVE_EEPROM) return;
  if (units == requestLength(true, 6) || units == requestLength(false, 6))
    decideEeprom(SAVE_EEPROM512);
  else if (units == requestLength(true, 14) || units == requestLength(false, 14))
    decideEeprom(SAVE_EEPROM8K);
}

void eepromWrite16(uint32_t, uint16_t value) {
  if (!saveIsEeprom()) return;
  const uint8_t bit = value & 1;
  // Every request starts with a 1: a 0 outside a request (a stray stop bit) is no start.
  if (eeprom.count == 0 && bit == 0) return;
  eeprom.reading = false;
  if (eeprom.count < EEPROM_STREAM_MAX) eeprom.stream[eeprom.count++] = bit;
  if (currentType == SAVE_EEPROM || eeprom.count < 2) return;
  if (eeprom.count == requestLength(eeprom.stream[1], eepromAddressBits())) eepromFinishRequest();
}

uint16_t eepromRead16(uint32_t) {
  if (!saveIsEeprom()) return 1;
  if (eeprom.count) {
    // A request that was still open: with the size undecided its length decides it, else
    // it was cut short and does nothing.
    if (currentType == SAVE_EEPROM && eeprom.count >= 2) {
      bool read = eeprom.stream[1];
      if (eeprom.count == requestLength(read, 6))
        decideEeprom(SAVE_EEPROM512);
      else if (eeprom.count == requestLength(read, 14))
        decideEeprom(SAVE_EEPROM8K);
    }
    if (currentType != SAVE_EEPROM && eeprom.count == requestLength(eeprom.stream[1], eepromAddressBits()))
      eepromFinishRequest();
    eeprom.count = 0;
  }
  if (!eeprom.reading) return 1; // ready: a write is complete as soon as it is received
  uint32_t pos = eeprom.readPos++;
  if (eeprom.readPos == EEPROM_READ_BITS) eeprom.reading = false;
  if (pos < 4) return 0;
  pos -= 4;
  const uint8_t byte = saveBytes[eeprom.readBlock * 8 + pos / 8];
  return (byte >> (7 - pos % 8)) & 1;
}
