// The run-state machine: slices, run commands, reset and the view refresh.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include "debugger/trace.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/test_util.h"
#include "video/framebuffer.h"
#include "video/graphics.h"
#include "video/render.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t ARM_NOP = 0xE1A00000;        // MOV r0, r0
constexpr uint32_t ARM_ADD_R0_1 = 0xE2800001;   // ADD r0, r0, #1
constexpr uint32_t ARM_B_BACK_ONE = 0xEAFFFFFD; // B to the instruction before this one
constexpr uint32_t ARM_STR_R1_R0 = 0xE5801000;  // STR r1, [r0]
constexpr uint16_t THUMB_NOP = 0x46C0;          // MOV r8, r8
constexpr uint32_t IWRAM = 0x03000000;

class EmuRun : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    traceClose();
    g_stepCycles = 0;
    g_emuStopReason = EMU_IDLE;
  }
  void TearDown() override { traceClose(); }

  // Fills internal work RAM with one ARM or Thumb instruction and starts the PC at its
  // base; every instruction there costs 1 cycle.
  static void armSled(uint32_t word) {
    for (uint32_t a = 0; a < MEM_IWRAM_SIZE; a += 4)
      std::memcpy(memRanges[3] + a, &word, 4);
    g_cpuState.r[15] = IWRAM + 4;
  }
  static void thumbSled() {
    for (uint32_t a = 0; a < MEM_IWRAM_SIZE; a += 2)
      std::memcpy(memRanges[3] + a, &THUMB_NOP, 2);
    g_cpuState.cpsr |= CPSR_T;
    g_cpuState.r[15] = IWRAM + 2;
  }
  static void program(uint32_t address, std::initializer_list<uint32_t> words) {
    uint32_t a = address;
    for (uint32_t w : words) {
      std::memcpy(memHostPtr(a), &w, 4);
      a += 4;
    }
    g_cpuState.r[15] = address + 4;
  }
  static unsigned repaints() { return g_platHeadless.repaintRequests[PLAT_WINDOW_DISASM]; }
};

TEST_F(EmuRun, RunSliceEndsAtTheFirstPassEndAfterSliceCycles) {
  armSled(ARM_NOP);
  uint64_t cycles = g_totalCycles;
  emuStart();
  emuRunSlice();
  uint64_t ran = g_totalCycles - cycles;
  // Passes end at scanline events, at most one H-Blank phase apart.
  EXPECT_GE(ran, uint64_t(SLICE_CYCLES));
  EXPECT_LT(ran, uint64_t(SLICE_CYCLES + SCHED_HBLANK_CYCLES));
  EXPECT_EQ((g_cpuState.r[15] - (IWRAM + 4)) / 4, ran); // one cycle per instruction
  EXPECT_EQ(g_emuState, EMU_RUN);
}

TEST_F(EmuRun, StepIntoRunsItsCyclesThenRestsWithinOneSlice) {
  struct Case {
    uint32_t base;
    int32_t count;
    uint32_t instructions;
  };
  // Internal work RAM costs 1 cycle per instruction, the cartridge 6: a count of 7 there
  // runs a second instruction because a pass always finishes the one it starts.
  for (Case c : {Case{IWRAM, 1, 1}, Case{IWRAM, 5000, 5000}, Case{IWRAM, 0, 0}, Case{0x08000000, 1, 1},
                 Case{0x08000000, 7, 2}}) {
    SCOPED_TRACE(c.count);
    SetUp();
    for (uint32_t i = 0; i < 6000; ++i)
      std::memcpy(memHostPtr(c.base + 4 * i), &ARM_ADD_R0_1, 4);
    g_cpuState.r[15] = c.base + 4;
    unsigned before = repaints();
    uint64_t counted = g_instructionCount;
    emuStepInto(c.count);
    emuRunSlice();
    EXPECT_EQ(g_cpuState.r[0], c.instructions);
    EXPECT_EQ(g_instructionCount - counted, c.instructions);
    EXPECT_EQ(g_cpuState.r[15], c.base + 4 + 4 * c.instructions);
    EXPECT_EQ(g_emuState, EMU_IDLE);
    EXPECT_EQ(g_emuStopReason, EMU_RUN_CYCLES);
    EXPECT_EQ(repaints(), before + 1);
  }
}

