// ARM single, halfword and block transfers, SWI and the undefined encodings.
#include <gtest/gtest.h>

#include "tests/arm_fixture.h"

namespace {
// Carry flag; the RRX case sets it before and expects it unchanged afterwards.
constexpr uint32_t C = CPSR_C;
constexpr uint32_t SYS = ARM_SYS;
constexpr uint32_t X = ARM_CODE;   // address of the instruction
constexpr uint32_t D = 0x03001000; // data in internal work RAM: every access costs 1
constexpr uint32_t E = 0x02000000; // external work RAM: 16-bit 3, 32-bit 6, sequential 6

// Each case runs from X through armRunCase, so the cycle count includes one internal fetch.
// Against D, loads come to 4 and stores to 3. The same forms against E come to 9 and 8: a 32-bit E
// access costs 6 where D costs 1, adding 5.
const std::vector<ArmCase> singleCases = {
    {"LDR unaligned reads the bytes as they are",
     0xE5910000,
     {{1, E + 1}},
     SYS,
     {{E, 0x44332211}, {E + 4, 0x88776655}},
     {{0, 0x55443322}},
     SYS,
     {},
     9},
    {"LDR r0, [r0, #4]!", 0xE5B00004, {{0, D}}, SYS, {{D + 4, 0xCAFEF00D}}, {{0, 0xCAFEF00D}}, SYS, {}, 4},
    {"LDR r1, [r0], #4",
     0xE4901004,
     {{0, D}},
     SYS,
     {{D, 0x12345678}},
     {{0, D + 4}, {1, 0x12345678}},
     SYS,
     {},
     4},
    {"LDR r0, [r0], #4 keeps the loaded value",
     0xE4900004,
     {{0, D}},
     SYS,
     {{D, 0x1111}},
     {{0, 0x1111}},
     SYS,
     {},
     4},
    {"LDR pc with bit 0 set stays in ARM state",
     0xE590F000,
     {{0, D}},
     SYS,
     {{D, X + 0x201}},
     {{15, X + 0x205}},
     SYS,
     {},
     4},
    {"LDR r0, [r1, r2, LSL #2]",
     0xE7910102,
     {{1, D}, {2, 1}},
     SYS,
     {{D + 4, 0xABC}},
     {{0, 0xABC}},
     SYS,
     {},
     4},
    {"LDR r0, [r1, r2, ASR #32] negative",
     0xE7910042,
     {{1, D + 4}, {2, 0x80000000}},
     SYS,
     {{D, 0x33221100}, {D + 4, 0x77665544}},
     {{0, 0x66554433}},
     SYS,
     {},
     4},
    {"LDR r0, [r1, r2, ASR #32] positive",
     0xE7910042,
     {{1, D + 4}, {2, 0x7FFFFFFF}},
     SYS,
     {{D + 4, 0x77665544}},
     {{0, 0x77665544}},
     SYS,
     {},
     4},
    {"LDR r0, [r1, r2, RRX] keeps C",
     0xE7910062,
     {{1, D - 0x80000002}, {2, 4}},
     C | SYS,
     {{D, 0x5EED}},
     {{0, 0x5EED}},
     C | SYS,
     {},
     4},
    {"LDRT is a post-indexed LDR",
     0xE4B10004,
     {{1, D}},
     SYS,
     {{D, 0x7777}},
     {{0, 0x7777}, {1, D + 4}},
     SYS,
     {},
     4},
    {"LDRB r0, [r1, #-1]", 0xE5510001, {{1, D + 1}}, SYS, {{D, 0x112233EE}}, {{0, 0xEE}}, SYS, {}, 4},
    {"STR pc stores the instruction + 8", 0xE580F000, {{0, D}}, SYS, {}, {}, SYS, {{D, X + 8}}, 3},
    {"STR r0, [r0, #4]! stores the old base",
     0xE5A00004,
     {{0, D}},
     SYS,
     {},
     {{0, D + 4}},
     SYS,
     {{D + 4, D}},
     3},
    {"STRT is a post-indexed STR",
     0xE4210004,
     {{0, 0x5A}, {1, D}},
     SYS,
     {},
     {{1, D - 4}},
     SYS,
     {{D, 0x5A}},
     3},
    {"STR r0, [r1, -r2, LSR #1]!",
     0xE72100A2,
     {{0, 9}, {1, D + 8}, {2, 8}},
     SYS,
     {},
     {{1, D + 4}},
     SYS,
     {{D + 4, 9}},
     3},
    {"STRB r0, [r1, #1]!",
     0xE5E10001,
     {{0, 0x1234ABCD}, {1, D}},
     SYS,
     {},
     {{1, D + 1}},
     SYS,
     {{D, 0x0000CD00}},
     3},
    {"STR to external work RAM", 0xE5810000, {{0, 1}, {1, E}}, SYS, {}, {}, SYS, {{E, 1}}, 8},
    {"STR to the cartridge is dropped at no cost",
     0xE5810000,
     {{0, 1}, {1, 0x08000000}},
     SYS,
     {{0x08000000, 0x5A5A5A5A}},
     {},
     SYS,
     {{0x08000000, 0x5A5A5A5A}},
     2},
};

// Sign extension in the LDRSH case: the bytes at D are 00 FF 80 00, so a halfword read at D + 1
// gives 0x80FF, and the expected value is 0xFFFF80FF. An E halfword costs 3 against D's 1, so LDRH
// from E takes 6 rather than 4.
const std::vector<ArmCase> halfwordCases = {
    {"LDRH odd address", 0xE1D100B0, {{1, D + 1}}, SYS, {{D, 0x44332211}}, {{0, 0x3322}}, SYS, {}, 4},
    {"LDRSH odd address", 0xE1D100F0, {{1, D + 1}}, SYS, {{D, 0x0080FF00}}, {{0, 0xFFFF80FF}}, SYS, {}, 4},
    {"LDRSB", 0xE1D100D0, {{1, D + 2}}, SYS, {{D, 0x0080FF00}}, {{0, 0xFFFFFF80}}, SYS, {}, 4},
    {"LDRH r0, [r1, -r2]", 0xE11100B2, {{1, D + 8}, {2, 8}}, SYS, {{D, 0xBEEF}}, {{0, 0xBEEF}}, SYS, {}, 4},
    {"LDRH from external work RAM", 0xE1D100B0, {{1, E}}, SYS, {{E, 0x1234}}, {{0, 0x1234}}, SYS, {}, 6},
    {"STRH r0, [r1, #2]", 0xE1C100B2, {{0, 0x1234ABCD}, {1, D}}, SYS, {}, {}, SYS, {{D, 0xABCD0000}}, 3},
    {"STRH r0, [r1], r2",
     0xE08100B2,
     {{0, 0x7777}, {1, D}, {2, 0x10}},
     SYS,
     {},
     {{1, D + 0x10}},
     SYS,
     {{D, 0x7777}},
     3},
    // L clear with SH = 10 stores a byte, with SH = 11 a halfword.
    {"SH 10 store is a byte", 0xE1C100D0, {{0, 0x1234ABCD}, {1, D}}, SYS, {}, {}, SYS, {{D, 0xCD}}, 3},
    {"SH 11 store is a halfword", 0xE1C100F0, {{0, 0x1234ABCD}, {1, D}}, SYS, {}, {}, SYS, {{D, 0xABCD}}, 3},
};

// In the last case the two words straddle regions. The first, 0x02FFFFFC, reads what was stored at
// E + 0x3FFFC. The second, 0x03000000, is X itself, so r2 receives the LDM's own opcode. That
// makes 8 cycles: a fetch of 1, then 6 for the E word and 1 for the internal word.
const std::vector<ArmCase> blockCases = {
    {"STMIA r0, {pc} stores the instruction + 12", 0xE8808000, {{0, D}}, SYS, {}, {}, SYS, {{D, X + 12}}, 3},
    {"STMIA r0!, {r0, r1}: lowest base stores its old value",
     0xE8A00003,
     {{0, D}, {1, 0x11}},
     SYS,
     {},
     {{0, D + 8}},
     SYS,
     {{D, D}, {D + 4, 0x11}},
     5},
    {"STMIA r1!, {r0, r1}: other base stores the new value",
     0xE8A10003,
     {{0, 0x22}, {1, D}},
     SYS,
     {},
     {{1, D + 8}},
     SYS,
     {{D, 0x22}, {D + 4, D + 8}},
     5},
    {"LDMIA r0!, {r0, r1}: the loaded base wins",
     0xE8B00003,
     {{0, D}},
     SYS,
     {{D, 0xAAAA}, {D + 4, 0xBBBB}},
     {{0, 0xAAAA}, {1, 0xBBBB}},
     SYS,
     {},
     3},
    {"LDMIA r0, {} does nothing", 0xE8900000, {{0, D}}, SYS, {}, {}, SYS, {}, 1},
    {"STMIA r0!, {} does nothing", 0xE8A00000, {{0, D}}, SYS, {{D, 0x99}}, {}, SYS, {{D, 0x99}}, 1},
    {"LDMDB r0, {r1, r2, r3}",
     0xE910000E,
     {{0, D + 12}},
     SYS,
     {{D, 1}, {D + 4, 2}, {D + 8, 3}},
     {{1, 1}, {2, 2}, {3, 3}},
     SYS,
     {},
     4},
    {"STMDB sp!, {r0-r3, lr}",
     0xE92D400F,
     {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {13, D + 0x20}, {14, 14}},
     SYS,
     {},
     {{13, D + 0x0C}},
     SYS,
     {{D + 0x0C, 10}, {D + 0x10, 11}, {D + 0x14, 12}, {D + 0x18, 13}, {D + 0x1C, 14}},
     11},
    {"LDMDA r0!, {r1, r2}",
     0xE8300006,
     {{0, D + 4}},
     SYS,
     {{D, 5}, {D + 4, 6}},
     {{0, D - 4}, {1, 5}, {2, 6}},
     SYS,
     {},
     3},
    {"STMIB r0, {r1, r2}",
     0xE9800006,
     {{0, D}, {1, 7}, {2, 8}},
     SYS,
     {},
     {},
     SYS,
     {{D + 4, 7}, {D + 8, 8}},
     5},
    {"LDM costs the sequential cost of each word's region",
     0xE8900006,
     {{0, 0x02FFFFFC}},
     SYS,
     {{E + 0x3FFFC, 0x42}},
     {{1, 0x42}, {2, 0xE8900006}},
     SYS,
     {},
     8},
};
} // namespace

