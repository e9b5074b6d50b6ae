// Fuzzes the save-file loader and the save memory's command decoders. The input is a save
// file handed to the hardware profile's reset as the cartridge's save file; then the
// program's side of the chip is played from the same bytes: Flash writes and reads, or an
// EEPROM bit stream with reads between requests.
//
// Input: byte 0, low three bits: the save type (sram, flash64, flash128, eeprom512,
// eeprom8k, eeprom of undecided size, none; 7 counts as sram). The rest is the save file,
// and also the command script: each pair of bytes is an offset low byte and a value for
// Flash and SRAM; for an EEPROM, bit 0 of each byte is a bit sent, and a byte of 0xFF a
// read of the data line.
#include "core/hw_save.h"
#include "core/hw_save_file.h"
#include "core/profile.h"
#include "tests/fuzz/fuzz_util.h"

#include <string>

namespace {
FuzzFile* g_save;

constexpr SaveType fuzzTypes[8] = {SAVE_SRAM,      SAVE_FLASH64,  SAVE_FLASH128, SAVE_EEPROM512,
                                   SAVE_EEPROM8K, SAVE_EEPROM,   SAVE_NONE,     SAVE_SRAM};

void quietReport(SaveReportKind, const std::string&) {}

// The addresses that matter to Flash: the two unlock addresses, 0x0000/0x0001 (ID, bank)
// and the sector starts.
uint32_t flashAddress(uint8_t selector) {
  switch (selector & 3) {
  case 0: return 0x0E005555;
  case 1: return 0x0E002AAA;
  case 2: return 0x0E000000 + (selector >> 7);
  default: return 0x0E000000 + ((selector >> 2) & 0xF) * 0x1000 + (selector >> 6);
  }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  machineSetProfile(MACHINE_HARDWARE);
  fuzzPowerOn();
  g_save = new FuzzFile("game.sav");
  g_saveReport = quietReport;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_saveForcedType = fuzzTypes[data[0] & 7];
  g_save->set(data + 1, size - 1);
  g_saveFileOverride = g_save->path();
  saveReset();

  const uint8_t* script = data + 1;
  const size_t length = size - 1;
  if (saveIsEeprom()) {
    for (size_t i = 0; i < length; ++i) {
      if (script[i] == 0xFF)
        eepromRead16(0x0D000000);
      else
        eepromWrite16(0x0D000000, script[i] & 1);
    }
  } else {
    for (size_t i = 0; i + 1 < length; i += 2) {
      saveWrite8(flashAddress(script[i]), script[i + 1]);
      saveRead8(flashAddress(script[i + 1]));
    }
  }
  // Nothing is written back: the next input's reset would otherwise try to.
  g_saveDirty = 0;
  return 0;
}
