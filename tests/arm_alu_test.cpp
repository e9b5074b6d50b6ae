// ARM data processing, PSR transfers and multiplies, one instruction per case.
#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/arm_fixture.h"

namespace {
// Each case gives the instruction word, the starting registers and CPSR, the expected registers
// and CPSR, and last the cycle count the group comments speak of.
constexpr uint32_t N = CPSR_N, Z = CPSR_Z, C = CPSR_C, V = CPSR_V;
constexpr uint32_t SYS = ARM_SYS;
// A case that sets flags starts with these bits and expects them gone. MRS, which stores no flags,
// expects them kept.
constexpr uint32_t RESERVED = 0x0F000000; // CPSR bits 27-24: cleared by every flag store
// r15 results are written relative to the instruction's own address. After a write to r15 it reads
// as target + 4, so MOV r15, r14 with r14 = X + 0x100 gives X + 0x104.
constexpr uint32_t X = ARM_CODE;          // address of the instruction

// A register shift uses only Rs's low byte, so 0x100 acts as 0 and keeps C. LSL by 32 gives 0 with
// C = bit 0, and by 33 or more gives 0 with C clear. ROR by 36 rotates by 36 & 31 = 4: 0x1F
// becomes 0xF0000001 with C = bit 31. ADCS adds the old C, not the shifter's carry: 1 +
// (0x80000001 LSL 1 = 2) + 0 = 3. r15 as Rn reads X + 8, but as a register-shifted Rm it reads X +
// 12.
const std::vector<ArmCase> dataProcessingCases = {
    // Shifts by an immediate amount and their carries.
    {"MOVS r0, r1, LSL #0 keeps C",
     0xE1B00001,
     {{1, 0x80000001}},
     C | SYS,
     {},
     {{0, 0x80000001}},
     N | C | SYS,
     {},
     1},
    {"MOVS r0, r1, LSL #1 carries bit 31", 0xE1B00081, {{1, 0x80000001}}, SYS, {}, {{0, 2}}, C | SYS, {}, 1},
    {"MOVS r0, r1, LSR #32", 0xE1B00021, {{1, 0x80000000}}, SYS, {}, {{0, 0}}, Z | C | SYS, {}, 1},
    {"MOVS r0, r1, ASR #32", 0xE1B00041, {{1, 0x80000000}}, SYS, {}, {{0, 0xFFFFFFFF}}, N | C | SYS, {}, 1},
    {"MOVS r0, r1, RRX", 0xE1B00061, {{1, 3}}, C | SYS, {}, {{0, 0x80000001}}, N | C | SYS, {}, 1},
    {"MOVS r0, r1, RRX with C clear", 0xE1B00061, {{1, 2}}, SYS, {}, {{0, 1}}, SYS, {}, 1},
    {"MOV r0, r1, RRX reads C and keeps it",
     0xE1A00061,
     {{1, 2}},
     C | SYS,
     {},
     {{0, 0x80000001}},
     C | SYS,
     {},
     1},
    // Shifts by a register: one extra cycle; only the bottom byte of Rs counts.
    {"MOVS r0, r1, LSL r2 (0x100)",
     0xE1B00211,
     {{1, 0x80000001}, {2, 0x100}},
     C | SYS,
     {},
     {{0, 0x80000001}},
     N | C | SYS,
     {},
     2},
    {"MOVS r0, r1, LSL r2 (32)",
     0xE1B00211,
     {{1, 0x80000001}, {2, 32}},
     SYS,
     {},
     {{0, 0}},
     Z | C | SYS,
     {},
     2},
    {"MOVS r0, r1, LSL r2 (33)",
     0xE1B00211,
     {{1, 0x80000001}, {2, 33}},
     C | SYS,
     {},
     {{0, 0}},
     Z | SYS,
     {},
     2},
    {"MOVS r0, r1, LSL r2 (255)",
     0xE1B00211,
     {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}},
     C | SYS,
     {},
     {{0, 0}},
     Z | SYS,
     {},
     2},
    {"MOVS r0, r1, LSR r2 (32)",
     0xE1B00231,
     {{1, 0x80000000}, {2, 32}},
     SYS,
     {},
     {{0, 0}},
     Z | C | SYS,
     {},
     2},
    {"MOVS r0, r1, LSR r2 (33)",
     0xE1B00231,
     {{1, 0x80000000}, {2, 33}},
     C | SYS,
     {},
     {{0, 0}},
     Z | SYS,
     {},
     2},
    {"MOVS r0, r1, ASR r2 (40)",
     0xE1B00251,
     {{1, 0x80000000}, {2, 40}},
     SYS,
     {},
     {{0, 0xFFFFFFFF}},
     N | C | SYS,
     {},
     2},
    {"MOVS r0, r1, ROR r2 (32)",
     0xE1B00271,
     {{1, 0x80000001}, {2, 32}},
     SYS,
     {},
     {{0, 0x80000001}},
     N | C | SYS,
     {},
     2},
    {"MOVS r0, r1, ROR r2 (36)",
     0xE1B00271,
     {{1, 0x1F}, {2, 36}},
     SYS,
     {},
     {{0, 0xF0000001}},
     N | C | SYS,
     {},
     2},
    {"MOV r0, r1, LSL r2 leaves the flags",
     0xE1A00211,
     {{1, 1}, {2, 32}},
     C | SYS,
     {},
     {{0, 0}},
     C | SYS,
     {},
     2},
    // Immediates: a nonzero rotation gives C = bit 31.
    {"ANDS r0, r0, #0xFF000000",
     0xE21004FF,
     {{0, 0xFF00FF00}},
     SYS,
     {},
     {{0, 0xFF000000}},
     N | C | SYS,
     {},
     1},
    {"ANDS r0, r0, #0xFF keeps C and V",
     0xE21000FF,
     {{0, 0x100}},
     C | V | RESERVED | SYS,
     {},
     {{0, 0}},
     Z | C | V | SYS,
     {},
     1},
    {"TST r0, #0x80000000", 0xE3100102, {{0, 0x80000000}}, SYS, {}, {}, N | C | SYS, {}, 1},
    {"MVNS r0, #0", 0xE3F00000, {}, Z | SYS, {}, {{0, 0xFFFFFFFF}}, N | SYS, {}, 1},
    // Logical operations.
    {"TEQ r0, r1, LSR #1", 0xE13000A1, {{1, 1}}, SYS, {}, {}, Z | C | SYS, {}, 1},
    {"BICS r0, r1, r2", 0xE1D10002, {{1, 0xFF}, {2, 0x0F}}, SYS, {}, {{0, 0xF0}}, SYS, {}, 1},
    {"ORRS r0, r1, r2", 0xE1910002, {{1, 0x80000000}, {2, 1}}, SYS, {}, {{0, 0x80000001}}, N | SYS, {}, 1},
    {"EORS r0, r1, r2", 0xE0310002, {{1, 0x1234}, {2, 0x1234}}, SYS, {}, {{0, 0}}, Z | SYS, {}, 1},
    // Arithmetic: C is NOT borrow after subtractions, the carry out after additions.
    {"SUBS borrow", 0xE0510002, {{1, 0}, {2, 1}}, SYS, {}, {{0, 0xFFFFFFFF}}, N | SYS, {}, 1},
    {"SUBS overflow", 0xE0510002, {{1, 0x80000000}, {2, 1}}, SYS, {}, {{0, 0x7FFFFFFF}}, C | V | SYS, {}, 1},
    {"SUBS equal", 0xE0510002, {{1, 5}, {2, 5}}, SYS, {}, {{0, 0}}, Z | C | SYS, {}, 1},
    {"SBCS with C clear", 0xE0D10002, {{1, 5}, {2, 5}}, SYS, {}, {{0, 0xFFFFFFFF}}, N | SYS, {}, 1},
    {"SBCS with C set", 0xE0D10002, {{1, 5}, {2, 5}}, C | SYS, {}, {{0, 0}}, Z | C | SYS, {}, 1},
    {"RSCS with C clear", 0xE0F10002, {{1, 1}, {2, 0}}, SYS, {}, {{0, 0xFFFFFFFE}}, N | SYS, {}, 1},
    {"RSBS r0, r1, #0 of 0x80000000",
     0xE2710000,
     {{1, 0x80000000}},
     SYS,
     {},
     {{0, 0x80000000}},
     N | V | SYS,
     {},
     1},
    {"ADDS carry", 0xE0910002, {{1, 0xFFFFFFFF}, {2, 1}}, SYS, {}, {{0, 0}}, Z | C | SYS, {}, 1},
    {"ADDS overflow", 0xE0910002, {{1, 0x7FFFFFFF}, {2, 1}}, SYS, {}, {{0, 0x80000000}}, N | V | SYS, {}, 1},
    {"ADCS takes C from before the shift",
     0xE0B10082,
     {{1, 1}, {2, 0x80000001}},
     RESERVED | SYS,
     {},
     {{0, 3}},
     SYS,
     {},
     1},
    {"ADC r0, r1, r2 with C", 0xE0A10002, {{1, 1}, {2, 1}}, C | SYS, {}, {{0, 3}}, C | SYS, {}, 1},
    {"SBC r0, r1, r2 with C clear", 0xE0C10002, {{1, 5}, {2, 2}}, SYS, {}, {{0, 2}}, SYS, {}, 1},
    {"RSC r0, r1, r2 with C", 0xE0E10002, {{1, 2}, {2, 5}}, C | SYS, {}, {{0, 3}}, C | SYS, {}, 1},
    {"CMN r0, #0 with r0 = -1", 0xE3700000, {{0, 0xFFFFFFFF}}, C | SYS, {}, {}, N | SYS, {}, 1},
    {"CMN r0, #0 with r0 = 0", 0xE3700000, {}, C | SYS, {}, {}, Z | SYS, {}, 1},
    {"CMN r0, r1 negative r0",
     0xE1700001,
     {{0, 0x80000000}, {1, 0x80000000}},
     SYS,
     {},
     {},
     Z | C | V | SYS,
     {},
     1},
    {"CMN r0, r1 positive r0", 0xE1700001, {{0, 1}, {1, 0x80000000}}, SYS, {}, {}, N | SYS, {}, 1},
    {"CMP r0, r1", 0xE1500001, {{0, 1}, {1, 2}}, Z | C | SYS, {}, {}, N | SYS, {}, 1},
    // r15 as an operand and as the destination.
    {"ADD r15, r15, #0", 0xE28FF000, {}, SYS, {}, {{15, X + 12}}, SYS, {}, 3},
    {"MOV r15, r14", 0xE1A0F00E, {{14, X + 0x100}}, SYS, {}, {{15, X + 0x104}}, SYS, {}, 3},
    {"MOV r15, r14 keeps the low bits",
     0xE1A0F00E,
     {{14, X + 0x102}},
     SYS,
     {},
     {{15, X + 0x106}},
     SYS,
     {},
     3},
    {"ADD r0, r15, r1, LSL r2 reads +8", 0xE08F0211, {{1, 1}, {2, 2}}, SYS, {}, {{0, X + 12}}, SYS, {}, 2},
    {"ADD r0, r1, r15, LSL r2 reads +12", 0xE081021F, {}, SYS, {}, {{0, X + 12}}, SYS, {}, 2},
};