// armRunCase reports failures with EXPECT, so a failing case does not stop the cases after it.
TEST(ArmTransfer, Single) {
  armRunCases(singleCases);
}

TEST(ArmTransfer, HalfwordAndSigned) {
  armRunCases(halfwordCases);
}

TEST(ArmTransfer, Block) {
  armRunCases(blockCases);
}

// Every op is followed by MOV r0, #7, which must never run. Any of them would stop the pass before
// it.
TEST(ArmTransfer, UndefinedEncodingsStopWithThePcPastThem) {
  const uint32_t ops[] = {
      0xE8FD8001, // LDMFD sp!, {r0, pc}^
      0xE8C00001, // STMIA r0, {r0}^
      0xEE010F10, // MCR p15
      0xED902100, // LDC
      0xE1020091, // SWP r0, r1, [r2]
      0xE1420091, // SWPB r0, r1, [r2]
      0xE0400091, // multiply space, bits 27-20 = 0x04
      0xE7F000F0, // register-offset transfer with bit 4 set
      0xE1000020, // TST without S, register form
      0xE12FFF30, // BLX r0 (ARMv5)
      0xE16F0F10, // CLZ r0, r0 (ARMv5)
      0xE3000000, // TST immediate without S
      0xE3400000, // CMP immediate without S
  };
  for (uint32_t op : ops) {
    SCOPED_TRACE(testing::Message() << std::hex << "op 0x" << op);
    freshMachine();
    // r0 and r2 point at D and r1 holds 0x55. A transfer or swap that wrongly executed would
    // therefore read or change the word at D.
    armPlaceCode({op, 0xE3A00007}); // then MOV r0, #7
    g_cpu->r[0] = D;
    g_cpu->r[1] = 0x55;
    g_cpu->r[2] = D;
    armStoreWord(D, 0x12345678);
    // This snapshot is taken after setup, so the byte compare below catches any register, bank or
    // flag change other than the PC.
    CpuState before = *g_cpu;
    // Only the fetch is charged; the 100-cycle budget is left unused once the undefined op stops
    // emulation.
    EXPECT_EQ(emuRunArm(100), 1);
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    EXPECT_EQ(g_cpu->r[15], X + 8);
    // The PC is past both words, as for a normally completed instruction. It is patched in the
    // snapshot so the byte compare checks everything else.
    before.r[15] = X + 8;
    EXPECT_EQ(std::memcmp(&before, g_cpu, sizeof before), 0);
    EXPECT_EQ(memRead32(D), 0x12345678u);
  }
}

