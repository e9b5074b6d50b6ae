// The Thumb pass contract and control flow: budget, fetch costs, odd PC, unimplemented
// opcodes, branches, BX, BL, SWI, POP {pc} and passes ended by an interrupt.
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/thumb_util.h"

namespace {
constexpr uint32_t ROM = 0x08000000;
constexpr uint32_t IWRAM = 0x03000000;
constexpr uint16_t NOP = 0x46C0; // MOV r8, r8
constexpr uint16_t ADD_R0_1 = 0x3001;

class ThumbFlow : public ::testing::Test {
protected:
  void SetUp() override { freshMachine(); }
};

TEST_F(ThumbFlow, BudgetOneRunsOneInstructionAtFullCost) {
  thumbPlace(ROM, {ADD_R0_1, ADD_R0_1});
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(1), 3); // one sequential cartridge halfword fetch
  EXPECT_EQ(g_cpu->r[0], 1u);
  EXPECT_EQ(g_cpu->r[15], ROM + 4);
}

TEST_F(ThumbFlow, BudgetZeroOrLessRunsNothing) {
  thumbPlace(ROM, {ADD_R0_1});
  for (int32_t budget : {0, -5}) {
    thumbEnterAt(ROM);
    EXPECT_EQ(emuRunThumb(budget), 0);
    EXPECT_EQ(g_cpu->r[0], 0u);
    EXPECT_EQ(g_cpu->r[15], ROM + 2);
  }
}

TEST_F(ThumbFlow, PassRunsWholeInstructionsUntilTheBudgetIsReached) {
  thumbPlace(ROM, {ADD_R0_1, ADD_R0_1, ADD_R0_1, ADD_R0_1});
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(7), 9); // starts the third instruction at 6 cycles
  EXPECT_EQ(g_cpu->r[0], 3u);
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

TEST_F(ThumbFlow, FetchCostIsTheRegionsSequentialHalfwordCost) {
  const std::pair<uint32_t, int32_t> cases[] = {{0x00000100, 1}, {0x02000000, 3}, {0x03000000, 1},
                                                {0x06000000, 1}, {0x08000000, 3}, {0x0A000000, 5},
                                                {0x0C000000, 9}, {0x0E000000, 5}};
  for (auto [address, cost] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(thumbStep(address, NOP), cost);
  }
}

TEST_F(ThumbFlow, BreakpointsAndStepOverFlagAreIgnored) {
  thumbPlace(ROM, {ADD_R0_1, ADD_R0_1});
  bpWrite8(ROM, 1);
  bpWrite8(ROM + 2, 1);
  g_stepOverBreakpoint = 1;
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(6), 6);
  EXPECT_EQ(g_cpu->r[0], 2u);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_stepOverBreakpoint, 1u);
}

// A debugger may ask for breakpoints in Thumb code too: then the Thumb pass stops before
// a marked instruction exactly as the ARM pass does, step-over flag included.
TEST_F(ThumbFlow, BreakpointsStopWhenTheDebuggerEnablesThem) {
  struct Reset {
    ~Reset() { g_thumbBreakpointsEnabled = 0; }
  } reset;
  g_thumbBreakpointsEnabled = 1;
  thumbPlace(ROM, {ADD_R0_1, ADD_R0_1, ADD_R0_1});
  bpWrite8(ROM + 2, 1);
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(100), 3); // the first instruction, then the stop without a fetch
  EXPECT_EQ(g_cpu->r[0], 1u);
  EXPECT_EQ(g_cpu->r[15], ROM + 4); // the marked instruction + 2: not yet executed
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);

  // Step-over: the marked instruction runs once, the flag is used up, a later mark stops.
  bpWrite8(ROM + 4, 1);
  g_emuState = EMU_RUN;
  g_stepOverBreakpoint = 1;
  EXPECT_EQ(emuRunThumb(100), 3);
  EXPECT_EQ(g_cpu->r[0], 2u);
  EXPECT_EQ(g_stepOverBreakpoint, 0u);
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);

  // The flag is cleared at the start of a pass when the next instruction carries no mark.
  bpWrite8(ROM + 4, 0);
  g_emuState = EMU_RUN;
  g_stepOverBreakpoint = 1;
  EXPECT_EQ(emuRunThumb(1), 3);
  EXPECT_EQ(g_stepOverBreakpoint, 0u);
}