// MSR CPSR_f with 0x05 rotated by 4 writes 0x50000000, which is Z and V. It replaces C and the
// reserved bits but keeps the control byte. Writing mode 0x12 switches r13 to the IRQ bank, so the
// 0x1234 written in System mode is no longer seen.
const std::vector<ArmCase> psrCases = {
    {"MRS r0, CPSR",
     0xE10F0000,
     {},
     N | RESERVED | 0xC0 | SYS,
     {},
     {{0, N | RESERVED | 0xC0 | SYS}},
     N | RESERVED | 0xC0 | SYS,
     {},
     1},
    {"MSR CPSR_c, #0x1F clears only the flags",
     0xE321F01F,
     {},
     N | Z | C | V | 0x80 | SYS,
     {},
     {},
     0x80 | SYS,
     {},
     1},
    {"MSR CPSR_f, #0x50000000", 0xE328F205, {}, C | RESERVED | 0xC0 | SYS, {}, {}, Z | V | 0xC0 | SYS, {}, 1},
    {"MSR CPSR, r0 writes all bits", 0xE129F000, {{0, 0x1F}}, N | Z | 0xC0 | SYS, {}, {}, 0x1F, {}, 1},
    {"MSR CPSR, r0 banks into IRQ mode",
     0xE129F000,
     {{0, 0x12}, {13, 0x1234}},
     SYS,
     {},
     {{13, 0x03007FA0}},
     0x12,
     {},
     1},
};

