// Loading ELF executables: segments into the cartridge area and work RAM, the work RAM part
// kept across resets, the symbols, and damaged files refused whole.
#include <gtest/gtest.h>

#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/elf.h"
#include "core/emu.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "debugger/symbols.h"
#include "tests/test_util.h"

#include <functional>

namespace {

constexpr uint32_t IWRAM_TABLE = 0x03000000;
constexpr uint32_t IWRAM_RESULT = 0x03000010;
constexpr uint32_t EWRAM_EXTRA = 0x02000000;

std::vector<uint8_t> programElf() {
  return readBinary(romPath("tests/elf_program.elf"));
}

uint32_t get32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The program header of segment i and the section header of the file's symbol table.
size_t phdr(const std::vector<uint8_t>& f, int i) {
  return get32(f, 28) + 32u * i;
}
size_t symtabHeader(const std::vector<uint8_t>& f) {
  const uint32_t shoff = get32(f, 32), shnum = f[48] | f[49] << 8;
  for (uint32_t i = 0; i < shnum; ++i)
    if (get32(f, shoff + 40 * i + 4) == 2) return shoff + 40 * i;
  ADD_FAILURE() << "no symbol table";
  return 0;
}
// The segment of the file that loads at this address.
int segmentAt(const std::vector<uint8_t>& f, uint32_t address) {
  for (int i = 0; i < (f[44] | f[45] << 8); ++i)
    if (get32(f, phdr(f, i) + 12) == address) return i;
  ADD_FAILURE() << "no segment at " << address;
  return 0;
}

class ElfLoad : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    logStartup();
  }
  void TearDown() override {
    logShutdown();
    symbolsClear();
  }
  ScratchDir dir_;
};

TEST_F(ElfLoad, SegmentsGoToTheirLoadAddressesAndWorkRamSurvivesReset) {
  writeBinary("program.elf", programElf());
  std::string error;
  ASSERT_TRUE(cartLoadFile("program.elf", &error)) << error;
  // The cartridge holds exactly what the binary image of the same link holds.
  const std::vector<uint8_t> bin = readBinary(romPath("tests/elf_program.bin"));
  EXPECT_EQ(std::memcmp(memRanges[8], bin.data(), bin.size()), 0);
  EXPECT_EQ(memRead16(0x08000000 + uint32_t(bin.size())), bin.size() / 2) << "the pattern after the image";
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(memRead32(IWRAM_TABLE + 4 * i), i + 1);
  EXPECT_EQ(memRead32(EWRAM_EXTRA), 0x100u);
  EXPECT_EQ(g_cpuState.r[15], 0x08000004u) << "the machine starts at the cartridge";

  // The program changes work RAM; a reset clears it and puts the loaded part back.
  memWrite32(IWRAM_TABLE, 99);
  memWrite32(IWRAM_RESULT, 77);
  emuReset();
  EXPECT_EQ(memRead32(IWRAM_TABLE), 1u);
  EXPECT_EQ(memRead32(IWRAM_RESULT), 0u) << "zeros up to the segment's size";

  // Any other cartridge drops the program's work RAM part and symbols.
  writeBinary("plain.gba", bin);
  ASSERT_TRUE(cartLoadFile("plain.gba", &error)) << error;
  EXPECT_EQ(memRead32(IWRAM_TABLE), 0u);
  EXPECT_EQ(symbolCount(), 0u);
}

// Data linked to run in work RAM but loaded in the cartridge (an LMA apart from its VMA)
// stays at its load address for the start-up code to copy; only its file bytes are placed.
TEST_F(ElfLoad, LoadAddressesWinOverRunAddresses) {
  std::vector<uint8_t> f = programElf();
  const size_t iwram = phdr(f, segmentAt(f, IWRAM_TABLE));
  put32(f, iwram + 12, 0x08000100); // p_paddr; p_vaddr stays 0x03000000
  writeBinary("lma.elf", f);
  std::string error;
  ASSERT_TRUE(cartLoadFile("lma.elf", &error)) << error;
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(memRead32(0x08000100 + 4 * i), i + 1);
  EXPECT_EQ(memRead16(0x08000110), 0x88u) << "no zeros past the file's bytes in the cartridge";
  EXPECT_EQ(memRead32(IWRAM_TABLE), 0u);
}

