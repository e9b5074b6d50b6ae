// Save memory of the hardware profile: each type through its command sequences and across
// two runs, the EEPROM's bit protocol, detection, and the save files (sizes that do not
// match, a FIFO, a read-only folder, a kill in the middle of a write).
#include <gtest/gtest.h>

#include "core/cartridge.h"
#include "core/emu.h"
#include "core/hw_devices.h"
#include "core/hw_save.h"
#include "core/hw_sched.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/sched.h"
#include "tests/test_util.h"

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::vector<std::pair<SaveReportKind, std::string>> g_reports;
void captureReport(SaveReportKind kind, const std::string& message) {
  g_reports.emplace_back(kind, message);
}

// A ROM of 4 KB: an endless loop, and the ID string at a word boundary.
std::vector<uint8_t> romWithId(const char* id, size_t at = 0x200) {
  std::vector<uint8_t> rom(4096, 0);
  const uint8_t loop[4] = {0xFE, 0xFF, 0xFF, 0xEA}; // b .
  std::memcpy(rom.data(), loop, 4);
  if (id) std::memcpy(rom.data() + at, id, std::strlen(id));
  return rom;
}

const char* idFor(SaveType type) {
  switch (type) {
  case SAVE_SRAM: return "SRAM_V113";
  case SAVE_FLASH64: return "FLASH512_V131";
  case SAVE_FLASH128: return "FLASH1M_V103";
  default: return "EEPROM_V124";
  }
}

// ---- The program's side of each chip ------------------------------------------------

void flashCommand(uint8_t command) {
  saveWrite8(0x0E005555, 0xAA);
  saveWrite8(0x0E002AAA, 0x55);
  saveWrite8(0x0E005555, command);
}
void flashProgram(uint32_t offset, uint8_t value) {
  flashCommand(0xA0);
  saveWrite8(0x0E000000 + offset, value);
}
void flashBank(uint8_t bank) {
  flashCommand(0xB0);
  saveWrite8(0x0E000000, bank);
}
void flashEraseSector(uint32_t offset) {
  flashCommand(0x80);
  saveWrite8(0x0E005555, 0xAA);
  saveWrite8(0x0E002AAA, 0x55);
  saveWrite8(0x0E000000 + offset, 0x30);
}
uint16_t flashReadId() {
  flashCommand(0x90);
  uint16_t id = static_cast<uint16_t>(saveRead8(0x0E000000) | saveRead8(0x0E000001) << 8);
  flashCommand(0xF0);
  return id;
}

// The halfwords a DMA transfer carries to the EEPROM: the request bits, one a unit.
void eepromSend(const std::vector<uint8_t>& bits) {
  eepromDmaTransfer(static_cast<uint32_t>(bits.size()));
  for (uint8_t b : bits)
    eepromWrite16(0x0D000000, b);
}
void pushBits(std::vector<uint8_t>* bits, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i)
    bits->push_back(static_cast<uint8_t>((value >> i) & 1));
}
void eepromWriteBlock(int addressBits, uint32_t block, uint64_t data) {
  std::vector<uint8_t> bits{1, 0};
  pushBits(&bits, block, addressBits);
  pushBits(&bits, data, 64);
  bits.push_back(0);
  eepromSend(bits);
}
uint64_t eepromReadBlock(int addressBits, uint32_t block) {
  std::vector<uint8_t> bits{1, 1};
  pushBits(&bits, block, addressBits);
  bits.push_back(0);
  eepromSend(bits);
  uint64_t data = 0;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(eepromRead16(0x0D000000) & 1, 0) << "leading bit " << i;
  for (int i = 0; i < 64; ++i)
    data = (data << 1) | (eepromRead16(0x0D000000) & 1);
  return data;
}