// The expected count rises from 1 to 2 to 4 as Rs grows from below 256 to 0x100 to all ones, and
// MLA adds one more. UMULL of 0xFFFFFFFF squared is 0xFFFFFFFE00000001, split as RdLo 1 and RdHi
// 0xFFFFFFFE. UMLAL of 0xFFFFFFFF + 1 carries 1 into RdHi. MULS keeps C and V, while UMULLS clears
// them.
const std::vector<ArmCase> multiplyCases = {
    {"MUL, Rs below 256", 0xE0000291, {{1, 3}, {2, 0xFF}}, SYS, {}, {{0, 0x2FD}}, SYS, {}, 1},
    {"MUL, Rs = 0x100", 0xE0000291, {{1, 3}, {2, 0x100}}, SYS, {}, {{0, 0x300}}, SYS, {}, 2},
    {"MUL, Rs = -1", 0xE0000291, {{1, 3}, {2, 0xFFFFFFFF}}, SYS, {}, {{0, 0xFFFFFFFD}}, SYS, {}, 4},
    {"MLA, Rs = -1", 0xE0203291, {{1, 3}, {2, 0xFFFFFFFF}, {3, 10}}, SYS, {}, {{0, 7}}, SYS, {}, 5},
    {"MULS zero keeps C and V", 0xE0100291, {{2, 5}}, C | V | SYS, {}, {{0, 0}}, Z | C | V | SYS, {}, 1},
    {"UMULLS zero clears C and V",
     0xE0910392,
     {{0, 9}, {1, 9}, {3, 7}},
     C | V | SYS,
     {},
     {{0, 0}, {1, 0}},
     Z | SYS,
     {},
     2},
    {"UMULL", 0xE0810392, {{2, 0xFFFFFFFF}, {3, 0xFFFFFFFF}}, SYS, {}, {{0, 1}, {1, 0xFFFFFFFE}}, SYS, {}, 5},
    {"SMULLS negative",
     0xE0D10392,
     {{2, 0xFFFFFFFF}, {3, 2}},
     C | V | SYS,
     {},
     {{0, 0xFFFFFFFE}, {1, 0xFFFFFFFF}},
     N | SYS,
     {},
     2},
    {"UMLAL carries into RdHi",
     0xE0A10392,
     {{0, 0xFFFFFFFF}, {2, 1}, {3, 1}},
     SYS,
     {},
     {{0, 0}, {1, 1}},
     SYS,
     {},
     3},
    {"SMLAL, negative Rs costs 3",
     0xE0E10392,
     {{2, 0xFFFFFFFF}, {3, 0xFFFFFFFF}},
     SYS,
     {},
     {{0, 1}, {1, 0}},
     SYS,
     {},
     6},
};
} // namespace

