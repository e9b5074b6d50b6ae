// Results, flags and cycles of the Thumb data-processing formats (1 to 5), one instruction
// per case, run from internal work RAM (fetch cost 1).
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/thumb_util.h"

namespace {
constexpr uint32_t CODE = 0x03000100;
constexpr uint32_t N = CPSR_N, Z = CPSR_Z, C = CPSR_C, V = CPSR_V;

struct AluCase {
  const char* name;
  uint16_t op;
  RegValues in;
  uint32_t flagsIn;
  RegValues out;
  uint32_t flagsOut;
  int32_t extraCycles = 0;
};

// Format 4 encoding with Rd = r0, Rs = r1.
constexpr uint16_t alu(uint16_t opcode) {
  return uint16_t(0x4000 | opcode << 6 | 1 << 3);
}
enum : uint16_t { AND, EOR, LSL, LSR, ASR, ADC, SBC, ROR, TST, NEG, CMP, CMN, ORR, MUL, BIC, MVN };

const AluCase aluCases[] = {
    // Format 1: shifts by an immediate amount.
    {"LSL #0 copies and keeps C set", 0x0008, {{1, 0x80000000}}, C, {{0, 0x80000000}}, N | C},
    {"LSL #0 keeps C clear", 0x0008, {{1, 0}}, V, {{0, 0}}, Z | V},
    {"LSL #1 carries out bit 31", 0x0048, {{1, 0x80000001}}, 0, {{0, 2}}, C},
    {"LSL #31", 0x07C8, {{1, 3}}, C, {{0, 0x80000000}}, N | C},
    {"LSR #0 shifts by 32", 0x0808, {{1, 0x80000000}}, 0, {{0, 0}}, Z | C},
    {"LSR #1", 0x0848, {{1, 3}}, 0, {{0, 1}}, C},
    {"ASR #0 shifts by 32, negative", 0x1008, {{1, 0x80000000}}, 0, {{0, 0xFFFFFFFF}}, N | C},
    {"ASR #0 shifts by 32, positive", 0x1008, {{1, 0x7FFFFFFF}}, C, {{0, 0}}, Z},
    {"ASR #4 keeps V", 0x1108, {{1, 0xF0000080}}, V, {{0, 0xFF000008}}, N | V},
    // Format 2.
    {"ADD reg signed overflow", 0x1888, {{1, 0x7FFFFFFF}, {2, 1}}, C, {{0, 0x80000000}}, N | V},
    {"ADD reg carry to zero", 0x1888, {{1, 0xFFFFFFFF}, {2, 1}}, 0, {{0, 0}}, Z | C},
    {"SUB reg borrow", 0x1A88, {{1, 0}, {2, 1}}, C, {{0, 0xFFFFFFFF}}, N},
    {"SUB reg equal", 0x1A88, {{1, 5}, {2, 5}}, 0, {{0, 0}}, Z | C},
    {"SUB reg signed overflow", 0x1A88, {{1, 0x80000000}, {2, 1}}, 0, {{0, 0x7FFFFFFF}}, C | V},
    {"ADD #7", 0x1DC8, {{1, 0xFFFFFFFA}}, 0, {{0, 1}}, C},
    {"SUB #1", 0x1E48, {{1, 1}}, N, {{0, 0}}, Z | C},
    // Format 3.
    {"MOV #0 sets Z keeps C V", 0x2000, {{0, 5}}, N | C | V, {{0, 0}}, Z | C | V},
    {"MOV #0xFF is positive", 0x20FF, {}, N | Z, {{0, 0xFF}}, 0},
    {"CMP #imm equal", 0x2805, {{0, 5}}, N, {{0, 5}}, Z | C},
    {"CMP #imm below", 0x2806, {{0, 5}}, 0, {{0, 5}}, N},
    {"ADD #0xFF to r7", 0x37FF, {{7, 0xFFFFFF01}}, 0, {{7, 0}}, Z | C},
    {"SUB #1 from r3 overflows", 0x3B01, {{3, 0x80000000}}, 0, {{3, 0x7FFFFFFF}}, C | V},
    // Format 4: logic keeps C and V.
    {"AND", alu(AND), {{0, 0xF0F0F0F0}, {1, 0x8000FF00}}, C | V, {{0, 0x8000F000}}, N | C | V},
    {"EOR to zero", alu(EOR), {{0, 0x1234}, {1, 0x1234}}, 0, {{0, 0}}, Z},
    {"TST leaves Rd", alu(TST), {{0, 0x0F}, {1, 0xF0}}, C, {{0, 0x0F}}, Z | C},
    {"ORR", alu(ORR), {{0, 0x80000000}, {1, 1}}, V, {{0, 0x80000001}}, N | V},
    {"BIC", alu(BIC), {{0, 0xFF}, {1, 0x0F}}, 0, {{0, 0xF0}}, 0},
    {"MVN", alu(MVN), {{0, 7}, {1, 0}}, C, {{0, 0xFFFFFFFF}}, N | C},
    // Format 4: shifts by a register amount (bits 7-0 of Rs).
    {"LSL by 0 keeps Rd and C, sets N Z", alu(LSL), {{0, 0}, {1, 0x100}}, N | C | V, {{0, 0}}, Z | C | V},
    {"LSL by 4", alu(LSL), {{0, 0x1F}, {1, 4}}, 0, {{0, 0x1F0}}, 0},
    {"LSL by 32 gives 0, C = bit 0", alu(LSL), {{0, 1}, {1, 32}}, 0, {{0, 0}}, Z | C},
    {"LSL by 33 gives 0, C = 0", alu(LSL), {{0, 0xFFFFFFFF}, {1, 33}}, C, {{0, 0}}, Z},
    {"LSR by 32 gives 0, C = bit 31", alu(LSR), {{0, 0x80000000}, {1, 32}}, 0, {{0, 0}}, Z | C},
    {"LSR by 200 gives 0, C = 0", alu(LSR), {{0, 0xFFFFFFFF}, {1, 200}}, C, {{0, 0}}, Z},
    {"LSR by 0 keeps C", alu(LSR), {{0, 0x80000000}, {1, 0}}, C, {{0, 0x80000000}}, N | C},
    {"ASR by 40 fills with the sign", alu(ASR), {{0, 0x80000000}, {1, 40}}, 0, {{0, 0xFFFFFFFF}}, N | C},
    {"ASR by 255 positive", alu(ASR), {{0, 0x7FFFFFFF}, {1, 0xFF}}, C, {{0, 0}}, Z},
    {"ROR by 8 sets N from the rotated value", alu(ROR), {{0, 0xFF}, {1, 8}}, 0, {{0, 0xFF000000}}, N | C},
    {"ROR by 32 keeps Rd, C = bit 31", alu(ROR), {{0, 0x80000001}, {1, 32}}, 0, {{0, 0x80000001}}, N | C},
    {"ROR by 64 keeps Rd, C = bit 31", alu(ROR), {{0, 0x40000000}, {1, 64}}, C, {{0, 0x40000000}}, 0},
    {"ROR by 0x100 is by 0", alu(ROR), {{0, 0x40000000}, {1, 0x100}}, C, {{0, 0x40000000}}, C},
    // Format 4: arithmetic.
    {"ADC adds C", alu(ADC), {{0, 1}, {1, 1}}, C, {{0, 3}}, 0},
    {"ADC carry into zero", alu(ADC), {{0, 0xFFFFFFFF}, {1, 0}}, C, {{0, 0}}, Z | C},
    {"ADC overflow from the carry", alu(ADC), {{0, 0x7FFFFFFF}, {1, 0}}, C, {{0, 0x80000000}}, N | V},
    {"SBC subtracts NOT C", alu(SBC), {{0, 5}, {1, 3}}, 0, {{0, 1}}, C},
    {"SBC with C set", alu(SBC), {{0, 0}, {1, 0}}, C, {{0, 0}}, Z | C},
    {"SBC borrow with C clear", alu(SBC), {{0, 0}, {1, 0}}, 0, {{0, 0xFFFFFFFF}}, N},
    {"SBC overflow", alu(SBC), {{0, 0x80000000}, {1, 0}}, 0, {{0, 0x7FFFFFFF}}, C | V},
    {"NEG 1", alu(NEG), {{1, 1}}, C, {{0, 0xFFFFFFFF}}, N},
    {"NEG 0", alu(NEG), {{0, 9}, {1, 0}}, 0, {{0, 0}}, Z | C},
    {"NEG most negative", alu(NEG), {{1, 0x80000000}}, 0, {{0, 0x80000000}}, N | V},
    {"CMP below", alu(CMP), {{0, 1}, {1, 2}}, C, {{0, 1}}, N},
    {"CMN sets Z and C", alu(CMN), {{0, 1}, {1, 0xFFFFFFFF}}, N | V, {{0, 1}}, Z | C},
    {"CMN overflow", alu(CMN), {{0, 0x7FFFFFFF}, {1, 1}}, 0, {{0, 0x7FFFFFFF}}, N | V},
    // MUL: N and Z, C and V kept; one cycle per started byte of Rd above the first.
    {"MUL by zero multiplier", alu(MUL), {{0, 0}, {1, 7}}, C | V, {{0, 0}}, Z | C | V, 0},
    {"MUL 0xFF", alu(MUL), {{0, 0xFF}, {1, 2}}, 0, {{0, 0x1FE}}, 0, 0},
    {"MUL 0x100", alu(MUL), {{0, 0x100}, {1, 0xFFFFFFFF}}, 0, {{0, 0xFFFFFF00}}, N, 1},
    {"MUL 0xFFFF", alu(MUL), {{0, 0xFFFF}, {1, 1}}, 0, {{0, 0xFFFF}}, 0, 1},
    {"MUL 0x10000", alu(MUL), {{0, 0x10000}, {1, 0x10000}}, 0, {{0, 0}}, Z, 2},
    {"MUL 0x1000000", alu(MUL), {{0, 0x1000000}, {1, 3}}, 0, {{0, 0x3000000}}, 0, 3},
    {"MUL negative multiplier", alu(MUL), {{0, 0xFFFFFFFF}, {1, 3}}, 0, {{0, 0xFFFFFFFD}}, N, 3},
    // Format 5: high registers; only CMP touches the flags.
    {"ADD r8, r1", 0x4488, {{8, 0xFFFFFFFF}, {1, 1}}, N, {{8, 0}}, N},
    {"ADD r0, r9", 0x4448, {{0, 2}, {9, 3}}, 0, {{0, 5}}, 0},
    {"ADD r0, pc reads the instruction + 4", 0x4478, {{0, 0x10}}, 0, {{0, CODE + 4 + 0x10}}, 0},
    {"ADD low registers", 0x4408, {{0, 2}, {1, 3}}, 0, {{0, 5}}, 0},
    {"CMP r8, r1", 0x4588, {{8, 1}, {1, 2}}, Z, {{8, 1}}, N},
    {"CMP r0, r12 equal", 0x4560, {{0, 7}, {12, 7}}, 0, {{0, 7}}, Z | C},
    {"MOV r0, r8", 0x4640, {{8, 0x12345678}}, Z, {{0, 0x12345678}}, Z},
    {"MOV r14, r0", 0x4686, {{0, 0x80000000}}, 0, {{14, 0x80000000}}, 0},
    {"MOV r0, pc", 0x4678, {}, 0, {{0, CODE + 4}}, 0},
};

TEST(ThumbAlu, ResultsFlagsAndCycles) {
  for (const AluCase& t : aluCases) {
    SCOPED_TRACE(t.name);
    freshMachine();
    setRegs(t.in);
    // Bits 27-24 set beforehand: a flag-setting instruction writes the whole top byte.
    g_cpu->cpsr = (g_cpu->cpsr & 0x00FFFFFF) | t.flagsIn | 0x0F000000;
    uint32_t before = g_cpu->cpsr | CPSR_T;
    int32_t cycles = thumbStep(CODE, t.op);
    expectRegs(t.out);
    EXPECT_EQ(g_cpu->cpsr & NZCV_MASK, t.flagsOut);
    EXPECT_EQ(g_cpu->cpsr & 0x00FFFFFF, before & 0x00FFFFFF);
    EXPECT_EQ(cycles, 1 + t.extraCycles);
    EXPECT_EQ(g_cpu->r[15], CODE + 4);
  }
}

// Instructions that do not set flags leave the whole CPSR alone, bits 27-24 included;
// those that do clear bits 27-24.
TEST(ThumbAlu, TopByteWrittenOnlyByFlagSettingInstructions) {
  struct Case {
    uint16_t op;
    bool setsFlags;
  };
  const Case cases[] = {{0x4488, false}, {0x4640, false}, {0xA801, false}, {0xB001, false},
                        {0x1C08, true},  {0x4008, true},  {0x4588, true},  {0x0008, true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.op);
    freshMachine();
    g_cpu->cpsr |= 0x0F000000 | C;
    g_cpu->r[1] = 1;
    thumbStep(CODE, t.op);
    EXPECT_EQ((g_cpu->cpsr >> 24) & 0x0F, t.setsFlags ? 0u : 0x0Fu);
  }
}
} // namespace
