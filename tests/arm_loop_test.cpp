// The ARM pass loop: dispatch map, conditions, budget, breakpoints, branches.
#include <gtest/gtest.h>

#include <set>

#include "core/arm.h"
#include "tests/arm_fixture.h"

namespace {
constexpr uint32_t X = ARM_CODE;
constexpr uint32_t ROM = 0x08000000;

void placeInCartridge(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  memLoadCartridge(bytes.data(), bytes.size());
}
} // namespace

TEST(ArmDispatch, RulesCoverTheTableInTheirCounts) {
  const int expected[ARM_DISPATCH_RULE_COUNT + 1] = {
      0, 256, 256, 256, 768, 256, 768, 256, 256, 4, 8, 20, 96, 1, 1, 1, 1, 1, 43, 16, 16, 32, 448, 336};
  int counts[ARM_DISPATCH_RULE_COUNT + 1] = {};
  int undefined = 0;
  for (int i = 0; i < ARM_DISPATCH_SIZE; ++i) {
    ASSERT_GE(armDispatchRules[i], 1);
    ASSERT_LE(armDispatchRules[i], ARM_DISPATCH_RULE_COUNT);
    ++counts[armDispatchRules[i]];
    if (armDispatchTable[i] == &armUndefined) ++undefined;
  }
  for (int rule = 1; rule <= ARM_DISPATCH_RULE_COUNT; ++rule)
    EXPECT_EQ(counts[rule], expected[rule]) << "rule " << rule;
  EXPECT_EQ(undefined, 1375);
  for (int i = 0; i < ARM_DISPATCH_SIZE; ++i) {
    bool undefinedRule = std::set<int>{4, 5, 7, 11, 18, 21}.count(armDispatchRules[i]) > 0;
    EXPECT_EQ(armDispatchTable[i] == &armUndefined, undefinedRule) << "entry " << i;
  }
  EXPECT_EQ(armDispatchRules[armDispatchIndex(0xE1020091)], 11) << "SWP";
  EXPECT_EQ(armDispatchRules[armDispatchIndex(0xE1420091)], 11) << "SWPB";
}

// One handler per operation, S bit and operand form; one per transfer addressing form.
TEST(ArmDispatch, HandlersAreSpecialised) {
  std::set<ArmHandler> dataProcessing, single, halfword, block;
  for (int i = 0; i < ARM_DISPATCH_SIZE; ++i) {
    int rule = armDispatchRules[i];
    if (rule == 22 || rule == 23) dataProcessing.insert(armDispatchTable[i]);
    if (rule == 6) single.insert(armDispatchTable[i]);
    if (rule == 12) halfword.insert(armDispatchTable[i]);
    if (rule == 8) block.insert(armDispatchTable[i]);
  }
  EXPECT_EQ(dataProcessing.size(), 28u * 9);
  EXPECT_EQ(single.size(), 32u + 32 * 4); // immediate, and register offset per shift type
  EXPECT_EQ(halfword.size(), 32u * 3);
  EXPECT_EQ(block.size(), 16u);
  // Bits 7-4 of an immediate form are part of the offset or immediate: one handler for all.
  for (uint32_t lo = 1; lo < 16; ++lo) {
    EXPECT_EQ(armDispatchTable[0x590], armDispatchTable[0x590 + lo]);
    EXPECT_EQ(armDispatchTable[0x3A0], armDispatchTable[0x3A0 + lo]);
  }
}