TEST(ArmAlu, DataProcessing) {
  armRunCases(dataProcessingCases);
}

TEST(ArmAlu, PsrTransfers) {
  armRunCases(psrCases);
}

TEST(ArmAlu, Multiplies) {
  armRunCases(multiplyCases);
}

TEST(ArmAlu, SpsrTransfersUseTheLiveSpsr) {
  freshMachine();
  // MSR SPSR, r0; MRS r1, SPSR; MSR SPSR_f, #0xA0000000; MRS r2, SPSR
  armPlaceCode({0xE169F000, 0xE14F1000, 0xE368F20A, 0xE14F2000});
  // The first MSR stores all 32 bits, as r1 shows. MSR SPSR_f, whose immediate 0x0A rotated by 4
  // is 0xA0000000, then replaces only the top byte: 0x0F12F0F3 becomes 0xA012F0F3.
  g_cpu->r[0] = 0x0F12F0F3; // the field mask names f and c; every bit is written
  EXPECT_EQ(emuRunArm(4), 4);
  EXPECT_EQ(g_cpu->spsr, 0xA012F0F3u);
  EXPECT_EQ(g_cpu->r[1], 0x0F12F0F3u);
  EXPECT_EQ(g_cpu->r[2], 0xA012F0F3u);
  // None of the four instructions changes the CPSR.
  EXPECT_EQ(g_cpu->cpsr, 0x5Fu);
}