// Writes a recognisable pattern through the chip's own sequences, or checks that it is there.
void pattern(SaveType type, uint8_t seed, bool write) {
  if (type == SAVE_EEPROM512 || type == SAVE_EEPROM8K) {
    int abits = type == SAVE_EEPROM8K ? 14 : 6;
    for (uint32_t b = 0; b < saveTypeSize(type) / 8; b += 7) {
      uint64_t value = 0x0123456789ABCDEFull * (seed + b);
      if (write)
        eepromWriteBlock(abits, b, value);
      else
        ASSERT_EQ(eepromReadBlock(abits, b), value) << b;
    }
    return;
  }
  const bool flash = type != SAVE_SRAM;
  const uint32_t size = flash ? 64 * 1024 : 32 * 1024;
  for (uint32_t bank = 0; bank < (type == SAVE_FLASH128 ? 2u : 1u); ++bank) {
    if (type == SAVE_FLASH128) flashBank(static_cast<uint8_t>(bank));
    for (uint32_t i = 0; i < size; i += flash ? 4093 : 97) {
      uint8_t value = static_cast<uint8_t>(seed + i + bank);
      if (!write)
        ASSERT_EQ(saveRead8(0x0E000000 + i), value) << bank << ":" << i;
      else if (flash)
        flashProgram(i, value);
      else
        saveWrite8(0x0E000000 + i, value);
    }
  }
}

// The hardware profile with a cartridge from a file in a scratch folder; the classic
// machine and the default settings come back at the end.
class HwSave : public ::testing::Test {
protected:
  void SetUp() override {
    g_reports.clear();
    oldReport_ = g_saveReport;
    g_saveReport = captureReport;
    machineSetProfile(MACHINE_HARDWARE);
    emuPowerOn();
  }
  void TearDown() override {
    g_saveForcedType = SAVE_AUTO;
    g_saveFileOverride.clear();
    g_saveFilesEnabled = true;
    g_saveFlashId = 0;
    saveCartridgeLoaded(nullptr, 0);
    machineSetProfile(MACHINE_CLASSIC);
    emuPowerOn();
    g_saveReport = oldReport_;
  }
  // Loads ROM bytes as "game.gba" the way the Open command does.
  void load(const std::vector<uint8_t>& rom, const char* name = "game.gba") {
    writeBinary(name, rom);
    std::string error;
    ASSERT_TRUE(cartLoadFile(name, &error)) << error;
  }
  ScratchDir dir_;
  void (*oldReport_)(SaveReportKind, const std::string&) = nullptr;
};