TEST_F(ElfLoad, KeepsFunctionsAndObjectsWithTheirState) {
  writeBinary("program.elf", programElf());
  std::string error;
  ASSERT_TRUE(cartLoadFile("program.elf", &error)) << error;
  struct Case {
    const char* name;
    uint32_t address;
    bool function, thumb;
  } cases[] = {
      {"_start", 0x08000000, true, false},     {"arm_done", 0x08000020, true, false},
      {"thumb_sum", 0x08000030, true, true},   {"thumb_extra", 0x0800004A, true, true},
      {"table", IWRAM_TABLE, false, false},    {"result", IWRAM_RESULT, false, false},
      {"message", 0x0800005C, false, false},   {"extra", EWRAM_EXTRA, false, false},
  };
  for (const Case& c : cases) {
    const ElfSymbol* s = symbolFind(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->address, c.address) << c.name;
    EXPECT_EQ(s->function, c.function) << c.name;
    EXPECT_EQ(s->thumb, c.thumb) << c.name;
  }
  // Labels, mapping symbols ($a, $t, $d) and file names are no functions or objects.
  EXPECT_EQ(symbolFind("idle"), nullptr);
  EXPECT_EQ(symbolFind("$t"), nullptr);
  EXPECT_EQ(symbolCount(), std::size(cases));
}