// The word placed 8 bytes into memory range 0 is run as the SWI vector's instruction.
TEST(ArmTransfer, SwiEntersSupervisorModeAndContinuesAtTheVector) {
  freshMachine();
  armPlaceCode({0xEF123456});             // SWI 0x123456
  uint32_t mov = 0xE3A00007;              // MOV r0, #7
  std::memcpy(memRanges[0] + 8, &mov, 4); // at the SWI vector
  g_cpu->cpsr = CPSR_N | CPSR_F | SYS;
  // With a budget of 4, the SWI's 3 cycles leave room for exactly one more instruction, the
  // vector's MOV.
  EXPECT_EQ(emuRunArm(4), 4) << "2 cycles beyond the fetch, then the vector's instruction";
  EXPECT_EQ(g_cpu->r[0], 7u);
  EXPECT_EQ(g_cpu->r[14], X + 4);
  EXPECT_EQ(g_cpu->spsr, CPSR_N | CPSR_F | SYS);
  EXPECT_EQ(g_cpu->cpsr, CPSR_N | CPSR_I | CPSR_F | CPU_MODE_SVC);
  // The banked supervisor stack pointer becomes visible once the mode switches.
  EXPECT_EQ(g_cpu->r[13], 0x03007FE0u);
  EXPECT_EQ(g_cpu->r[15], 0x08u + 8);
}

