// The hardware profile's scheduler and devices: display timing, timers, DMA channels 0-3,
// halt and stop. Registers are set through the device hooks (as the hardware I/O region
// calls them) and time runs through the scheduler or through interpreter passes.
#include <gtest/gtest.h>

#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_devices.h"
#include "core/hw_sched.h"
#include "core/hw_sys.h"
#include "core/keypad.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/sched.h"
#include "platform/headless.h"
#include "tests/test_util.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t IWRAM = 0x03000000;
constexpr uint32_t ARM_ADD_R0_1 = 0xE2800001;

class HwSys : public HardwareMachineTest {
protected:

  // Runs the scheduler alone (no instruction) up to the given time, as passes that end
  // at their budget or earlier do.
  static void advanceTo(uint64_t time) {
    while (g_hwClock < time) {
      uint64_t left = time - g_hwClock;
      int32_t step = left < static_cast<uint64_t>(g_cycleBudget) ? static_cast<int32_t>(left) : g_cycleBudget;
      hwSchedAdvance(step);
    }
  }
  // Runs passes of the installed interpreters and scheduler, as the run loop does.
  static void runUntil(uint64_t time) {
    while (g_hwClock < time)
      g_profileHooks.advance(emuRunPass(g_cycleBudget));
  }
  // Fills internal work RAM with one ARM instruction (1 cycle each there) from its base.
  static void armSled(uint32_t word) {
    for (uint32_t a = 0; a < MEM_IWRAM_SIZE; a += 4)
      std::memcpy(memRanges[3] + a, &word, 4);
    g_cpuState.r[15] = IWRAM + 4;
  }
  static void setDma(uint32_t channel, uint32_t source, uint32_t destination, uint16_t count, uint16_t control) {
    uint32_t base = 0x0B0 + 12 * channel;
    hwDmaWrite(base, static_cast<uint16_t>(source));
    hwDmaWrite(base + 2, static_cast<uint16_t>(source >> 16));
    hwDmaWrite(base + 4, static_cast<uint16_t>(destination));
    hwDmaWrite(base + 6, static_cast<uint16_t>(destination >> 16));
    hwDmaWrite(base + 8, count);
    hwDmaWrite(base + 10, control);
  }
  // Timer 0 at prescaler 1, overflowing every `period` cycles from now, its interrupt
  // enabled all the way to the processor.
  static void startTimer0Interrupts(uint32_t period) {
    g_cpuState.cpsr &= ~CPSR_I;
    ioSet16(IO_IE, IRQ_TIMER0);
    ioSet16(IO_IME, 1);
    hwTimerWrite(0x100, static_cast<uint16_t>(0x10000 - period));
    hwTimerWrite(0x102, 0xC0);
  }
  static uint16_t half(uint32_t address) { return memRead16(address); }
  static uint16_t flags() { return ioGet16(IO_DISPSTAT) & 7; }
};

// ---- Display timing -----------------------------------------------------------------------

TEST_F(HwSys, LineAndFramePhasesAtTheirCycles) {
  struct Case {
    uint64_t time;
    uint16_t vcount;
    uint16_t flags;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1005, 0, 0},
      {1006, 0, DISPSTAT_HBLANK},
      {1231, 0, DISPSTAT_HBLANK},
      {1232, 1, 0},
      {159 * 1232 + 1006, 159, DISPSTAT_HBLANK},
      {160 * 1232 - 1, 159, DISPSTAT_HBLANK},
      {160 * 1232, 160, DISPSTAT_VBLANK},
      {160 * 1232 + 1006, 160, DISPSTAT_VBLANK | DISPSTAT_HBLANK},
      {226 * 1232 + 1231, 226, DISPSTAT_VBLANK | DISPSTAT_HBLANK},
      {227 * 1232, 227, 0}, // the last line of the frame has V-Blank clear
      {280896 - 1, 227, DISPSTAT_HBLANK},
      {280896, 0, 0},
      {280896 + 1006, 0, DISPSTAT_HBLANK},
  };
  ioSet16(IO_DISPSTAT, 0xFF00); // a V-Counter line that never comes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    advanceTo(c.time);
    EXPECT_EQ(ioGet16(IO_VCOUNT), c.vcount);
    EXPECT_EQ(flags(), c.flags);
  }
}

