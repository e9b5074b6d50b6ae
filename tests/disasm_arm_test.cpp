#include <gtest/gtest.h>

#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/disasm_text.h"
#include "tests/test_util.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

void poke32(uint32_t address, uint32_t value) {
  std::memcpy(memHostPtr(address), &value, 4);
}

std::string arm(uint32_t word, uint32_t address = 0x08000100) {
  char text[DISASM_ARM_MAX + 1];
  int length = disasmArm(text, word, address);
  EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
  return text;
}

struct ArmCase {
  uint32_t word;
  const char* text;
  uint32_t address = 0x08000100;
};

class DisasmArm : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    poke32(0x08000104, 0xCAFEBABE);
    poke32(0x0800010C, 0x12345678);
  }
};

TEST_F(DisasmArm, EdgeCaseTable) {
  const ArmCase cases[] = {
      {0xE0812003, "ADD R2, R1, R3"},
      {0x00912003, "ADDEQS R2, R1, R3"},
      {0xE1A00122, "MOV R0, R2 LSR #0x2"},
      {0xE1A00022, "MOV R0, R2 LSR #0x20"},
      {0xE1A00062, "MOV R0, R2 ROR #0x20"},
      {0xE1A00042, "MOV R0, R2 ASR #0x20"},
      {0xE0812313, "ADD R2, R1, R3 LSL R3"},
      {0xE28121FF, "ADD R2, R1, #0xC000003F"},
      {0xE3A00000, "MOV R0, #0x0"},
      {0xE1F00001, "MVNS R0, R1"},
      {0xE51F0004, "LDR R0, [$08000104] (=$CAFEBABE)"},
      {0xE59F0004, "LDR R0, [$0800010C] (=$12345678)"},
      {0xE7110102, "LDR R0, [R1, -R2 LSL #0x2]"},
      {0xE6910002, "LDR R0, [R1], R2"},
      {0xE4F10004, "LDRBT R0, [R1], #0x4"},
      {0xE4A10004, "STRT R0, [R1], #0x4"},
      {0xE5A10004, "STR R0, [R1, #0x4]!"},
      {0xE5810000, "STR R0, [R1]"},
      {0xE7310002, "LDR R0, [R1, -R2]!"},
      // PC-based but not the literal form (write-back, byte) keep the plain syntax.
      {0xE5BF0004, "LDR R0, [PC, #0x4]!"},
      {0xE5DF0004, "LDRB R0, [PC, #0x4]"},
      {0xE19100B2, "LDRH R0, [R1, R2]"},
      {0xE11100B2, "LDRH R0, [R1, -R2]"},
      {0xE15100B4, "LDRH R0, [R1, #-0x4]"},
      {0xE1D100F4, "LDRSH R0, [R1, #0x4]"},
      {0xE0D100F4, "LDRSH R0, [R1], #0x4"},
      {0xE0F100F4, "LDRSH R0, [R1], #0x4"}, // W is not shown post-indexed
      {0xE1F100D4, "LDRSB R0, [R1, #0x4]!"},
      {0xE1D100B0, "LDRH R0, [R1]"},
      {0xE1C100D0, "[ Invalid - STRSB ]"},
      {0xE1C100F0, "[ Invalid - STRSH ]"},
      {0xE0010392, "MUL R1, R2, R3"},
      {0xE0210392, "MLA R1, R2, R3, R0"},
      {0xE0810392, "UMULL R0, R1, R2, R3"},
      {0xE0B10392, "UMLALS R0, R1, R2, R3"},
      {0xE0C10392, "SMULL R0, R1, R2, R3"},
      {0xE0E10392, "SMLAL R0, R1, R2, R3"},
      {0xE0410392, "[ Undefined Instruction ]"},
      {0xE1012092, "SWP R2, R2, [R1]"},
      {0x11412092, "SWPNEB R2, R2, [R1]"},
      {0xE1112092, "SWP R2, R2, [R1]"}, // bit 20 is not examined
      {0xE10F0000, "MRS R0, CPSR"},
      {0xE14F0000, "MRS R0, SPSR"},
      {0xE1000010, "MRS R0, CPSR"}, // register-shift encoding of opcode 8
      {0xE129F000, "MSR CPSR_fc, R0"},
      {0xE12FF000, "MSR CPSR, R0"},
      {0xE168F001, "MSR SPSR_flg, R1"},
      {0xE161F011, "MSR SPSR_ctl, R1"},
      {0xE320F000, "MSR CPSR_none, #0x0"},
      {0xE36FF0FF, "MSR SPSR, #0xFF"},
      {0xE12FFF1E, "BX LR"},
      {0x01200011, "BXEQ R1"},
      {0xE1110003, "TSTS R1, R3"},
      {0xE1310003, "TEQS R1, R3"},
      {0xE3510001, "CMPS R1, #0x1"},
      {0xB1710003, "CMNLTS R1, R3"},
      {0xE8BD8006, "LDMIA SP!, {R1,R2,PC}"},
      {0x18D00006, "LDMNEIA R0, {R1,R2}^"},
      {0xE8BD0000, "LDMIA SP!, {}"},
      {0xE92D4010, "STMDB SP!, {R4,LR}"},
      {0xE8010001, "STMDA R1, {R0}"},
      {0xE9810001, "STMIB R1, {R0}"},
      {0xEA000000, "B $08000108"},
      {0xEBFFFFFE, "BL $08000100"},
      {0xFA000000, "BNV $08000108"},
      {0xEAFFFFFD, "B $FFFFFFFC", 0x00000000},
      {0xEA000000, "B $00000000", 0xFFFFFFF8},
      {0xEF123456, "SWI #0x123456"},
      {0xFF000001, "SWINV #0x1"},
      {0xE6000010, "[ Undefined Instruction ]"},
      {0xE3012000, "[ Invalid - TST variant ]"},
      {0xE3412000, "[ Invalid - CMP variant ]"},
      {0xE8F00006, "[ Unpredictable - LDM/STM variant ]"},
      {0xEE000000, "[ Invalid - Coprocessor ]"},
      {0xEC000000, "[ Invalid - Coprocessor ]"},
      // The longest lines: every register in a block transfer.
      {0x18BAFFFF, "LDMNEIA R10!, {R0,R1,R2,R3,R4,R5,R6,R7,R8,R9,R10,R11,R12,SP,LR,PC}"},
      {0x18DAFFFF, "LDMNEIA R10, {R0,R1,R2,R3,R4,R5,R6,R7,R8,R9,R10,R11,R12,SP,LR,PC}^"},
  };
  for (const ArmCase& c : cases)
    EXPECT_EQ(arm(c.word, c.address), c.text) << std::hex << c.word;
  EXPECT_EQ(arm(0x18BAFFFF).size(), static_cast<size_t>(DISASM_ARM_MAX));
}