TEST(ArmAlu, MsrToAnInvalidModeStopsWithBadMode) {
  freshMachine();
  armPlaceCode({0xE129F000}); // MSR CPSR, r0
  // Mode bits 0 name no processor mode.
  g_cpu->r[0] = 0;
  g_cpu->r[13] = 0x1234;
  emuRunArm(1);
  EXPECT_EQ(g_emuState, EMU_BAD_MODE);
  // The CPSR takes the written value, but r13 is not swapped to another bank.
  EXPECT_EQ(g_cpu->cpsr, 0u);
  EXPECT_EQ(g_cpu->r[13], 0x1234u);
}

TEST(ArmAlu, MsrWithTheTBitFinishesThePassInArmState) {
  freshMachine();
  // MSR CPSR, r0; MOV r1, #1; MOV r2, #2
  armPlaceCode({0xE129F000, 0xE3A01001, 0xE3A02002});
  // 0x3F is System mode (0x1F) with the Thumb bit (0x20).
  g_cpu->r[0] = 0x3F;
  EXPECT_EQ(emuRunArm(3), 3);
  EXPECT_EQ(g_cpu->cpsr, 0x3Fu);
  // The instructions after the MSR still run as ARM in the same call, so all three complete.
  EXPECT_EQ(g_cpu->r[2], 2u);
}

TEST(ArmAlu, ExceptionReturnRestoresThumbStateAndEndsThePass) {
  freshMachine();
  armPlaceCode({0xE1B0F00E, 0xE3A01001}); // MOVS r15, r14; MOV r1, #1
  switchMode(CPU_MODE_SYSTEM, CPU_MODE_IRQ);
  g_cpu->cpsr = 0x92;
  g_cpu->spsr = 0x3F;
  // MOVS r15 copies the SPSR (Thumb System) into the CPSR. Bit 0 of the target is cleared to give
  // 0x08000100, and Thumb reads it as target + 2.
  g_cpu->r[14] = 0x08000101;
  int32_t cycles = emuRunArm(100);
  EXPECT_EQ(cycles, 3) << "ends the pass with budget left, without the leave flag";
  EXPECT_EQ(g_cpu->cpsr, 0x3Fu);
  EXPECT_EQ(g_cpu->r[15], 0x08000102u) << "Thumb convention: target + 2, bit 0 clear";
  EXPECT_EQ(g_cpu->r[13], 0x03007F00u) << "System registers are back";
  // The MOV after the return never runs.
  EXPECT_EQ(g_cpu->r[1], 0u);
}

TEST(ArmAlu, ExceptionReturnInSystemModeIsALoggedJump) {
  ScratchDir dir;
  logStartup();
  freshMachine();
  // SUBS r15, r14, r0, LSL #1: the operand stage's carry (bit 31 of r0) stays.
  armPlaceCode({0xE05EF080});
  // LSL #1 moves bit 31 out as the shifter carry and leaves 0. r15 becomes r14 - 0 = ARM_CODE +
  // 0x40, and then reads + 4.
  g_cpu->r[0] = 0x80000000;
  g_cpu->r[14] = ARM_CODE + 0x40;
  g_cpu->cpsr = Z | SYS;
  int32_t cycles = emuRunArm(100);
  logShutdown();
  EXPECT_EQ(cycles, 3);
  EXPECT_EQ(g_cpu->r[15], ARM_CODE + 0x44);
  // Z stays from before and C comes from the shifter. A zero result would otherwise have set Z
  // and, after a subtraction, C too.
  EXPECT_EQ(g_cpu->cpsr, Z | C | SYS) << "no flags from the result";
  std::string text = readText("Varnel.log");
  size_t first = text.find("emuReturnInterrupt: Current mode has no SPSR!");
  EXPECT_NE(first, std::string::npos);
  // A second search from past the first message finds no other.
  EXPECT_EQ(text.find("emuReturnInterrupt", first + 1), std::string::npos) << "logged once";
}