TEST_F(HwSys, DisplayInterruptsAndFrameWorkComeOnTime) {
  ioSet16(IO_DISPSTAT, (5 << 8) | 0x38); // V-Blank, H-Blank and V-Counter (line 5) interrupts
  g_cpuState.cpsr |= CPSR_I;             // look at the requests alone
  uint32_t frames = g_frameCount;
  struct Step {
    uint64_t time;
    uint16_t irq;
  };
  const Step steps[] = {{1006, IRQ_HBLANK}, {5 * 1232, IRQ_VCOUNT}, {5 * 1232 + 1006, IRQ_HBLANK},
                        {160 * 1232, IRQ_VBLANK}};
  // Each request comes exactly at its cycle: none of them a cycle before.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    advanceTo(s.time - 1);
    ioSet16(IO_IF, 0);
    advanceTo(s.time);
    EXPECT_EQ(ioGet16(IO_IF) & (IRQ_HBLANK | IRQ_VCOUNT | IRQ_VBLANK), s.irq);
  }
  EXPECT_EQ(flags() & DISPSTAT_VCOUNTER, 0); // only on line 5
  EXPECT_EQ(g_frameCount, frames + 1);
  // A frame later, exactly one more frame has begun.
  advanceTo(160 * 1232 + 280896 - 1);
  EXPECT_EQ(g_frameCount, frames + 1);
  advanceTo(160 * 1232 + 280896);
  EXPECT_EQ(g_frameCount, frames + 2);
}

TEST_F(HwSys, BudgetEndsAtTheNextEvent) {
  EXPECT_EQ(g_cycleBudget, 1006);
  hwSchedAdvance(1000);
  EXPECT_EQ(g_cycleBudget, 6);
  // An overshooting pass keeps the line on the handheld's grid.
  hwSchedAdvance(10);
  EXPECT_EQ(g_cycleBudget, 1232 - 1010);
}

// ---- Timers --------------------------------------------------------------------------------

TEST_F(HwSys, TimerCountsAtEachPrescalerAndReloads) {
  struct Case {
    uint16_t control; // prescaler bits
    uint16_t reload;
    uint64_t elapsed;
    uint16_t value;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {0, 0, 100, 100},
      {0, 0x1234, 5, 0x1239},
      {1, 0, 64 * 10 + 63, 10},
      {2, 0, 256 * 3, 3},
      {2, 0, 256 * 3 - 1, 2},
      {3, 0, 1024 * 5 + 1, 5},
      {0, 0xFFF0, 16, 0xFFF0}, // overflow: the reload value again
      {0, 0xFFF0, 20, 0xFFF4},
      {0, 0xFFF0, 16 * 3 + 5, 0xFFF5},
      {3, 0xFFFE, 1024 * 5, 0xFFFF},
      {0, 0, 0x10000 + 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << " " << c.reload << " " << c.elapsed);
    emuPowerOn();
    advanceTo(333); // not on a prescaler boundary
    hwTimerWrite(0x104, c.reload);
    hwTimerWrite(0x106, static_cast<uint16_t>(0x80 | c.control));
    EXPECT_EQ(hwTimerRead(0x106), 0x80 | c.control);
    advanceTo(333 + c.elapsed);
    EXPECT_EQ(hwTimerRead(0x104), c.value);
  }
}