TEST(SaveDetect, IdStringsAtWordBoundaries) {
  struct Case {
    const char* id;
    size_t at;
    SaveType type;
  };
  const Case cases[] = {
      {"SRAM_V113", 0x100, SAVE_SRAM},       {"SRAM_F_V100", 0x104, SAVE_SRAM},
      {"FLASH_V126", 0x200, SAVE_FLASH64},   {"FLASH512_V131", 0x300, SAVE_FLASH64},
      {"FLASH1M_V103", 0xFF0, SAVE_FLASH128}, {"EEPROM_V124", 0x400, SAVE_EEPROM},
      {"EEPROM_V124", 0x401, SAVE_NONE},     {"SRAM_V", 0x402, SAVE_NONE},
      {"FLASH", 0x100, SAVE_NONE},           {nullptr, 0, SAVE_NONE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rom = romWithId(c.id, c.at);
    EXPECT_EQ(saveDetectType(rom.data(), rom.size()), c.type) << (c.id ? c.id : "(none)") << " at " << c.at;
  }
  // A string cut by the end of the image is no string.
  std::vector<uint8_t> rom = romWithId("SRAM_V", 0xFF8);
  EXPECT_EQ(saveDetectType(rom.data(), 0xFFC), SAVE_NONE);
  EXPECT_EQ(saveDetectType(rom.data(), 0xFFE), SAVE_SRAM);
}

TEST_F(HwSave, EachTypeSurvivesTwoRuns) {
  const SaveType types[] = {SAVE_SRAM, SAVE_FLASH64, SAVE_FLASH128, SAVE_EEPROM512, SAVE_EEPROM8K};
  for (SaveType type : types) {
    SCOPED_TRACE(saveTypeName(type));
    fs::remove("game.sav");
    g_saveForcedType = (type == SAVE_EEPROM512 || type == SAVE_EEPROM8K) ? type : SAVE_AUTO;
    load(romWithId(idFor(type)));
    ASSERT_EQ(saveType(), type);
    EXPECT_EQ(saveFilePath(), "game.sav");
    pattern(type, 0x35, true);
    EXPECT_TRUE(g_saveDirty);
    emuStop(); // stop writes the file
    ASSERT_EQ(fs::file_size("game.sav"), saveTypeSize(type));
    std::vector<uint8_t> file = readBinary("game.sav");
    EXPECT_EQ(std::memcmp(file.data(), saveData(), file.size()), 0);

    // A second run: power on again and load the same cartridge.
    emuPowerOn();
    saveDeviceReset(SAVE_NONE);
    load(romWithId(idFor(type)));
    ASSERT_EQ(saveType(), type);
    pattern(type, 0x35, false);
  }
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(HwSave, FlashCommands) {
  struct Case {
    SaveType type;
    uint16_t overrideId;
    uint16_t id;
  };
  const Case cases[] = {{SAVE_FLASH64, 0, 0x1B32}, {SAVE_FLASH128, 0, 0x1362}, {SAVE_FLASH64, 0xD4BF, 0xD4BF},
                        {SAVE_FLASH128, 0x09C2, 0x09C2}};
  for (const Case& c : cases) {
    g_saveFlashId = c.overrideId;
    saveDeviceReset(c.type);
    EXPECT_EQ(flashReadId(), c.id);
    EXPECT_EQ(saveRead8(0x0E000000), 0xFF) << "ID mode left";
  }
  g_saveFlashId = 0;
  saveDeviceReset(SAVE_FLASH128);
  flashProgram(0x1000, 0x5A);
  flashProgram(0x2FFF, 0x11);
  flashProgram(0x2FFF, 0xF0); // programming clears bits only
  EXPECT_EQ(saveRead8(0x0E002FFF), 0x10);
  flashBank(1);
  EXPECT_EQ(saveRead8(0x0E001000), 0xFF) << "bank 1 is its own memory";
  flashProgram(0x1000, 0x77);
  flashBank(0);
  EXPECT_EQ(saveRead8(0x0E001000), 0x5A);
  EXPECT_EQ(saveRead8(0x0F001000), 0x5A) << "mirrored through both regions";
  flashEraseSector(0x2000); // 0x2000-0x2FFF only
  EXPECT_EQ(saveRead8(0x0E002FFF), 0xFF);
  EXPECT_EQ(saveRead8(0x0E001000), 0x5A);
  // An unlock broken by a wrong address arms nothing.
  saveWrite8(0x0E005555, 0xAA);
  saveWrite8(0x0E002AAB, 0x55);
  saveWrite8(0x0E005555, 0xA0);
  saveWrite8(0x0E001000, 0x00);
  EXPECT_EQ(saveRead8(0x0E001000), 0x5A);
  // Chip erase empties both banks.
  flashCommand(0x80);
  flashCommand(0x10);
  EXPECT_EQ(saveRead8(0x0E001000), 0xFF);
  flashBank(1);
  EXPECT_EQ(saveRead8(0x0E001000), 0xFF);
  // A 64 KB chip has no banks: the bank command is ignored and 0x0000 is programmed later.
  saveDeviceReset(SAVE_FLASH64);
  flashBank(1);
  flashProgram(0x0000, 0x42);
  EXPECT_EQ(saveRead8(0x0E000000), 0x42);
}

TEST_F(HwSave, SramMirrorsAndNoneAnswers) {
  saveDeviceReset(SAVE_SRAM);
  saveWrite8(0x0E000010, 0x99);
  EXPECT_EQ(saveRead8(0x0E008010), 0x99);
  EXPECT_EQ(saveRead8(0x0FFF8010), 0x99);
  EXPECT_FALSE(saveIsEeprom());
  saveDeviceReset(SAVE_NONE);
  saveWrite8(0x0E000010, 0x12);
  EXPECT_EQ(saveRead8(0x0E000010), 0xFF);
  EXPECT_FALSE(g_saveDirty);
  EXPECT_EQ(eepromRead16(0x0D000000), 1);
}

TEST_F(HwSave, EepromSizeDecidedByTheFirstRequest) {
  struct Case {
    int addressBits;
    bool dmaHint; // the DMA tells the transfer length, or only the bit count does
    SaveType decided;
  };
  const Case cases[] = {{6, true, SAVE_EEPROM512}, {14, true, SAVE_EEPROM8K}, {6, false, SAVE_EEPROM512},
                        {14, false, SAVE_EEPROM8K}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addressBits);
    saveDeviceReset(SAVE_EEPROM);
    EXPECT_TRUE(saveIsEeprom());
    std::vector<uint8_t> bits{1, 1};
    pushBits(&bits, 3, c.addressBits);
    bits.push_back(0);
    if (c.dmaHint) eepromDmaTransfer(static_cast<uint32_t>(bits.size()));
    for (uint8_t b : bits)
      eepromWrite16(0x0D000000, b);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(eepromRead16(0x0D000000) & 1, 0) << "leading bit " << i;
    uint64_t blank = 0;
    for (int i = 0; i < 64; ++i)
      blank = (blank << 1) | (eepromRead16(0x0D000000) & 1);
    EXPECT_EQ(blank, ~0ull) << "a blank block";
    EXPECT_EQ(saveType(), c.decided);
    eepromWriteBlock(c.addressBits, 3, 0xFEEDFACECAFEBEEFull);
    EXPECT_EQ(eepromRead16(0x0D000000) & 1, 1) << "ready after the write";
    EXPECT_EQ(eepromReadBlock(c.addressBits, 3), 0xFEEDFACECAFEBEEFull);
    // The block's bytes are stored in the order the bits arrive.
    EXPECT_EQ(saveData()[3 * 8], 0xFE);
    EXPECT_EQ(saveData()[3 * 8 + 7], 0xEF);
  }
  // An 8 KB chip ignores the address bits above its 1024 blocks.
  saveDeviceReset(SAVE_EEPROM8K);
  eepromWriteBlock(14, 0x3C01, 0x1122334455667788ull);
  EXPECT_EQ(eepromReadBlock(14, 0x0001), 0x1122334455667788ull);
}

TEST_F(HwSave, DmaLengthDecidesTheEepromSize) {
  // The request's halfwords in work RAM, sent by DMA 3: its length alone settles the chip's
  // size before any bit is read back (a block read of 68 units settles nothing).
  struct Case {
    bool read;
    int addressBits;
    SaveType decided;
  };
  const Case cases[] = {{true, 6, SAVE_EEPROM512},
                        {false, 6, SAVE_EEPROM512},
                        {true, 14, SAVE_EEPROM8K},
                        {false, 14, SAVE_EEPROM8K}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.addressBits) + (c.read ? " read" : " write"));
    emuPowerOn(); // the transfer starts at the scheduler's next turn, with no stall before it
    saveDeviceReset(SAVE_EEPROM);
    std::vector<uint8_t> bits{1, static_cast<uint8_t>(c.read)};
    pushBits(&bits, 2, c.addressBits);
    if (!c.read) pushBits(&bits, 0x0102030405060708ull, 64);
    bits.push_back(0);
    for (size_t i = 0; i < bits.size(); ++i) {
      uint16_t unit = bits[i];
      std::memcpy(memRanges[2] + 0x100 + 2 * i, &unit, 2);
    }
    hwDmaWrite(0x0D4, 0x0100); // DMA 3: source 0x02000100, destination 0x0D000000
    hwDmaWrite(0x0D6, 0x0200);
    hwDmaWrite(0x0D8, 0x0000);
    hwDmaWrite(0x0DA, 0x0D00);
    hwDmaWrite(0x0DC, static_cast<uint16_t>(bits.size()));
    hwDmaWrite(0x0DE, 0x8000); // at once, halfwords
    hwSchedAdvance(0);
    EXPECT_EQ(saveType(), c.decided);
    if (!c.read) {
      EXPECT_EQ(saveData()[2 * 8], 0x01) << "the block was written";
    }
  }
  emuPowerOn();
  saveDeviceReset(SAVE_EEPROM);
  hwDmaWrite(0x0D4, 0x0000); // 68 units from the EEPROM to work RAM
  hwDmaWrite(0x0D6, 0x0D00);
  hwDmaWrite(0x0D8, 0x0100);
  hwDmaWrite(0x0DA, 0x0200);
  hwDmaWrite(0x0DC, 68);
  hwDmaWrite(0x0DE, 0x8000);
  hwSchedAdvance(0);
  EXPECT_EQ(saveType(), SAVE_EEPROM);
}