TEST_F(EmuRun, StepIntoExecutesAnInstructionThatCarriesABreakpoint) {
  program(IWRAM, {ARM_ADD_R0_1, ARM_ADD_R0_1});
  bpWrite8(IWRAM, 1);
  emuStepInto(1);
  emuRunSlice();
  EXPECT_EQ(g_cpuState.r[0], 1u);
  EXPECT_EQ(g_cpuState.r[15], IWRAM + 8);
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

TEST_F(EmuRun, StartStepsOverTheBreakpointAtThePcAndStopsAtTheNextMet) {
  program(IWRAM, {ARM_ADD_R0_1, ARM_B_BACK_ONE});
  bpWrite8(IWRAM, 1);
  for (uint32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 3) {
      // Stop, then Start, behaves the same.
      emuStop();
      emuRunSlice();
    }
    unsigned before = repaints();
    uint64_t counted = g_instructionCount;
    emuStart();
    emuRunSlice();
    // Once round the loop, back at the breakpoint, which has not run again.
    EXPECT_EQ(g_instructionCount - counted, 2u);
    EXPECT_EQ(g_cpuState.r[0], round);
    EXPECT_EQ(g_cpuState.r[15], IWRAM + 4);
    EXPECT_EQ(g_emuState, EMU_IDLE);
    EXPECT_EQ(g_emuStopReason, EMU_BREAKPOINT);
    EXPECT_EQ(repaints(), before + 1);
  }
}

TEST_F(EmuRun, StopLeavesTheMachineIdleAfterOneMoreSlice) {
  armSled(ARM_NOP);
  emuStart();
  emuRunSlice();
  uint64_t cycles = g_totalCycles;
  uint32_t pc = g_cpuState.r[15];
  unsigned before = repaints();
  emuStop();
  EXPECT_EQ(g_emuState, EMU_STOP);
  emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_emuStopReason, EMU_STOP);
  EXPECT_EQ(repaints(), before + 1);
  EXPECT_EQ(g_totalCycles, cycles);
  EXPECT_EQ(g_cpuState.r[15], pc);
}

TEST_F(EmuRun, APassEndedByAnInterruptHandsOnlyItsTrueCycles) {
  // Writing IE while a V-Blank request is pending takes the interrupt inside the store,
  // which ends the pass with EMU_LEAVE_FLAG added to its count.
  program(IWRAM, {ARM_STR_R1_R0});
  g_cpuState.r[0] = 0x04000200;
  g_cpuState.r[1] = IRQ_VBLANK;
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, IRQ_VBLANK);
  int32_t countdown = g_lineCountdown;
  uint64_t cycles = g_totalCycles;
  emuStepInto(1);
  emuRunSlice();
  uint64_t ran = g_totalCycles - cycles;
  EXPECT_GT(ran, 0u);
  EXPECT_LT(ran, 100u);
  EXPECT_EQ(int64_t(countdown) - g_lineCountdown, int64_t(ran));
  EXPECT_EQ(g_cycleBudget, g_lineCountdown);
  EXPECT_EQ(g_cpuState.cpsr & CPU_MODE_MASK, CPU_MODE_IRQ);
  EXPECT_EQ(g_cpuState.r[15], CPU_VECTOR_IRQ + 4);
}

TEST_F(EmuRun, ThumbStateRunsTheThumbInterpreterAndIgnoresBreakpoints) {
  thumbSled();
  bpWrite8(IWRAM, 1);
  bpWrite8(IWRAM + 2, 1);
  uint64_t counted = g_instructionCount;
  emuStepInto(1);
  emuRunSlice();
  EXPECT_EQ(g_cpuState.r[15], IWRAM + 4);
  EXPECT_EQ(g_instructionCount - counted, 1u);
  emuStart();
  emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_RUN);
  EXPECT_GT(g_cpuState.r[15], IWRAM + 2 * SLICE_CYCLES);
}

TEST_F(EmuRun, TraceRunsOneInstructionPerSliceAndRefreshesTheViews) {
  armSled(ARM_ADD_R0_1);
  emuTrace();
  for (uint32_t n = 1; n <= 3; ++n) {
    unsigned before = repaints();
    emuRunSlice();
    EXPECT_EQ(g_cpuState.r[0], n);
    EXPECT_EQ(repaints(), before + 1);
    EXPECT_EQ(g_emuState, EMU_TRACE);
  }
}