TEST_F(HwSys, CascadeCountsOverflowsOfThePreviousTimer) {
  hwTimerWrite(0x100, 0xFF00); // timer 0 overflows every 256 cycles
  hwTimerWrite(0x102, 0x80);
  hwTimerWrite(0x104, 0xFFFE); // timer 1 counts them and overflows every second one
  hwTimerWrite(0x106, 0x84);
  hwTimerWrite(0x108, 0);      // timer 2 counts the overflows of timer 1
  hwTimerWrite(0x10A, 0x84);
  advanceTo(256 * 7 + 10);
  EXPECT_EQ(hwTimerRead(0x100), 0xFF0A);
  EXPECT_EQ(hwTimerRead(0x104), 0xFFFF); // 7 overflows: three rounds of two, and one
  EXPECT_EQ(hwTimerRead(0x108), 3);
  // A stopped timer keeps its value; enabling reloads it.
  hwTimerWrite(0x102, 0x00);
  advanceTo(256 * 20);
  EXPECT_EQ(hwTimerRead(0x100), 0xFF0A);
  EXPECT_EQ(hwTimerRead(0x108), 3);
  hwTimerWrite(0x102, 0x80);
  EXPECT_EQ(hwTimerRead(0x100), 0xFF00);
}

TEST_F(HwSys, OverflowInterruptsAreSchedulerEvents) {
  g_cpuState.cpsr |= CPSR_I;
  struct Case {
    uint16_t control0, reload0, control1, reload1;
    uint16_t irq;
    uint64_t due;
  };
  const Case cases[] = {
      {0xC0, 0xFFFF - 99, 0, 0, IRQ_TIMER0, 100},
      {0xC1, 0xFFFF, 0, 0, IRQ_TIMER0, 64},
      {0x80, 0xFFFF - 99, 0xC4, 0xFFFE, IRQ_TIMER0 << 1, 200}, // cascade: two overflows of timer 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due);
    emuPowerOn();
    g_cpuState.cpsr |= CPSR_I;
    hwTimerWrite(0x100, c.reload0);
    hwTimerWrite(0x104, c.reload1);
    hwTimerWrite(0x106, c.control1);
    // The write reports that the event falls inside the running budget.
    EXPECT_TRUE(hwTimerWrite(0x102, c.control0) & EMU_LEAVE_FLAG);
    hwSchedAdvance(0);
    EXPECT_EQ(g_cycleBudget, static_cast<int32_t>(c.due));
    advanceTo(c.due - 1);
    EXPECT_EQ(ioGet16(IO_IF) & c.irq, 0);
    advanceTo(c.due);
    EXPECT_EQ(ioGet16(IO_IF) & c.irq, c.irq);
  }
}

TEST_F(HwSys, OverflowInterruptIsTakenAfterTheInstructionItFallsOn) {
  armSled(ARM_ADD_R0_1);
  // A first pass fills the processor's pipeline, so that every later instruction takes
  // its one cycle.
  g_profileHooks.advance(emuRunPass(10));
  uint64_t start = g_hwClock;
  g_cpuState.r[0] = 0;
  startTimer0Interrupts(300);
  hwSchedAdvance(0);
  while ((g_cpuState.cpsr & CPU_MODE_MASK) != CPU_MODE_IRQ && g_hwClock < start + 10000)
    g_profileHooks.advance(emuRunPass(g_cycleBudget));
  EXPECT_EQ(g_hwClock, start + 300);
  EXPECT_EQ(g_cpuState.r[0], 300u); // one instruction a cycle, then the interrupt
}

TEST_F(HwSys, OverflowBroughtInByAStoreIsTakenAtTheEndOfThePass) {
  startTimer0Interrupts(100);
  hwSchedAdvance(99);
  // A pass that overran the overflow by part of an instruction stores to the timer.
  g_cycles = 3;
  hwTimerWrite(0x102, 0xC0); // control unchanged
  EXPECT_EQ(ioGet16(IO_IF) & IRQ_TIMER0, IRQ_TIMER0);
  hwSchedAdvance(3);
  EXPECT_EQ(g_cpuState.cpsr & CPU_MODE_MASK, CPU_MODE_IRQ);
}

// ---- DMA -----------------------------------------------------------------------------------