TEST_F(HwSave, EepromSizeFromAnEarlierFile) {
  std::vector<uint8_t> old(8192, 0);
  old[8 * 5] = 0xA5;
  writeBinary("game.sav", old);
  load(romWithId("EEPROM_V124"));
  EXPECT_EQ(saveType(), SAVE_EEPROM8K);
  EXPECT_EQ(eepromReadBlock(14, 5), 0xA500000000000000ull);
}

TEST_F(HwSave, WritesAfterASecondOfRest) {
  load(romWithId("SRAM_V113"));
  g_emuState = EMU_RUN;
  saveWrite8(0x0E000000, 0x01);
  g_frameCount += SAVE_FLUSH_FRAMES - 1;
  saveTick();
  EXPECT_FALSE(fs::exists("game.sav")) << "still changing";
  g_frameCount += 1;
  saveTick();
  ASSERT_TRUE(fs::exists("game.sav"));
  EXPECT_EQ(readBinary("game.sav")[0], 0x01);
  // A program that changes it every frame still has it written every ten seconds or so.
  for (uint32_t frame = 1; frame <= SAVE_FLUSH_MAX_FRAMES; ++frame) {
    saveWrite8(0x0E000000, static_cast<uint8_t>(frame + 1));
    g_frameCount += 1;
    saveTick();
    if (frame < SAVE_FLUSH_MAX_FRAMES) {
      ASSERT_EQ(readBinary("game.sav")[0], 0x01) << frame;
    }
  }
  EXPECT_EQ(readBinary("game.sav")[0], static_cast<uint8_t>(SAVE_FLUSH_MAX_FRAMES + 1));
  // A reset writes what is pending, then reads the file back.
  saveWrite8(0x0E000001, 0x02);
  emuReset();
  EXPECT_EQ(readBinary("game.sav")[1], 0x02);
  EXPECT_EQ(saveRead8(0x0E000001), 0x02);
  // Loading another cartridge writes the first one's save to its own file.
  saveWrite8(0x0E000002, 0x03);
  load(romWithId("FLASH1M_V103"), "other.gba");
  EXPECT_EQ(readBinary("game.sav")[2], 0x03);
  EXPECT_EQ(saveFilePath(), "other.sav");
  EXPECT_FALSE(fs::exists("other.sav")) << "nothing changed yet";
}