TEST_F(ThumbFlow, OddProgramCounterStopsBeforeFetching) {
  thumbPlace(ROM, {ADD_R0_1});
  g_cpu->cpsr |= CPSR_T;
  g_cpu->r[15] = ROM + 3;
  EXPECT_EQ(emuRunThumb(100), 0);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->r[15], ROM + 3);
  EXPECT_EQ(g_cpu->r[0], 0u);
}

TEST_F(ThumbFlow, UnimplementedOpcodesStopAfterTheirFetch) {
  for (uint32_t high : {0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBE, 0xBF, 0xDE, 0xE8, 0xE9, 0xEA,
                        0xEB, 0xEC, 0xED, 0xEE, 0xEF}) {
    SCOPED_TRACE(high);
    freshMachine();
    thumbPlace(ROM, {uint16_t(high << 8 | 0x55), ADD_R0_1});
    thumbEnterAt(ROM);
    uint32_t cpsr = g_cpu->cpsr;
    EXPECT_EQ(emuRunThumb(100), 3);
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    EXPECT_EQ(g_cpu->r[15], ROM + 4);
    EXPECT_EQ(g_cpu->r[0], 0u);
    EXPECT_EQ(g_cpu->r[13], 0x03007F00u);
    EXPECT_EQ(g_cpu->cpsr, cpsr);
  }
}

// Every conditional branch, taken and not taken: the taken ones jump back to their own
// address (offset -2 halfwords), the others fall through; neither costs beyond the fetch.
TEST_F(ThumbFlow, ConditionalBranches) {
  constexpr uint32_t N = CPSR_N, Z = CPSR_Z, C = CPSR_C, V = CPSR_V;
  struct Case {
    uint32_t cond, flags;
    bool taken;
  };
  const Case cases[] = {
      {0x0, Z, true},         {0x0, 0, false},     {0x1, 0, true},      {0x1, Z, false}, {0x2, C, true},
      {0x2, 0, false},        {0x3, 0, true},      {0x3, C, false},     {0x4, N, true},  {0x4, 0, false},
      {0x5, 0, true},         {0x5, N, false},     {0x6, V, true},      {0x6, 0, false}, {0x7, 0, true},
      {0x7, V, false},        {0x8, C, true},      {0x8, C | Z, false}, {0x8, 0, false}, {0x9, Z | C, true},
      {0x9, 0, true},         {0x9, C, false},     {0xA, N | V, true},  {0xA, 0, true},  {0xA, N, false},
      {0xB, V, true},         {0xB, N | V, false}, {0xC, N | V, true},  {0xC, Z, false}, {0xC, V, false},
      {0xD, Z | N | V, true}, {0xD, N, true},      {0xD, 0, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "cond " << t.cond << " flags " << std::hex << t.flags);
    g_cpu->cpsr = (g_cpu->cpsr & 0x0FFFFFFF) | t.flags;
    EXPECT_EQ(thumbStep(ROM + 0x40, uint16_t(0xD0FE | t.cond << 8)), 3);
    EXPECT_EQ(g_cpu->r[15], t.taken ? ROM + 0x42 : ROM + 0x44);
  }
}

TEST_F(ThumbFlow, ConditionalBranchRange) {
  g_cpu->cpsr |= CPSR_Z;
  thumbStep(ROM + 0x400, 0xD07F); // BEQ +254
  EXPECT_EQ(g_cpu->r[15], ROM + 0x400 + 4 + 254 + 2);
  thumbStep(ROM + 0x400, 0xD080); // BEQ -256
  EXPECT_EQ(g_cpu->r[15], ROM + 0x400 + 4 - 256 + 2);
}