TEST(ArmLoop, Conditions) {
  constexpr uint32_t N = 8, Z = 4, C = 2, V = 1; // flag nibble
  struct Case {
    uint32_t cond, flags;
    bool executes;
  };
  const Case cases[] = {
      {0x0, Z, true},         {0x0, 0, false},
      {0x1, 0, true},         {0x1, Z, false},
      {0x2, C, true},         {0x2, 0, false},
      {0x3, 0, true},         {0x3, C, false},
      {0x4, N, true},         {0x4, 0, false},
      {0x5, 0, true},         {0x5, N, false},
      {0x6, V, true},         {0x6, 0, false},
      {0x7, 0, true},         {0x7, V, false},
      {0x8, C, true},         {0x8, C | Z, false},
      {0x8, 0, false},        {0x9, 0, true},
      {0x9, C | Z, true},     {0x9, C, false},
      {0xA, N | V, true},     {0xA, 0, true},
      {0xA, N, false},        {0xB, V, true},
      {0xB, N | V, false},    {0xC, N | V, true},
      {0xC, Z, false},        {0xC, N, false},
      {0xD, Z | N | V, true}, {0xD, V, true},
      {0xD, 0, false},        {0xE, N | Z | C | V, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "cond " << t.cond << " flags " << t.flags);
    freshMachine();
    placeInCartridge({(t.cond << 28) | 0x03A00001}); // MOVcc r0, #1
    g_cpu->cpsr = (t.flags << 28) | ARM_SYS;
    EXPECT_EQ(emuRunArm(1), memSeqCost32[8]) << "a failing condition costs its fetch";
    EXPECT_EQ(g_cpu->r[0], t.executes ? 1u : 0u);
    EXPECT_EQ(g_cpu->r[15], ROM + 8);
  }
  for (uint32_t flags = 0; flags < 16; ++flags) {
    freshMachine();
    placeInCartridge({0xF3A00001});
    g_cpu->cpsr = (flags << 28) | ARM_SYS;
    emuRunArm(1);
    EXPECT_EQ(g_cpu->r[0], 0u) << "NV never executes";
  }
}

TEST(ArmLoop, BudgetIsTestedBeforeEveryInstruction) {
  freshMachine();
  armPlaceCode({0xE5910000, 0xE2811001}); // LDR r0, [r1]; ADD r1, r1, #1
  g_cpu->r[1] = 0x02000000;
  EXPECT_EQ(emuRunArm(1), 9) << "the first instruction always completes";
  EXPECT_EQ(g_cpu->r[1], 0x02000000u);
  EXPECT_EQ(g_cpu->r[15], X + 8);

  freshMachine();
  armPlaceCode({0xE2811001});
  EXPECT_EQ(emuRunArm(0), 0);
  EXPECT_EQ(emuRunArm(-5), 0);
  EXPECT_EQ(g_cpu->r[1], 0u);
  EXPECT_EQ(g_cpu->r[15], X + 4);
}

TEST(ArmLoop, BreakpointsAndStepOver) {
  freshMachine();
  // 0: ADD r1, r1, #1; 4: ADD r1, r1, #1; 8: B 4
  armPlaceCode({0xE2811001, 0xE2811001, 0xEAFFFFFD});
  bpWrite8(X + 4, 1);

  EXPECT_EQ(emuRunArm(100), 1) << "the stopped instruction is not charged";
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);
  EXPECT_EQ(g_cpu->r[1], 1u);
  EXPECT_EQ(g_cpu->r[15], X + 8) << "the next pass fetches the breakpoint's instruction";

  // Stepping over runs the breakpoint's instruction and stops when the loop comes back.
  g_emuState = EMU_RUN;
  g_stepOverBreakpoint = 1;
  EXPECT_EQ(emuRunArm(100), 1 + 3);
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);
  EXPECT_EQ(g_cpu->r[1], 2u);
  EXPECT_EQ(g_cpu->r[15], X + 8);
  EXPECT_EQ(g_stepOverBreakpoint, 0u);

  // A step-over permission with no breakpoint at the PC is dropped at once, even by a pass
  // that runs nothing.
  g_cpu->r[15] = X + 4;
  g_stepOverBreakpoint = 1;
  EXPECT_EQ(emuRunArm(0), 0);
  EXPECT_EQ(g_stepOverBreakpoint, 0u);
  g_stepOverBreakpoint = 1;
  EXPECT_EQ(emuRunArm(100), 1);
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);
  EXPECT_EQ(g_cpu->r[1], 3u);
  EXPECT_EQ(g_cpu->r[15], X + 8);
}

TEST(ArmLoop, Branches) {
  freshMachine();
  armPlaceCode({0xEAFFFFFE}); // B .
  EXPECT_EQ(emuRunArm(1), 3);
  EXPECT_EQ(g_cpu->r[15], X + 4);

  freshMachine();
  armPlaceCode({0xEB000000}); // BL .+8
  EXPECT_EQ(emuRunArm(1), 3);
  EXPECT_EQ(g_cpu->r[14], X + 4);
  EXPECT_EQ(g_cpu->r[15], X + 12);

  freshMachine();
  armPlaceCode({0xEBFFFFFE}, X + 0x100); // BL . far back: offset field 0xFFFFFE
  EXPECT_EQ(emuRunArm(1), 3);
  EXPECT_EQ(g_cpu->r[14], X + 0x104);
  EXPECT_EQ(g_cpu->r[15], X + 0x104);
}