TEST_F(HwSave, OptionsChooseTypeAndFile) {
  g_saveForcedType = SAVE_FLASH64;
  g_saveFileOverride = "elsewhere.bin";
  load(romWithId("SRAM_V113"));
  EXPECT_EQ(saveType(), SAVE_FLASH64);
  EXPECT_EQ(saveFilePath(), "elsewhere.bin");
  flashProgram(0, 0x12);
  saveFlush();
  EXPECT_EQ(fs::file_size("elsewhere.bin"), 64u * 1024);

  g_saveFileOverride.clear();
  g_saveFilesEnabled = false;
  load(romWithId("SRAM_V113"));
  EXPECT_EQ(saveFilePath(), "");
  saveWrite8(0x0E000000, 1);
  emuStop();
  EXPECT_FALSE(fs::exists("game.sav"));
  g_saveFilesEnabled = true;
  g_saveForcedType = SAVE_NONE;
  load(romWithId("SRAM_V113"));
  EXPECT_EQ(saveType(), SAVE_NONE);
}

TEST_F(HwSave, AFileOfAnotherSizeIsKept) {
  std::vector<uint8_t> odd(1000, 0x5C);
  writeBinary("game.sav", odd);
  load(romWithId("SRAM_V113"));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].first, SAVE_REPORT_WARNING);
  EXPECT_NE(g_reports[0].second.find("holds 1000 bytes, not the 32768 bytes"), std::string::npos)
      << g_reports[0].second;
  EXPECT_EQ(saveRead8(0x0E000000), 0xFF) << "blank memory";
  saveWrite8(0x0E000000, 0x00);
  emuStop();
  emuReset();
  EXPECT_EQ(readBinary("game.sav"), odd);
}

TEST_F(HwSave, AFifoInPlaceIsAnError) {
  ASSERT_EQ(mkfifo("game.sav", 0644), 0);
  load(romWithId("SRAM_V113"));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].first, SAVE_REPORT_ERROR);
  EXPECT_NE(g_reports[0].second.find("'game.sav': not a regular file (a named pipe)"), std::string::npos)
      << g_reports[0].second;
  saveWrite8(0x0E000000, 0x00);
  EXPECT_TRUE(saveFlush());
  EXPECT_TRUE(fs::is_fifo("game.sav"));
  EXPECT_EQ(saveRead8(0x0E000000), 0x00) << "the run goes on";
  std::string reason;
  EXPECT_FALSE(saveFileWriteAtomic("game.sav", saveData(), 16, &reason));
  EXPECT_EQ(reason, "not a regular file (a named pipe)");
}