TEST_F(HwSys, ImmediateTransfersStallTheProcessor) {
  // Source halfwords ..., 0xFF, 0x100, 0x101, ... around IWRAM + 0x1000; destination IWRAM + 0x2010.
  struct Row {
    const char* name;
    uint16_t control;
    uint16_t count;
    std::vector<uint16_t> expected;
    uint32_t cycles;
  };
  const Row rows[] = {
      {"increment", 0x8000, 4, {0x100, 0x101, 0x102, 0x103, 0}, 2 * 4 + 2},
      {"words", 0x8400, 2, {0x100, 0x101, 0x102, 0x103, 0}, 2 * 2 + 2},
      {"destination fixed", 0x8040, 3, {0x102, 0, 0, 0, 0}, 2 * 3 + 2},
      {"source fixed", 0x8100, 3, {0x100, 0x100, 0x100, 0, 0}, 2 * 3 + 2},
      {"source decrement", 0x8080, 3, {0x100, 0x0FF, 0x0FE, 0, 0}, 2 * 3 + 2},
      {"destination decrement", 0x8020, 3, {0x100, 0, 0, 0, 0}, 2 * 3 + 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    emuPowerOn();
    for (uint32_t i = 0; i < 0x200; ++i) {
      uint16_t v = static_cast<uint16_t>(0xF0 + i);
      std::memcpy(memRanges[3] + 0x1000 - 0x20 + 2 * i, &v, 2);
    }
    uint64_t executed = g_instructionCount;
    setDma(3, IWRAM + 0x1000, IWRAM + 0x2010, r.count, r.control);
    hwSchedAdvance(0);
    for (size_t i = 0; i < r.expected.size(); ++i)
      EXPECT_EQ(half(IWRAM + 0x2010 + 2 * static_cast<uint32_t>(i)), r.expected[i]) << i;
    if ((r.control & 0x60) == 0x20) {
      EXPECT_EQ(half(IWRAM + 0x2010 - 4), 0x102);
    }
    EXPECT_EQ(g_hwStall, r.cycles);
    EXPECT_EQ(hwDmaRead(0x0DE), r.control & 0x7FFF); // an immediate transfer ends disabled
    // The processor waits out the stall, then runs again.
    armSled(ARM_ADD_R0_1);
    uint64_t start = g_hwClock;
    EXPECT_EQ(emuRunPass(g_cycleBudget), static_cast<int32_t>(r.cycles));
    hwSchedAdvance(static_cast<int32_t>(r.cycles));
    EXPECT_EQ(g_hwClock, start + r.cycles);
    EXPECT_EQ(g_instructionCount, executed);
    EXPECT_FALSE(hwProcessorWaits());
  }
}

TEST_F(HwSys, CountZeroIsTheChannelsMaximum) {
  struct Case {
    uint32_t channel;
    uint32_t units;
  };
  for (Case c : {Case{0, 0x4000}, Case{2, 0x4000}, Case{3, 0x10000}}) {
    SCOPED_TRACE(c.channel);
    emuPowerOn();
    setDma(c.channel, IWRAM, IWRAM, 0, 0x8140); // source and destination fixed
    hwSchedAdvance(0);
    EXPECT_EQ(g_hwStall, 2 * c.units + 2);
  }
}

TEST_F(HwSys, ChannelZeroCannotReadTheCartridge) {
  const uint32_t romWord = 0x12345678;
  for (uint32_t channel : {0u, 1u}) {
    emuPowerOn();
    std::memcpy(memRanges[8] + 0x100, &romWord, 4);
    setDma(channel, 0x08000100, IWRAM + 0x2000, 1, 0x8400);
    hwSchedAdvance(0);
    EXPECT_EQ(memRead32(IWRAM + 0x2000) == romWord, channel != 0) << channel;
  }
}

TEST_F(HwSys, HBlankTransfersOncePerVisibleLineAndVBlankOncePerFrame) {
  for (uint32_t i = 0; i < 600; ++i) {
    uint16_t v = static_cast<uint16_t>(i + 1);
    std::memcpy(memRanges[3] + 0x1000 + 2 * i, &v, 2);
  }
  // Channel 0 on H-Blank, channel 1 on V-Blank, each one repeated unit onto a list.
  setDma(0, IWRAM + 0x1000, IWRAM + 0x4000, 1, 0xA200);
  setDma(1, IWRAM + 0x1000, IWRAM + 0x6000, 1, 0x9200);
  advanceTo(2 * 280896);
  for (uint32_t i = 0; i < 320; ++i)
    ASSERT_EQ(half(IWRAM + 0x4000 + 2 * i), i + 1) << i;
  EXPECT_EQ(half(IWRAM + 0x4000 + 2 * 320), 0); // no transfer in the V-Blank lines
  EXPECT_EQ(half(IWRAM + 0x6000), 1);
  EXPECT_EQ(half(IWRAM + 0x6002), 2);
  EXPECT_EQ(half(IWRAM + 0x6004), 0);
  // Repeating channels stay enabled; their bus cycles stalled the processor.
  EXPECT_EQ(hwDmaRead(0x0BA) & 0x8000, 0x8000);
  EXPECT_GT(g_hwStall, 0u);
}

TEST_F(HwSys, RepeatReloadsTheDestinationAndTheEndInterruptIsRequested) {
  for (uint32_t i = 0; i < 600; ++i) {
    uint16_t v = static_cast<uint16_t>(i + 1);
    std::memcpy(memRanges[3] + 0x1000 + 2 * i, &v, 2);
  }
  g_cpuState.cpsr |= CPSR_I;
  setDma(2, IWRAM + 0x1000, IWRAM + 0x4000, 2, 0xE260); // H-Blank, repeat, reload, interrupt
  advanceTo(3 * 1232);
  // Three lines: the source went on, the destination started over each time.
  EXPECT_EQ(half(IWRAM + 0x4000), 5);
  EXPECT_EQ(half(IWRAM + 0x4002), 6);
  EXPECT_EQ(half(IWRAM + 0x4004), 0);
  EXPECT_EQ(ioGet16(IO_IF) & (IRQ_DMA0 << 2), IRQ_DMA0 << 2);
}

TEST_F(HwSys, ChannelsStartingTogetherRunByPriority) {
  const uint16_t one = 1, two = 2, three = 3;
  std::memcpy(memRanges[3] + 0x100, &one, 2);
  std::memcpy(memRanges[3] + 0x200, &two, 2);
  std::memcpy(memRanges[3] + 0x300, &three, 2);
  // Three V-Blank channels onto one halfword: the last to run is the lowest priority.
  setDma(3, IWRAM + 0x300, IWRAM + 0x4000, 1, 0x9000);
  setDma(1, IWRAM + 0x100, IWRAM + 0x4000, 1, 0x9000);
  setDma(2, IWRAM + 0x200, IWRAM + 0x4000, 1, 0x9000);
  advanceTo(160 * 1232);
  EXPECT_EQ(half(IWRAM + 0x4000), 3);
  std::memset(memRanges[3] + 0x4000, 0, 2);
  setDma(0, IWRAM + 0x300, IWRAM + 0x4000, 1, 0x9000);
  setDma(1, IWRAM + 0x100, IWRAM + 0x4000, 1, 0x9000);
  advanceTo(160 * 1232 + 280896);
  EXPECT_EQ(half(IWRAM + 0x4000), 1);
}

TEST_F(HwSys, SoundFifoRequestRunsTheSpecialChannel) {
  setDma(1, IWRAM + 0x100, 0x040000A0, 1, 0xB640); // special, repeat, words, destination fixed
  setDma(2, IWRAM + 0x100, 0x040000A4, 1, 0xB640);
  EXPECT_FALSE(hwDmaFifoRequest(0x040000A8));
  g_cycles = 0;
  EXPECT_TRUE(hwDmaFifoRequest(0x040000A4));
  EXPECT_EQ(g_cycles, 2 * 4 + 2); // four words whatever the count, on the caller's cycles
  EXPECT_EQ(hwDmaRead(0x0D2) & 0x8000, 0x8000);
}

// ---- Halt and stop -------------------------------------------------------------------------

TEST_F(HwSys, HaltSkipsToEventsUntilAnEnabledInterruptIsPending) {
  armSled(ARM_ADD_R0_1);
  ioSet16(IO_DISPSTAT, 0x0010); // H-Blank interrupt requests
  ioSet16(IO_IE, IRQ_HBLANK);
  ioSet16(IO_IME, 0);            // halting does not need IME
  EXPECT_TRUE(hwHaltWrite(0) & EMU_LEAVE_FLAG);
  uint64_t executed = g_instructionCount;
  int passes = 0;
  while (hwProcessorWaits()) {
    g_profileHooks.advance(emuRunPass(g_cycleBudget));
    ++passes;
  }
  EXPECT_EQ(g_hwClock, 1006u); // straight to the H-Blank, in one pass
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(g_instructionCount, executed);
  // Halting with the request still pending ends at once.
  EXPECT_FALSE(hwHaltWrite(0) & EMU_LEAVE_FLAG);
  EXPECT_FALSE(hwProcessorWaits());
  // Without an enabled request a whole frame passes with no instruction.
  ioSet16(IO_IF, 0);
  ioSet16(IO_IE, 0);
  hwHaltWrite(0);
  runUntil(280896 + 1006);
  EXPECT_EQ(g_instructionCount, executed);
  EXPECT_TRUE(hwProcessorWaits());
}

TEST_F(HwSys, StopEndsAtAKeyInterruptOnly) {
  ioSet16(IO_DISPSTAT, 0x0008);
  ioSet16(IO_IE, IRQ_VBLANK | IRQ_KEYPAD);
  ioSet16(IO_KEYCNT, 0x4001); // interrupt when A is held
  hwHaltWrite(0x80);
  runUntil(280896);
  EXPECT_EQ(g_hwHaltState, HW_STOPPED); // the V-Blank request does not end it
  platHeadlessSetKey(g_keyMap[0], true);
  runUntil(280896 + 160 * 1232 + 1);
  EXPECT_EQ(g_hwHaltState, HW_RUNNING);
  EXPECT_EQ(ioGet16(IO_IF) & IRQ_KEYPAD, IRQ_KEYPAD);
}

// Whether the hardware profile's interpreters store through the hardware bus (which
// routes HALTCNT): a STRB of 0 to 0x04000301 must halt the processor.
bool interpretersUseTheHardwareBus() {
  const uint32_t strb = 0xE5C10000; // STRB r0, [r1]
  std::memcpy(memRanges[3], &strb, 4);
  g_cpuState.r[0] = 0;
  g_cpuState.r[1] = 0x04000301;
  g_cpuState.r[15] = IWRAM + 4;
  emuRunPass(1);
  bool halts = g_hwHaltState != HW_RUNNING;
  emuPowerOn();
  return halts;
}

TEST_F(HwSys, BiosVBlankIntrWaitHaltsWhereTheClassicMachinePolls) {
  if (!interpretersUseTheHardwareBus())
    GTEST_SKIP() << "the hardware profile's interpreters do not store through the hardware bus yet";
  ScratchDir dir; // no "gba.rom": the built-in open BIOS
  struct Case {
    MachineProfile profile;
    uint64_t minPerFrame, maxPerFrame;
  };
  // The cartridge's own work is about 800 instructions a frame.
  for (Case c : {Case{MACHINE_HARDWARE, 800, 1500}, Case{MACHINE_CLASSIC, 50000, ~0ull}}) {
    SCOPED_TRACE(machineProfileName(c.profile));
    machineSetProfile(c.profile);
    emuPowerOn();
    std::string error;
    ASSERT_TRUE(cartLoadFile(romPath("bench/halt_cart.bin").c_str(), &error)) << error;
    emuStart();
    auto runFrames = [](uint32_t frames) {
      uint32_t end = g_frameCount + frames;
      while (g_frameCount != end && g_emuState == EMU_RUN)
        emuRunSlice();
    };
    runFrames(3);
    uint64_t executed = g_instructionCount;
    uint32_t done = memRead32(IWRAM);
    runFrames(10);
    // One turn of the program a frame (the slices end anywhere in a frame).
    EXPECT_NEAR(memRead32(IWRAM) - done, 10u, 1u);
    uint64_t perFrame = (g_instructionCount - executed) / 10;
    EXPECT_GE(perFrame, c.minPerFrame);
    EXPECT_LE(perFrame, c.maxPerFrame);
  }
}
} // namespace