TEST_F(EmuRun, LogTraceWeighsEveryInstructionAndWritesOneRecordEach) {
  ScratchDir dir;
  // 1 cycle + TRACE_STEP_WEIGHT per instruction: 991 of them reach SLICE_CYCLES.
  const uint32_t perSlice = (SLICE_CYCLES + 1 + TRACE_STEP_WEIGHT - 1) / (1 + TRACE_STEP_WEIGHT);
  for (const char* name : {"trace_log.txt", "missing-dir/trace.txt"}) {
    SCOPED_TRACE(name);
    SetUp();
    armSled(ARM_ADD_R0_1);
    emuLogTrace(std::strcmp(name, "trace_log.txt") == 0 ? nullptr : name);
    emuRunSlice();
    EXPECT_EQ(g_cpuState.r[0], perSlice);
    EXPECT_EQ(g_emuState, EMU_LOG_TRACE);
    traceClose();
  }
  std::string log = readText("trace_log.txt");
  EXPECT_EQ(log.rfind("Log Trace Begins:\n", 0), 0u);
  size_t records = 0;
  for (size_t at = log.find("R15="); at != std::string::npos; at = log.find("R15=", at + 1))
    ++records;
  EXPECT_EQ(records, perSlice);
}

TEST_F(EmuRun, RegCompareStopsOnceAtTheFirstDifference) {
  ScratchDir dir;
  armSled(ARM_ADD_R0_1);
  // A recorded trace: the state before, then two matching steps; the third step finds the
  // end of the trace, which stops the run without reporting a difference.
  std::vector<uint8_t> trace;
  for (uint32_t step = 0; step < 3; ++step) {
    uint32_t record[17] = {};
    record[0] = step;
    record[13] = g_cpuState.r[13];
    record[15] = IWRAM + 4 + 4 * step;
    record[16] = g_cpuState.cpsr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    trace.insert(trace.end(), bytes, bytes + sizeof record);
  }
  writeBinary(TRACE_RECORDED_FILE_NAME, trace);
  emuRegCompareTrace();
  emuRunSlice();
  EXPECT_EQ(g_cpuState.r[0], 3u);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_emuStopReason, EMU_STOP);
  ASSERT_FALSE(g_platHeadless.messages.empty());
  EXPECT_EQ(g_platHeadless.messages.back().caption, "regcmptrace");
  EXPECT_EQ(g_platHeadless.messages.back().text, "End of file");
  for (const auto& m : g_platHeadless.messages) EXPECT_NE(m.text, "Invalid reg check!");
  size_t shown = g_platHeadless.messages.size();
  emuRunSlice();
  EXPECT_EQ(g_platHeadless.messages.size(), shown);

  // Without a recorded trace the first comparison fails.
  traceClose();
  std::filesystem::remove(TRACE_RECORDED_FILE_NAME);
  emuRegCompareTrace();
  emuRunSlice();
  EXPECT_EQ(g_cpuState.r[0], 4u);
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_platHeadless.messages.back().text, "Invalid reg check!");
}

TEST_F(EmuRun, BadModeRunsNothingUntilACommand) {
  program(IWRAM, {0xE3A01015, 0xE129F001}); // MOV r1, #0x15; MSR CPSR_fc, r1
  for (uint32_t a = IWRAM + 8; a < IWRAM + 0x4000; a += 4)
    std::memcpy(memHostPtr(a), &ARM_NOP, 4);
  emuStart();
  emuRunSlice();
  ASSERT_EQ(g_emuState, EMU_BAD_MODE);
  EXPECT_EQ(g_cpuState.cpsr & CPU_MODE_MASK, 0x15u);
  uint32_t pc = g_cpuState.r[15];
  uint64_t cycles = g_totalCycles;
  unsigned before = repaints();
  for (int i = 0; i < 3; ++i)
    emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_BAD_MODE);
  EXPECT_EQ(g_cpuState.r[15], pc);
  EXPECT_EQ(g_totalCycles, cycles);
  EXPECT_EQ(repaints(), before);
  emuStop();
  emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_IDLE);
}

TEST_F(EmuRun, StatesBeyondTheKnownOnesReturnAtOnce) {
  armSled(ARM_NOP);
  for (int32_t state : {EMU_WATCHPOINT + 1, 0x7FFFFFFF, -1}) {
    g_emuState = static_cast<EmuState>(state);
    emuRunSlice();
    EXPECT_EQ(g_emuState, state);
    EXPECT_EQ(g_cpuState.r[15], IWRAM + 4);
  }
}

