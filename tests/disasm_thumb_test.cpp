#include <gtest/gtest.h>

#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "tests/test_util.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

void poke16(uint32_t address, uint16_t value) {
  std::memcpy(memHostPtr(address), &value, 2);
}
void poke32(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

std::string thumb(uint32_t halfword, uint32_t address = 0x08000100) {
  char text[DISASM_THUMB_MAX + 1];
  disasmThumb(text, halfword, address);
  return text;
}

struct ThumbCase {
  uint32_t halfword;
  const char* text;
  uint32_t address = 0x08000100;
};

class DisasmThumb : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    poke32(0x08000108, 0xCAFEBABE);
  }
};

TEST_F(DisasmThumb, EdgeCaseTable) {
  const ThumbCase cases[] = {
      {0x0000, "LSL R0, R0, #0x0"},
      {0x0808, "LSR R0, R1, #0x20"},
      {0x08C8, "LSR R0, R1, #0x3"},
      {0x1008, "ASR R0, R1, #0x20"},
      {0x1888, "ADD R0, R1, R2"},
      {0x1C48, "ADD R0, R1, #0x1"},
      {0x1E48, "SUB R0, R1, #0x1"},
      {0x28FF, "CMP R0, #0xFF"},
      {0x2700, "MOV R7, #0x0"},
      {0x4348, "MUL R0, R1"},
      {0x4249, "NEG R1, R1"},
      {0x4408, "(Undefined) ADD R0, R1"},
      {0x4488, "ADD R8, R1"},
      {0x4540, "CMP R0, R8"},
      {0x46F7, "MOV PC, LR"},
      {0x4770, "BX LR"},
      {0x4780, "BX R0"},
      {0x4801, "LDR R0,[r15, #0x4] (=$CAFEBABE)"},
      {0x4801, "LDR R0,[r15, #0x4] (=$CAFEBABE)", 0x08000102}, // PC rounded down
      {0x5088, "STR R0,[R1, R2]"},
      {0x5C88, "LDRB R0,[R1, R2]"},
      {0x5288, "STRH R0,[R1, R2]"},
      {0x5688, "LDSB R0,[R1, R2]"},
      {0x5A88, "LDRH R0,[R1, R2]"},
      {0x5E88, "LDSH R0,[R1, R2]"},
      {0x6088, "STR R0,[R1, #0x8]"},
      {0x7888, "LDRB R0,[R1, #0x2]"},
      {0x8888, "LDRH R0,[R1, #0x4]"},
      {0x9801, "LDR R0,[r13, #0x4]"},
      {0x9001, "STR R0,[r13, #0x4]"},
      {0xA001, "ADD R0, r15, #0x4"},
      {0xA801, "ADD R0, r13, #0x4"},
      {0xB084, "ADD r13,-#0x10"},
      {0xB004, "ADD r13,#0x10"},
      {0xB4FF, "PUSH {R0, R1, R2, R3, R4, R5, R6, R7}"},
      {0xBD80, "POP {R7, PC}"},
      {0xB100, "PUSH {LR}"},
      {0xBE00, "POP {}"}, // bits 10-9 are not examined
      {0xC800, "LDMIA R0!,{}"},
      {0xC003, "STMIA R0!,{R0, R1}"},
      {0xD0FE, "BEQ $08000100"},
      {0xD17F, "BNE $08000202"},
      {0xDEFE, "(UNDEFINED) EEP $08000100"},
      {0xDF01, "SWI $00000001"},
      {0xDFFF, "SWI $000000FF"},
      {0xE400, "B $07FFF904"},
      {0xE7FE, "B $00000000", 0x00000000},
      {0xE000, "B $00000002", 0xFFFFFFFE},
      {0xE800, "Undefined"},
      {0xF800, "(BL Part 2)"},
      // The longest lines.
      {0xC8FF, "LDMIA R0!,{R0, R1, R2, R3, R4, R5, R6, R7}"},
      {0xB5FF, "PUSH {R0, R1, R2, R3, R4, R5, R6, R7, LR}"},
      {0xBDFF, "POP {R0, R1, R2, R3, R4, R5, R6, R7, PC}"},
  };
  for (const ThumbCase& c : cases)
    EXPECT_EQ(thumb(c.halfword, c.address), c.text) << std::hex << c.halfword;
  EXPECT_EQ(thumb(0xC8FF).size(), static_cast<size_t>(DISASM_THUMB_MAX));
}

TEST_F(DisasmThumb, LongBranchWithLinkTakesTheNextHalfword) {
  poke16(0x08000102, 0xF802);
  EXPECT_EQ(thumb(0xF000), "BL $08000108");
  poke16(0x08000102, 0x0000); // whatever follows, the first half shows a full target
  EXPECT_EQ(thumb(0xF000), "BL $08000104");
  poke16(0x08000102, 0xFFFE);
  EXPECT_EQ(thumb(0xF7FF), "BL $08000100");
  poke16(0x08000102, 0xF800);
  EXPECT_EQ(thumb(0xF400), "BL $07C00104");
}

TEST_F(DisasmThumb, ValuesAboveSixteenBitsGiveAnEmptyText) {
  EXPECT_EQ(thumb(0x10000), "");
  EXPECT_EQ(thumb(0xFFFFFFFF), "");
}

TEST(DisasmThumbSweep, EveryHalfwordFitsItsBuffer) {
  freshMachine();
  std::memset(memRanges[8], 0xFF, 0x1000); // long-branch halves and literals of all ones
  auto text = std::make_unique<char[]>(DISASM_THUMB_MAX + 1);
  for (uint32_t address : {0x08000100u, 0xFFFFFFFEu}) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
      disasmThumb(text.get(), h, address);
      size_t length = std::strlen(text.get());
      ASSERT_GT(length, 0u) << std::hex << h;
      ASSERT_LE(length, static_cast<size_t>(DISASM_THUMB_MAX)) << std::hex << h;
      for (size_t i = 0; i < length; ++i)
        ASSERT_TRUE(text[i] >= 0x20 && text[i] < 0x7F) << std::hex << h;
    }
  }
}

} // namespace