// Each damage is made on the valid program; the file is refused with its reason, and none
// of it stays: the cartridge area holds its pattern, work RAM and the symbols are empty.
TEST_F(ElfLoad, RefusesDamagedFilesWhole) {
  const std::vector<uint8_t> good = programElf();
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Damage damage;
    const char* reason;
  } cases[] = {
      {"64-bit class", [](auto& f) { f[4] = 2; }, "no 32-bit ELF file"},
      {"big-endian", [](auto& f) { f[5] = 2; }, "no little-endian ELF file"},
      {"another machine", [](auto& f) { put16(f, 18, 3); }, "no ARM program"},
      {"an object file", [](auto& f) { put16(f, 16, 1); }, "no executable"},
      {"header cut short", [](auto& f) { f.resize(40); }, "ELF header is cut short"},
      {"program headers cut off", [](auto& f) { f.resize(100); }, "program header table lies outside the file"},
      {"absurd segment count", [](auto& f) { put16(f, 44, 0xFFFF); }, "more than 256"},
      {"program headers over the ELF header", [](auto& f) { put32(f, 28, 8); }, "overlaps the ELF header"},
      {"tables overlapping", [](auto& f) { put32(f, 32, get32(f, 28) + 16); }, "overlaps the section header table"},
      {"short program header entries", [](auto& f) { put16(f, 42, 16); }, "entries of a wrong size"},
      {"section headers cut off", [](auto& f) { f.resize(get32(f, 32) + 20); }, "section header table lies outside"},
      {"segment out of the file",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, 0x08000000)) + 4, 0xFFFFFFF0); }, "lies outside the file"},
      {"segment in video RAM",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, 0x08000000)) + 12, 0x06000000); },
       "lies outside the cartridge area and work RAM"},
      {"segment past the end of work RAM",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, IWRAM_TABLE)) + 20, 0x8001); },
       "lies outside the cartridge area and work RAM"},
      {"segment past the end of the address space",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, 0x08000000)) + 12, 0xFFFFFFF0); },
       "lies outside the cartridge area and work RAM"},
      {"segments overlapping",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, EWRAM_EXTRA)) + 12, IWRAM_TABLE + 4); }, "overlaps another segment"},
      {"more file than memory",
       [](auto& f) { put32(f, phdr(f, segmentAt(f, 0x08000000)) + 20, 2); }, "more bytes in the file than in memory"},
      {"no loadable segment",
       [](auto& f) {
         for (int i = 0; i < (f[44] | f[45] << 8); ++i)
           put32(f, phdr(f, i), 6);
       },
       "no loadable segment"},
      {"symbol entries of a wrong size", [](auto& f) { put32(f, symtabHeader(f) + 36, 0); }, "wrong size"},
      {"symbol table out of the file", [](auto& f) { put32(f, symtabHeader(f) + 16, 0x7FFFFFF0); },
       "symbol table lies outside the file"},
      {"no string table", [](auto& f) { put32(f, symtabHeader(f) + 24, 0); }, "names no string table"},
      {"names outside the strings",
       [](auto& f) {
         const size_t sym = get32(f, symtabHeader(f) + 16) + 16 * 27; // thumb_sum
         put32(f, sym, 0x00FFFFFF);
       },
       "name lies outside the string table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // A valid program first, so that leftovers of it would show.
    writeBinary("good.elf", good);
    ASSERT_TRUE(cartLoadFile("good.elf", &error)) << error;
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    writeBinary("bad.elf", bad);
    EXPECT_FALSE(cartLoadFile("bad.elf", &error));
    EXPECT_NE(error.find("'bad.elf'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(memRead16(0x08000000), 0u) << "the pattern alone";
    EXPECT_EQ(memRead16(0x08000040), 0x20u);
    EXPECT_EQ(memRead32(IWRAM_TABLE), 0u);
    EXPECT_EQ(memRead32(EWRAM_EXTRA), 0u);
    EXPECT_EQ(symbolCount(), 0u);
    EXPECT_EQ(g_emuState, EMU_IDLE);
  }
}

TEST_F(ElfLoad, SymbolsOfAnotherFileAddToTheBinaryImage) {
  std::string error;
  writeBinary("program.bin", readBinary(romPath("tests/elf_program.bin")));
  writeBinary("program.elf", programElf());
  ASSERT_TRUE(cartLoadFile("program.bin", &error)) << error;
  ASSERT_TRUE(cartLoadSymbols("program.elf", &error)) << error;
  EXPECT_EQ(memRead32(IWRAM_TABLE), 0u) << "only the symbols come";
  ASSERT_NE(symbolFind("thumb_sum"), nullptr);
  EXPECT_FALSE(cartLoadSymbols("program.bin", &error));
  EXPECT_NE(error.find("no ELF file"), std::string::npos) << error;
}

TEST(ElfSymbols, LookupsByAddressAndName) {
  std::vector<ElfSymbol> table = {
      {"main", 0x08000100, 0x40, true, false, true},
      {"helper", 0x08000200, 0, true, true, false},  // size unknown: up to the next symbol
      {"next", 0x08000280, 8, true, false, true},
      {"counter", 0x03000000, 4, false, false, true},
      {"counter", 0x03000100, 4, false, false, false}, // a local of the same name
  };
  symbolsSet(table);
  char text[SYMBOL_TEXT_MAX];
  struct Case {
    uint32_t address;
    const char* text;
  } cases[] = {
      {0x08000100, "<main>"}, {0x0800013C, "<main+0x3C>"}, {0x08000140, ""},
      {0x08000202, "<helper+0x2>"}, {0x0800027E, "<helper+0x7E>"}, {0x08000284, "<next+0x4>"},
      {0x08000288, ""}, {0x03000002, "<counter+0x2>"}, {0x07FFFFFF, ""},
  };
  for (const Case& c : cases) {
    symbolFormat(text, sizeof text, c.address);
    EXPECT_STREQ(text, c.text) << std::hex << c.address;
  }
  uint32_t address = 0;
  EXPECT_TRUE(symbolParse("counter", &address));
  EXPECT_EQ(address, 0x03000000u) << "the global one";
  EXPECT_TRUE(symbolParse("main+0x10", &address));
  EXPECT_EQ(address, 0x08000110u);
  EXPECT_TRUE(symbolParse("main+16", &address));
  EXPECT_EQ(address, 0x08000110u);
  EXPECT_FALSE(symbolParse("main+", &address));
  EXPECT_FALSE(symbolParse("mian", &address));
  symbolLabel(text, sizeof text, 0x08000200);
  EXPECT_STREQ(text, "helper:");
  symbolLabel(text, sizeof text, 0x08000202);
  EXPECT_STREQ(text, "");
  // A long name is cut in the texts.
  symbolsSet({{std::string(300, 'n'), 0x08000000, 4, true, false, true}});
  EXPECT_EQ(symbolFormat(text, sizeof text, 0x08000000), int(SYMBOL_TEXT_NAME_MAX + 2));
  symbolsClear();
  EXPECT_EQ(symbolFormat(text, sizeof text, 0x08000100), 0);
}

} // namespace