TEST(ArmLoop, BranchExchange) {
  freshMachine();
  armPlaceCode({0xE12FFF10, 0xE3A01001}); // BX r0; MOV r1, #1
  g_cpu->r[0] = 0x08000101;
  EXPECT_EQ(emuRunArm(100), 3) << "leaves at once, whatever budget remains";
  EXPECT_EQ(g_cpu->cpsr, 0x5Fu | CPSR_T);
  EXPECT_EQ(g_cpu->r[15], 0x08000102u);
  EXPECT_EQ(g_cpu->r[1], 0u);

  freshMachine();
  // BX to an even address with bit 1 set stays in ARM state with bit 1 in the PC; the fetch
  // is not aligned either.
  armPlaceCode({0xE12FFF10});
  uint32_t movHalves[2] = {0x10010000, 0x0000E3A0}; // MOV r1, #1 at X + 0x102
  std::memcpy(memHostPtr(X + 0x100), movHalves, 8);
  g_cpu->r[0] = X + 0x102;
  EXPECT_EQ(emuRunArm(4), 4);
  EXPECT_EQ(g_cpu->cpsr, 0x5Fu);
  EXPECT_EQ(g_cpu->r[1], 1u);
  EXPECT_EQ(g_cpu->r[15], X + 0x10A);
}

TEST(ArmLoop, UnalignedFetchAtTheEndOfARegionStaysInOwnedMemory) {
  freshMachine();
  armPlaceCode({0xE1A0F000}); // MOV r15, r0
  g_cpu->r[0] = 0x03007FFE;
  g_cpu->cpsr = ARM_SYS; // Z clear: the EQ word made of the last bytes and the spare ones fails
  EXPECT_EQ(emuRunArm(4), 4);
  EXPECT_EQ(g_cpu->r[15], 0x03007FFEu + 8);
}

// A polling loop (load, CMP with an immediate, branch back) is counted in whole turns
// within a pass; every budget must leave the same registers, flags, cycles and
// instruction count as running the loop one instruction at a time.
TEST(ArmLoop, PollingLoopsMatchStepping) {
  struct Loop {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t at;
  };
  const Loop loops[] = {
      {"LDRH, BNE in IWRAM", {0xE1D900B6, 0xE35000A1, 0x1AFFFFFC}, X},             // ldrh r0,[r9,#6]
      {"LDR, BEQ in IWRAM", {0xE5990004, 0xE35008A0, 0x0AFFFFFC}, X},              // ldr r0,[r9,#4]
      {"LDRB, BNE in ROM", {0xE1A00000, 0xE5D90006, 0xE3500011, 0x1AFFFFFC}, ROM}, // after a NOP
      {"loaded base: no polling loop", {0xE1D990B6, 0xE3590000, 0x1AFFFFFC}, X},   // ldrh r9,[r9,#6]
  };
  for (const Loop& loop : loops) {
    for (int32_t budget : {1, 2, 5, 9, 10, 17, 23, 64, 101, 1000, 4097}) {
      SCOPED_TRACE(testing::Message() << loop.name << ", budget " << budget);
      struct Result {
        int32_t cycles;
        uint64_t instructions;
        uint32_t r[16];
        uint32_t cpsr;
      } results[2];
      for (int stepwise = 0; stepwise < 2; ++stepwise) {
        freshMachine();
        if (loop.at == ROM)
          placeInCartridge(loop.code), g_cpu->r[15] = ROM + 4;
        else
          armPlaceCode(loop.code, loop.at);
        g_cpu->cpsr = ARM_SYS;
        g_cpu->r[9] = 0x04000000;
        armStoreWord(0x04000004, 0x00A00000); // VCOUNT 160 at 0x04000006
        uint64_t before = g_instructionCount;
        int32_t cycles = 0;
        if (stepwise)
          while (cycles < budget)
            cycles += emuRunArm(1);
        else
          cycles = emuRunArm(budget);
        Result& r = results[stepwise];
        r.cycles = cycles;
        r.instructions = g_instructionCount - before;
        std::memcpy(r.r, g_cpu->r, sizeof r.r);
        r.cpsr = g_cpu->cpsr;
      }
      EXPECT_EQ(results[0].cycles, results[1].cycles);
      EXPECT_EQ(results[0].instructions, results[1].instructions);
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(results[0].r[i], results[1].r[i]) << "r" << i;
      EXPECT_EQ(results[0].cpsr, results[1].cpsr);
    }
  }
}