// A store that takes an interrupt finishes the instruction in IRQ mode, then ends the pass.
TEST(ArmTransfer, StoreTakingAnInterruptEndsThePass) {
  // The first stored word goes to IE at 0x04000200. With IME and a pending V-Blank in IF already
  // set, that write raises the interrupt mid-instruction.
  freshMachine();
  armPlaceCode({0xE8A12004, 0xE3A00007}); // STMIA r1!, {r2, r13}; MOV r0, #7
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, IRQ_VBLANK);
  g_cpu->cpsr = SYS;
  // After writeback r1 would be 0x04000208, but only the registers checked below are compared.
  g_cpu->r[1] = 0x04000200; // IE, then WAITCNT
  g_cpu->r[2] = IRQ_VBLANK;
  int32_t cycles = emuRunArm(100);
  // The returned value carries EMU_LEAVE_FLAG on top of the 6 cycles spent, so callers must mask
  // it with EMU_CYCLE_MASK.
  EXPECT_EQ(cycles, EMU_LEAVE_FLAG + 6);
  EXPECT_EQ(g_cpu->cpsr, CPSR_I | CPU_MODE_IRQ);
  // The IRQ entry is taken with the store complete: r14_irq is X + 8, past the STM.
  EXPECT_EQ(g_cpu->r[14], X + 8) << "returns to the instruction after the store";
  // The PC sits one fetch past the IRQ vector: the pass ended before the vector's instruction ran.
  EXPECT_EQ(g_cpu->r[15], 0x18u + 4);
  EXPECT_EQ(ioGet16(IO_IE), IRQ_VBLANK);
  // The second word of the same STM lands in WAITCNT. Because the mode changed between the two
  // words, r13 is already the IRQ bank's.
  EXPECT_EQ(ioGet32(IO_WAITCNT), 0x03007FA0u) << "r13 of IRQ mode";
  // MOV r0, #7 never ran, since the pass left right after the store.
  EXPECT_EQ(g_cpu->r[0], 0u);
}