TEST_F(ThumbFlow, UnconditionalBranch) {
  EXPECT_EQ(thumbStep(ROM + 0x800, 0xE7FE), 3); // B to itself
  EXPECT_EQ(g_cpu->r[15], ROM + 0x802);
  thumbStep(ROM + 0x800, 0xE3FF); // B +2046
  EXPECT_EQ(g_cpu->r[15], ROM + 0x800 + 4 + 2046 + 2);
  thumbStep(ROM + 0x800, 0xE400); // B -2048
  EXPECT_EQ(g_cpu->r[15], ROM + 0x800 + 4 - 2048 + 2);
}

TEST_F(ThumbFlow, BxToArmEndsThePass) {
  thumbPlace(ROM + 0x10, {0x4700, ADD_R0_1}); // BX r0
  g_cpu->r[0] = 0x08000100;
  thumbEnterAt(ROM + 0x10);
  EXPECT_EQ(emuRunThumb(1000), 3 + 2);
  EXPECT_EQ(g_cpu->cpsr & CPSR_T, 0u);
  EXPECT_EQ(g_cpu->r[15], 0x08000104u);
  EXPECT_EQ(g_cpu->r[0], 0x08000100u);
}

TEST_F(ThumbFlow, BxToThumbContinuesThePass) {
  thumbPlace(ROM + 0x10, {0x4700});
  thumbPlace(ROM + 0x100, {ADD_R0_1, 0xDE00});
  g_cpu->r[0] = 0x08000101;
  thumbEnterAt(ROM + 0x10);
  EXPECT_EQ(emuRunThumb(1000), 3 + 2 + 3 + 3);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_NE(g_cpu->cpsr & CPSR_T, 0u);
  EXPECT_EQ(g_cpu->r[0], 0x08000102u);
  EXPECT_EQ(g_cpu->r[15], 0x08000102u + 4); // stopped on the undefined opcode
}

TEST_F(ThumbFlow, BxIgnoresBit7AndReadsPcAsInstructionPlus4) {
  g_cpu->r[9] = 0x03000201;
  g_cpu->r[14] = 0x1234;
  EXPECT_EQ(thumbStep(ROM, 0x47C8), 5); // bit 7 set, Rm = r9
  EXPECT_EQ(g_cpu->r[15], 0x03000202u);
  EXPECT_EQ(g_cpu->r[14], 0x1234u);
  thumbStep(ROM + 0x20, 0x4778); // BX pc: ARM state at the instruction + 4
  EXPECT_EQ(g_cpu->cpsr & CPSR_T, 0u);
  EXPECT_EQ(g_cpu->r[15], ROM + 0x24 + 4);
}

TEST_F(ThumbFlow, HighRegisterWritesToPcJump) {
  g_cpu->r[1] = 0x08000201;
  EXPECT_EQ(thumbStep(ROM, 0x468F), 3); // MOV pc, r1
  EXPECT_EQ(g_cpu->r[15], 0x08000202u);
  EXPECT_NE(g_cpu->cpsr & CPSR_T, 0u);
  g_cpu->r[1] = 0x10;
  thumbStep(ROM + 0x40, 0x448F); // ADD pc, r1
  EXPECT_EQ(g_cpu->r[15], ROM + 0x40 + 4 + 0x10 + 2);
}

TEST_F(ThumbFlow, BranchWithLinkPair) {
  // BL +0x100 at X: halves 0xF000, 0xF880; BL -4 (to X itself): 0xF7FF, 0xFFFE.
  thumbPlace(ROM + 0x200, {0xF000, 0xF880});
  thumbEnterAt(ROM + 0x200);
  EXPECT_EQ(emuRunThumb(6), 6);
  EXPECT_EQ(g_cpu->r[15], ROM + 0x204 + 0x100 + 2);
  EXPECT_EQ(g_cpu->r[14], ROM + 0x204 + 1);
  thumbPlace(ROM + 0x200, {0xF7FF, 0xFFFE});
  thumbEnterAt(ROM + 0x200);
  emuRunThumb(6);
  EXPECT_EQ(g_cpu->r[15], ROM + 0x200 + 2);
  EXPECT_EQ(g_cpu->r[14], ROM + 0x205);
}