TEST_F(DisasmArm, EveryConditionPrecedesTheSuffixes) {
  const char* conds[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                           "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
  for (uint32_t c = 0; c < 16; ++c) {
    EXPECT_EQ(arm(c << 28 | 0x05D10000), std::string("LDR") + conds[c] + "B R0, [R1]");
    EXPECT_EQ(arm(c << 28 | 0x08BD0001), std::string("LDM") + conds[c] + "IA SP!, {R0}");
  }
}

TEST(DisasmText, Builders) {
  char t[32];
  int n = appendReg(t, 0, 16); // out of range: nothing
  EXPECT_EQ(n, 0);
  n = appendReg(t, n, 12);
  n = appendText(t, n, " ");
  n = appendSignedImm(t, n, INT32_MIN);
  n = appendText(t, n, " ");
  n = appendImm(t, n, 0);
  n = appendText(t, n, " ");
  n = appendAddress(t, n, 0xABC);
  t[n] = '\0';
  EXPECT_STREQ(t, "R12 #-0x80000000 #0x0 $00000ABC");
  EXPECT_STREQ(psrFieldSuffix(0), "_none");
  EXPECT_STREQ(psrFieldSuffix(8), "_flg");
  EXPECT_STREQ(psrFieldSuffix(13), "_fsc");
  EXPECT_STREQ(psrFieldSuffix(15), "");
}

// Every word must give a non-empty printable line no longer than the longest one, written
// into a buffer of exactly the documented size (the sanitizer build sees any overrun).
void checkArmLine(uint32_t word, uint32_t address) {
  auto text = std::make_unique<char[]>(DISASM_ARM_MAX + 1);
  int length = disasmArm(text.get(), word, address);
  ASSERT_GT(length, 0) << std::hex << word;
  ASSERT_LE(length, DISASM_ARM_MAX) << std::hex << word;
  ASSERT_EQ(std::strlen(text.get()), static_cast<size_t>(length)) << std::hex << word;
  for (int i = 0; i < length; ++i)
    ASSERT_TRUE(text[i] >= 0x20 && text[i] < 0x7F) << std::hex << word;
}

TEST(DisasmArmSweep, EveryDecodeClassAndRandomWords) {
  freshMachine();
  std::mt19937 rng(0x5EED);
  // Bits 27-20 and 7-4 choose the decoding; fill the rest with zeros, ones and noise.
  for (uint32_t key = 0; key < 4096; ++key) {
    uint32_t fixed = (key >> 4) << 20 | (key & 15) << 4;
    const uint32_t fixedMask = 0x0FF000F0;
    for (uint32_t rest : {0u, 0xFFFFFFFFu, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())})
      ASSERT_NO_FATAL_FAILURE(checkArmLine(fixed | (rest & ~fixedMask), rng()));
  }
  for (int i = 0; i < 1000000; ++i)
    ASSERT_NO_FATAL_FAILURE(checkArmLine(rng(), rng()));
}

} // namespace