// Root may write anywhere: the check runs in a child that gives up root first.
TEST_F(HwSave, AReadOnlyFolderIsAnError) {
  fs::create_directory("ro");
  writeBinary("ro/game.gba", romWithId("SRAM_V113"));
  chmod(dir_.path().c_str(), 0755);
  chmod("ro", 0555);
  chmod("ro/game.gba", 0644);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    std::string error;
    if (!cartLoadFile("ro/game.gba", &error)) _exit(11);
    if (g_reports.size() != 1 || g_reports[0].first != SAVE_REPORT_ERROR) _exit(12);
    if (g_reports[0].second.find("folder 'ro' is not writable") == std::string::npos) _exit(13);
    saveWrite8(0x0E000000, 0x00);
    saveFlush();
    if (saveRead8(0x0E000000) != 0x00) _exit(14);
    // Written anyway, the temporary file cannot be made: the error names the folder.
    std::string reason;
    if (saveFileWriteAtomic("ro/game.sav", saveData(), 16, &reason)) _exit(15);
    if (reason.find("Permission denied (creating a file in 'ro')") == std::string::npos) _exit(16);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod("ro", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists("ro/game.sav"));
}

// A writer killed at random moments leaves the old or the new file, never a mix.
TEST_F(HwSave, AKillDuringAWriteLeavesAWholeFile) {
  constexpr size_t SIZE = SAVE_MAX_SIZE;
  std::vector<uint8_t> first(SIZE, 0xEE);
  std::string reason;
  ASSERT_TRUE(saveFileWriteAtomic("kill.sav", first.data(), SIZE, &reason)) << reason;
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<uint8_t> content(SIZE);
      for (uint32_t i = 0;; ++i) {
        std::memset(content.data(), static_cast<int>(i & 0x7F), SIZE);
        saveFileWriteAtomic("kill.sav", content.data(), SIZE, nullptr);
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::vector<uint8_t> now = readBinary("kill.sav");
    ASSERT_EQ(now.size(), SIZE) << "round " << round;
    for (size_t i = 1; i < SIZE; ++i)
      ASSERT_EQ(now[i], now[0]) << "round " << round << ", torn at byte " << i;
  }
  // Killed writers may leave their temporary file; the save file itself is whole.
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().rfind("kill.sav.tmp-", 0) == 0) fs::remove(entry.path());
}

TEST_F(HwSave, ClassicProfileWritesNoFile) {
  machineSetProfile(MACHINE_CLASSIC);
  emuPowerOn();
  load(romWithId("SRAM_V113"));
  EXPECT_EQ(memWrite8(0x0E000000, 0x12), 0) << "the classic save area stays read-only";
  emuStart();
  for (int i = 0; i < 20; ++i)
    emuRunSlice();
  emuStop();
  emuRunSlice();
  EXPECT_FALSE(fs::exists("game.sav"));
}

// A link at the save file's name keeps pointing at the file it names; a replaced file keeps
// its permissions, a new one gets 0666 less the umask.
TEST(SaveFileWrite, LinksAndPermissions) {
  ScratchDir dir;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  std::string reason;
  mode_t oldMask = umask(027);
  ASSERT_TRUE(saveFileWriteAtomic("new.sav", bytes, 4, &reason)) << reason;
  umask(oldMask);
  EXPECT_EQ(fs::status("new.sav").permissions(), fs::perms(0640));
  fs::create_directory("real");
  writeBinary("real/game.sav", {9});
  chmod("real/game.sav", 0600);
  fs::create_symlink("real/game.sav", "link.sav");
  ASSERT_TRUE(saveFileWriteAtomic("link.sav", bytes, 4, &reason)) << reason;
  EXPECT_TRUE(fs::is_symlink("link.sav"));
  EXPECT_EQ(readBinary("real/game.sav"), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(fs::status("real/game.sav").permissions(), fs::perms(0600));
  EXPECT_EQ(std::distance(fs::directory_iterator("real"), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(SaveFileName, BesideTheRom) {
  EXPECT_EQ(saveFileNameFor("dir/game.gba"), "dir/game.sav");
  EXPECT_EQ(saveFileNameFor("game"), "game.sav");
  EXPECT_EQ(saveFileNameFor("a.b/game"), "a.b/game.sav");
  EXPECT_EQ(saveFileNameFor("dir/.hidden"), "dir/.hidden.sav");
}
} // namespace