TEST_F(ThumbFlow, BranchWithLinkHalvesAreIndependent) {
  thumbStep(ROM + 0x10, 0xF400); // first half, offset -0x400000
  EXPECT_EQ(g_cpu->r[14], ROM + 0x14 - 0x400000);
  EXPECT_EQ(g_cpu->r[15], ROM + 0x14);
  g_cpu->r[14] = 0x03000100;
  thumbStep(ROM + 0x30, 0xF803); // second half alone: LR + 6
  EXPECT_EQ(g_cpu->r[15], 0x03000106u + 2);
  EXPECT_EQ(g_cpu->r[14], ROM + 0x33);
}

TEST_F(ThumbFlow, SwiEntersSupervisorModeInArmStateAndEndsThePass) {
  thumbPlace(ROM + 0x40, {0xDF12, ADD_R0_1});
  thumbEnterAt(ROM + 0x40);
  g_cpu->cpsr |= CPSR_C;
  uint32_t oldCpsr = g_cpu->cpsr;
  EXPECT_EQ(emuRunThumb(1000), 3 + 2);
  EXPECT_EQ(g_cpu->cpsr & (CPU_MODE_MASK | CPSR_T | CPSR_I), CPU_MODE_SVC | CPSR_I);
  EXPECT_EQ(g_cpu->r[14], ROM + 0x42);
  EXPECT_EQ(g_cpu->spsr, oldCpsr);
  EXPECT_EQ(g_cpu->r[15], 0x0Cu);
  EXPECT_EQ(g_cpu->r[0], 0u);
}

TEST_F(ThumbFlow, PopPcAddsOne) {
  constexpr uint32_t SP = 0x03001000;
  g_cpu->r[13] = SP;
  setWords({{SP, 0x08000123}});
  thumbPlace(ROM, {0xBD00}); // POP {pc}
  thumbPlace(0x08000122, {ADD_R0_1, 0xDE00});
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(1000), 3 + 1 + 3 + 3);
  EXPECT_EQ(g_cpu->r[0], 1u);
  EXPECT_EQ(g_cpu->r[13], SP + 4);

  // An even return address leaves r15 odd: the next step stops.
  freshMachine();
  g_cpu->r[13] = SP;
  setWords({{SP, 0x08000122}});
  thumbPlace(ROM, {0xBD00});
  thumbEnterAt(ROM);
  EXPECT_EQ(emuRunThumb(1000), 3 + 1);
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->r[15], 0x08000123u);
}

// A store that enables a pending interrupt takes it inside the store and ends the pass
// after the instruction, with the return address pointing after the store.
TEST_F(ThumbFlow, InterruptTakenByAStoreEndsThePass) {
  ioSet16(IO_IE, IRQ_VBLANK);
  ioSet16(IO_IF, IRQ_VBLANK);
  g_cpu->cpsr &= ~CPSR_I;
  g_cpu->r[0] = 0x04000208; // IME
  g_cpu->r[1] = 1;
  thumbPlace(IWRAM, {0x8001, ADD_R0_1}); // STRH r1, [r0]
  thumbEnterAt(IWRAM);
  int32_t cycles = emuRunThumb(1000);
  EXPECT_EQ(cycles & EMU_LEAVE_FLAG, EMU_LEAVE_FLAG);
  EXPECT_EQ(cycles & EMU_CYCLE_MASK, 1 + 1 + 1); // fetch, store, I/O write
  EXPECT_EQ(g_cpu->cpsr & (CPU_MODE_MASK | CPSR_T), CPU_MODE_IRQ);
  EXPECT_EQ(g_cpu->r[14], IWRAM + 2 + 4);
  EXPECT_EQ(g_cpu->r[15], 0x1Cu);
  EXPECT_EQ(g_cpu->r[0], 0x04000208u);
}
} // namespace