TEST_F(EmuRun, RunCommandsSetTheStepOverFlagAndStopLeavesIt) {
  ScratchDir dir;
  struct Case {
    void (*command)();
    EmuState state;
    uint32_t stepOver;
  };
  const Case cases[] = {
      {[] { emuStart(); }, EMU_RUN, 1},
      {[] { emuStepInto(1); }, EMU_RUN_CYCLES, 1},
      {[] { emuTrace(); }, EMU_TRACE, 1},
      {[] { emuLogTrace(); }, EMU_LOG_TRACE, 1},
      {[] { emuRegCompareTrace(); }, EMU_REGCMP_TRACE, 1},
      {[] { emuContinueRegCompareTrace(); }, EMU_REGCMP_TRACE, 1},
      {[] { emuStop(); }, EMU_STOP, 0},
  };
  for (const Case& c : cases) {
    g_stepOverBreakpoint = 0;
    c.command();
    EXPECT_EQ(g_emuState, c.state);
    EXPECT_EQ(g_stepOverBreakpoint, c.stepOver);
  }
  // Stop closes the trace log that Log Trace opened.
  emuLogTrace();
  EXPECT_NE(g_traceFile, nullptr);
  emuStop();
  EXPECT_EQ(g_traceFile, nullptr);
}

TEST_F(EmuRun, ResetRestoresThePowerOnStateAndKeepsTheCartridge) {
  ScratchDir dir;
  std::vector<uint8_t> bios(MEM_BIOS_SIZE);
  for (size_t i = 0; i < bios.size(); ++i)
    bios[i] = static_cast<uint8_t>(i * 7);
  writeBinary("gba.rom", bios);
  program(0x08000000, {0xE3A0002A}); // MOV r0, #42
  armSled(ARM_NOP);
  bpWrite8(IWRAM + 0x100, 1);
  std::fill(frameBuffer, frameBuffer + SCREEN_WIDTH * SCREEN_HEIGHT, 0x1234);
  emuStart();
  emuRunSlice();
  g_stepOverBreakpoint = 1;
  g_cpuState.r[5] = 5;

  emuReset();
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(std::memcmp(memRanges[0], bios.data(), MEM_BIOS_SIZE), 0);
  EXPECT_EQ(memRead32(0x08000000), 0xE3A0002Au);
  EXPECT_EQ(memRead32(IWRAM), 0u);
  EXPECT_EQ(g_cpuState.r[5], 0u);
  EXPECT_EQ(g_cpuState.r[13], 0x03007F00u);
  EXPECT_EQ(g_cpuState.r[15], 0x08000004u);
  EXPECT_EQ(g_cpuState.cpsr, 0x5Fu);
  EXPECT_EQ(g_cpuState.irqBank[0], 0x03007FA0u);
  EXPECT_EQ(g_cpuState.svcBank[0], 0x03007FE0u);
  EXPECT_EQ(ioGet16(IO_DISPSTAT), 0x0003);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 0);
  EXPECT_EQ(g_cycleBudget, SCHED_VISIBLE_CYCLES);
  EXPECT_TRUE(std::all_of(frameBuffer, frameBuffer + SCREEN_WIDTH * SCREEN_HEIGHT,
                          [](uint16_t p) { return p == 0x7FFF; }));
  // Reset keeps the breakpoints and the step-over flag.
  EXPECT_EQ(bpRead8(IWRAM + 0x100), 1);
  EXPECT_EQ(g_stepOverBreakpoint, 1u);

  emuStepInto(1);
  emuRunSlice();
  EXPECT_EQ(g_cpuState.r[0], 42u);

  emuPowerOn();
  EXPECT_EQ(bpRead8(IWRAM + 0x100), 0);
}

struct CountingGraphics : Graphics {
  int presents = 0;
  void present() override { ++presents; }
};

uint32_t followedPc;
void followPc(uint32_t r15) {
  followedPc = r15;
}

TEST_F(EmuRun, RefreshViewsPresentsOnlyAPendingFrame) {
  CountingGraphics graphics;
  g_graphics = &graphics;
  g_disasmFollowPc = followPc;
  g_frameDirty = 1;
  g_cpuState.r[15] = 0x08000124;
  emuRefreshViews();
  EXPECT_EQ(graphics.presents, 1);
  EXPECT_EQ(g_frameDirty, 0);
  EXPECT_EQ(followedPc, 0x08000124u);
  emuRefreshViews();
  EXPECT_EQ(graphics.presents, 1);
  for (unsigned count : g_platHeadless.repaintRequests)
    EXPECT_EQ(count, 2u);
  g_graphics = nullptr;
  g_disasmFollowPc = nullptr;
}
} // namespace
