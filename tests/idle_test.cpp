// Idle skipping: every waiting loop shape and every benchmark cartridge runs the same with
// the shortcut on and off (cycles, instructions, registers, memory, picture), and the
// shortcut does take the waits it should and leaves alone the loops that change something.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_bus.h"
#include "core/hw_cpu.h"
#include "core/hw_io.h"
#include "core/hw_pipeline.h"
#include "core/idle.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/sched.h"
#include "tests/test_util.h"
#include "tests/thumb_util.h"
#include "video/framebuffer.h"

namespace {

struct Outcome {
  EmuState state;
  uint32_t frames;
  uint64_t cycles, instructions, skipped;
  CpuState cpu;
  std::vector<uint8_t> memory;
  std::vector<uint16_t> picture;
};

// Powers the machine on, lets load() put a cartridge in and runs slices as the runner does
// until `frames` frames have begun, with the shortcut on or off.
template <typename Load>
Outcome runLoaded(Load load, uint32_t frames, bool skip, MachineProfile profile = MACHINE_CLASSIC) {
  g_idleSkip = skip ? 1 : 0;
  machineSetProfile(profile);
  emuPowerOn();
  load();
  uint64_t cycles = g_totalCycles, instructions = g_instructionCount, skipped = g_idleSkippedInstructions;
  uint32_t frame = g_frameCount;
  emuStart();
  g_stepOverBreakpoint = 0;
  while (g_emuState == EMU_RUN && g_frameCount - frame < frames)
    emuRunSlice();
  Outcome o;
  o.state = g_emuState;
  o.frames = g_frameCount - frame;
  o.cycles = g_totalCycles - cycles;
  o.instructions = g_instructionCount - instructions;
  o.skipped = g_idleSkippedInstructions - skipped;
  o.cpu = g_cpuState;
  // Work RAMs, I/O, palette, video RAM and OAM.
  const uint32_t regions[][2] = {{0x02000000, MEM_EWRAM_SIZE}, {0x03000000, MEM_IWRAM_SIZE},
                                 {0x04000000, MEM_IO_SIZE},    {0x05000000, MEM_PALETTE_SIZE},
                                 {0x06000000, MEM_VRAM_SIZE},  {0x07000000, MEM_OAM_SIZE}};
  for (const auto& region : regions)
    o.memory.insert(o.memory.end(), memHostPtr(region[0]), memHostPtr(region[0]) + region[1]);
  o.picture.assign(frameBuffer, frameBuffer + SCREEN_WIDTH * SCREEN_HEIGHT);
  g_idleSkip = 1;
  machineSetProfile(MACHINE_CLASSIC);
  return o;
}

// Runs rom (an assembled ROM under the build's roms/, or "demo").
Outcome runFor(const std::string& rom, uint32_t frames, bool skip, MachineProfile profile = MACHINE_CLASSIC) {
  auto load = [&] {
    if (rom == "demo") {
      cartLoadDemo();
    } else {
      std::string error;
      EXPECT_TRUE(cartLoadFile(romPath(rom).c_str(), &error)) << error;
    }
  };
  return runLoaded(load, frames, skip, profile);
}

void expectSame(const Outcome& on, const Outcome& off) {
  EXPECT_EQ(on.state, off.state);
  EXPECT_EQ(on.frames, off.frames);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.instructions, off.instructions);
  EXPECT_EQ(std::memcmp(&on.cpu, &off.cpu, sizeof on.cpu), 0) << "registers, banks or PSRs differ; r15 0x"
                                                              << std::hex << on.cpu.r[15] << " / 0x"
                                                              << off.cpu.r[15];
  EXPECT_TRUE(on.memory == off.memory) << "memory differs";
  EXPECT_TRUE(on.picture == off.picture) << "picture differs";
  EXPECT_EQ(off.skipped, 0u) << "the switch turns every shortcut off";
}

// SKIPS: most instructions are counted, not interpreted; SOME: a share of them.
enum Expect { SKIPS, SOME, NEVER_SKIPS, EITHER };

struct Case {
  const char* rom;
  uint32_t frames;
  Expect expect;
};

} // namespace

namespace {
void expectCases(const Case* cases, size_t count, MachineProfile profile) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.rom);
    Outcome on = runFor(c.rom, c.frames, true, profile);
    Outcome off = runFor(c.rom, c.frames, false, profile);
    EXPECT_EQ(on.state, EMU_RUN);
    EXPECT_EQ(on.frames, c.frames);
    expectSame(on, off);
    if (c.expect == SKIPS) {
      EXPECT_GT(on.skipped, on.instructions / 2) << "the wait is skipped";
    } else if (c.expect == SOME) {
      EXPECT_GT(on.skipped, 0u);
    } else if (c.expect == NEVER_SKIPS) {
      EXPECT_EQ(on.skipped, 0u);
    }
  }
}
} // namespace

TEST(IdleSkip, ResultsAreTheSameWithAndWithoutTheShortcut) {
  ScratchDir scratch; // no "gba.rom" here: the built-in BIOS runs
  const Case cases[] = {
      {"tests/idle/arm_b_self.bin", 12, SKIPS},
      {"tests/idle/arm_bne_self.bin", 12, SKIPS},
      {"tests/idle/thumb_b_self.bin", 12, SKIPS},
      {"tests/idle/bios_waits.bin", 20, SKIPS},   // IntrWait from ARM, VBlankIntrWait from Thumb
      {"tests/idle/arm_polls.bin", 12, SKIPS},    // VCOUNT, DISPSTAT and work RAM polls
      {"tests/idle/thumb_polls.bin", 12, SKIPS},  // the shapes of compiled C
      {"tests/idle/stores.bin", 16, SKIPS},       // IME = 1 and a halfword rewritten
      {"tests/idle/store_counter.bin", 6, NEVER_SKIPS},
      {"tests/idle/store_logged.bin", 6, NEVER_SKIPS},
      {"tests/bios/vblank_wait.bin", 20, SKIPS},
      {"bench/cpu_cart.bin", 4, EITHER},
      {"bench/render_cart.bin", 6, SOME},
      {"bench/wait_cart.bin", 12, SKIPS},
      {"bench/vcount_cart.bin", 12, SKIPS},
      {"demo", 20, SKIPS},
  };
  expectCases(cases, std::size(cases), MACHINE_CLASSIC);
}

// The hardware machine: its bus (prefetch buffer, wait states, open bus) is part of what a
// turn must repeat, and its devices (timers) may change what a load reads within a pass.
// The BIOS's waits halt there instead of polling.
TEST(IdleSkip, HardwareMachineResultsAreTheSameWithAndWithoutTheShortcut) {
  ScratchDir scratch;
  const Case cases[] = {
      {"tests/idle/arm_b_self.bin", 12, SKIPS},
      {"tests/idle/arm_bne_self.bin", 12, SKIPS},
      {"tests/idle/thumb_b_self.bin", 12, SKIPS},
      {"tests/idle/arm_polls.bin", 12, SKIPS},
      {"tests/idle/thumb_polls.bin", 12, SKIPS},
      {"tests/idle/stores.bin", 16, SKIPS},
      {"tests/idle/store_counter.bin", 6, NEVER_SKIPS},
      {"tests/idle/hw_waits.bin", 30, SOME}, // prefetch buffer on, a timer poll, code in RAM
      {"tests/idle/hw_events.bin", 24, SOME}, // waits through interrupts, DMA, DISPSTAT polls
      {"tests/idle/bios_waits.bin", 20, EITHER},
      {"bench/cpu_cart.bin", 4, EITHER},
      {"bench/render_cart.bin", 16, SOME}, // the wait starts after the set-up, in frame 12
      {"bench/hwrender_cart.bin", 16, SOME},
      {"bench/vcount_cart.bin", 12, SKIPS},
      {"demo", 20, EITHER},
  };
  expectCases(cases, std::size(cases), MACHINE_HARDWARE);
  emuPowerOn(); // the classic machine again, for the tests that follow
}

// Within one pass: every budget ends the pass at the instruction where interpretation
// ends it, with the same registers, cycles and instruction count.
TEST(IdleSkip, PassesEndWhereStepsEnd) {
  struct Loop {
    const char* name;
    bool thumb;
    std::vector<uint32_t> code; // ARM words or Thumb halfwords
    bool skips;
  };
  // r6 = the I/O base (VCOUNT 160 at r6 + 6), r5 = 0x03000100, r10 = IE's address, r7 = 1.
  const Loop loops[] = {
      {"ARM B .", false, {0xEAFFFFFE}, true},
      {"ARM BNE . (Z clear)", false, {0x1AFFFFFE}, true},
      {"ARM LDRH, CMP, BHI", false, {0xE1D630B6, 0xE353009F, 0x8AFFFFFC}, true},
      {"ARM STRH IME = 1, LDR, CMP, BEQ", false, {0xE1CA70B8, 0xE5950004, 0xE3500000, 0x0AFFFFFB}, true},
      {"ARM counter: no skip", false, {0xE2811001, 0xE3510000, 0x1AFFFFFC}, false},
      {"Thumb B .", true, {0xE7FE}, true},
      {"Thumb LDRH, CMP, BHI", true, {0x88F3, 0x2B9F, 0xD8FC}, true},
      {"Thumb LDRH, LSLS, LSRS, CMP, BHI", true, {0x88F3, 0x041B, 0x0C1B, 0x2B9F, 0xD8FA}, true},
      {"Thumb STR that changes memory: no skip", true, {0x6028, 0x3001, 0x88F3, 0x2B9F, 0xD8FA}, false},
  };
  for (const Loop& loop : loops) {
    for (int32_t budget : {1, 2, 3, 7, 12, 31, 100, 961, 1232, 5000}) {
      SCOPED_TRACE(testing::Message() << loop.name << ", budget " << budget);
      struct Result {
        int32_t cycles;
        uint64_t instructions;
        uint32_t r[16], cpsr, word;
      } results[2];
      for (int stepwise = 0; stepwise < 2; ++stepwise) {
        freshMachine();
        uint32_t at = 0x08000000;
        if (loop.thumb) {
          for (uint32_t i = 0; i < loop.code.size(); ++i)
            thumbPlace(at + 2 * i, {uint16_t(loop.code[i])});
          thumbEnterAt(at);
        } else {
          memLoadCartridge(reinterpret_cast<const uint8_t*>(loop.code.data()), loop.code.size() * 4);
          g_cpu->r[15] = at + 4;
        }
        g_cpu->cpsr = CPU_MODE_SYSTEM | (loop.thumb ? CPSR_T : 0);
        g_cpu->r[5] = 0x03000100;
        g_cpu->r[6] = 0x04000000;
        g_cpu->r[7] = 1;
        g_cpu->r[10] = 0x04000200;
        ioSet16(IO_VCOUNT, 160);
        uint64_t before = g_instructionCount, skippedBefore = g_idleSkippedInstructions;
        int32_t cycles = 0;
        if (stepwise) {
          g_idleSkip = 0;
          while (cycles < budget)
            cycles += emuRunPass(1);
        } else {
          cycles = emuRunPass(budget);
        }
        g_idleSkip = 1;
        Result& r = results[stepwise];
        r.cycles = cycles;
        r.instructions = g_instructionCount - before;
        std::memcpy(r.r, g_cpu->r, sizeof r.r);
        r.cpsr = g_cpu->cpsr;
        r.word = memRead32(0x03000100);
        if (!stepwise && budget == 5000) {
          EXPECT_EQ(g_idleSkippedInstructions > skippedBefore, loop.skips) << "whether the loop is skipped";
        }
      }
      EXPECT_EQ(results[0].cycles, results[1].cycles);
      EXPECT_EQ(results[0].instructions, results[1].instructions);
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(results[0].r[i], results[1].r[i]) << "r" << i;
      EXPECT_EQ(results[0].cpsr, results[1].cpsr);
      EXPECT_EQ(results[0].word, results[1].word);
    }
  }
}

// The hardware machine, pass by pass: a pass that proves a loop and the pass after it,
// which takes the loop up where the first one left it, end where interpreting every
// instruction ends them, with the same registers, cycles, instruction count, pipeline and
// bus (the prefetch buffer relative to the clock), with the prefetch buffer off and on.
TEST(IdleSkip, HardwarePassesEndWhereStepsEnd) {
  struct Loop {
    const char* name;
    bool thumb;
    uint16_t waitcnt;
    uint32_t at;
    std::vector<uint32_t> code; // ARM words or Thumb halfwords
  };
  // r6 = the I/O base (VCOUNT 160 at r6 + 6), r10 = IE's address, r7 = 1.
  const std::vector<uint32_t> armPoll = {0xE1D630B6, 0xE353009F, 0x8AFFFFFC};
  const Loop loops[] = {
      {"ARM LDRH, CMP, BHI in the cartridge", false, 0x0000, 0x08000000, armPoll},
      {"ARM LDRH, CMP, BHI, prefetch buffer on", false, 0x4317, 0x08000000, armPoll},
      {"ARM STRH IME = 1, LDRH, CMP, BHI in work RAM", false, 0x0000, 0x03000000,
       {0xE1CA70B8, 0xE1D630B6, 0xE353009F, 0x8AFFFFFB}},
      {"Thumb LDRH, CMP, BHI, prefetch buffer on", true, 0x4317, 0x08000000, {0x88F3, 0x2B9F, 0xD8FC}},
      {"Thumb B . in the cartridge", true, 0x0014, 0x08000000, {0xE7FE}},
  };
  std::vector<std::pair<int32_t, int32_t>> budgets = {{1, 5000},  {7, 31},   {100, 961},
                                                      {961, 1232}, {5000, 3}, {1232, 5000}};
  // Short second passes, which end while the loop takes in a new value, from every place
  // in its turn where the first pass leaves it.
  for (int32_t first = 961; first < 967; ++first)
    for (int32_t second = 2; second <= 48; second += 2)
      budgets.push_back({first, second});
  // VCOUNT as the event between the two passes leaves it: the same, another line the loop
  // waits through (a new value that the next turns load), the line that ends the wait.
  const uint16_t lines[] = {160, 170, 159};
  for (const Loop& loop : loops) {
    for (auto [first, second] : budgets) {
      for (uint16_t line : lines) {
        SCOPED_TRACE(testing::Message() << loop.name << ", budgets " << first << " and " << second
                                        << ", VCOUNT " << line << " for the second pass");
        struct Result {
          int32_t cycles[2];
          uint64_t instructions;
          uint32_t r[16], cpsr;
          HwPipeline pipeline;
          HwBusState bus;
        } results[2];
        uint64_t skippedBefore = g_idleSkippedInstructions;
        for (int stepwise = 0; stepwise < 2; ++stepwise) {
          freshMachine();
          ProfileScope hardware(MACHINE_HARDWARE);
          hwIoWrite16(IO_WAITCNT, loop.waitcnt);
          if (loop.at >= 0x08000000) {
            std::vector<uint8_t> rom(64);
            memLoadCartridge(rom.data(), rom.size());
          }
          // The loop, then B . where a wait that ends goes on.
          std::vector<uint32_t> code = loop.code;
          code.push_back(loop.thumb ? 0xE7FE : 0xEAFFFFFE);
          for (uint32_t i = 0; i < code.size(); ++i) {
            uint32_t size = loop.thumb ? 2 : 4;
            std::memcpy(memHostPtr(loop.at + i * size), &code[i], size);
          }
          g_cpu->cpsr = CPU_MODE_SYSTEM | (loop.thumb ? CPSR_T : 0);
          g_cpu->r[15] = loop.at + (loop.thumb ? 2 : 4);
          g_cpu->r[6] = 0x04000000;
          g_cpu->r[7] = 1;
          g_cpu->r[10] = 0x04000200;
          ioSet16(IO_VCOUNT, 160);
          ioSet16(IO_IME, 1);
          hwPipelineFlush();
          // A first instruction fills the pipeline (a pass's refill lengthens that pass).
          g_totalCycles += static_cast<uint32_t>(loop.thumb ? hwRunThumb(1) : hwRunArm(1));
          g_cycles = 0;
          uint64_t before = g_instructionCount;
          g_idleSkip = stepwise ? 0 : 1;
          Result& r = results[stepwise];
          int32_t budget[2] = {first, second};
          for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) ioSet16(IO_VCOUNT, line);
            int32_t cycles = 0;
            do {
              int32_t used = (g_cpu->cpsr & CPSR_T) ? hwRunThumb(stepwise ? 1 : budget[pass])
                                                    : hwRunArm(stepwise ? 1 : budget[pass]);
              cycles += used;
              // The clock the prefetch buffer keeps time by, as the scheduler moves it.
              g_totalCycles += static_cast<uint32_t>(used);
              g_cycles = 0;
            } while (stepwise && cycles < budget[pass]);
            r.cycles[pass] = cycles;
          }
          g_idleSkip = 1;
          r.instructions = g_instructionCount - before;
          std::memcpy(r.r, g_cpu->r, sizeof r.r);
          r.cpsr = g_cpu->cpsr;
          r.pipeline = g_hwPipeline;
          hwBusCapture(&r.bus);
        }
        EXPECT_EQ(results[0].cycles[0], results[1].cycles[0]);
        EXPECT_EQ(results[0].cycles[1], results[1].cycles[1]);
        EXPECT_EQ(results[0].instructions, results[1].instructions);
        for (int i = 0; i < 16; ++i)
          EXPECT_EQ(results[0].r[i], results[1].r[i]) << "r" << i;
        EXPECT_EQ(results[0].cpsr, results[1].cpsr);
        EXPECT_EQ(std::memcmp(&results[0].pipeline, &results[1].pipeline, sizeof(HwPipeline)), 0) << "pipeline";
        EXPECT_EQ(std::memcmp(&results[0].bus, &results[1].bus, sizeof(HwBusState)), 0) << "bus";
        if (first + second >= 5000 && line != 159) {
          EXPECT_GT(g_idleSkippedInstructions, skippedBefore) << "the loop is skipped";
        }
      }
    }
  }
}

// Random waiting loops in the hardware machine: short ARM loops made of loads and stores
// of work RAM and of I/O registers (plain ones, IE, IF, IME, DISPSTAT, VCOUNT, a running
// timer's counter and control), compares, tests and moves, closed by a conditional branch
// back. Most are busy or rejected; those that wait must give, over a few frames of events
// and passes of every length, exactly the run that interpreting every turn gives.
TEST(IdleSkip, HardwareRandomLoopsRunTheSameWithAndWithoutTheShortcut) {
  std::mt19937 rng(23);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // ARM encodings with rd in bits 12-15 (filled in below).
  const uint32_t ioLoads[] = {
      0xE1D500B4, // LDRH rd, [r5, #4]     DISPSTAT
      0xE1D500B6, // LDRH rd, [r5, #6]     VCOUNT
      0xE1D600B0, // LDRH rd, [r6, #0]     TM0CNT_L, counting
      0xE1D600B2, // LDRH rd, [r6, #2]     TM0CNT_H
      0xE1D700B0, // LDRH rd, [r7, #0]     IE
      0xE1D700B2, // LDRH rd, [r7, #2]     IF
      0xE1D700B8, // LDRH rd, [r7, #8]     IME
      0xE5950008, // LDR rd, [r5, #8]      BG0CNT, BG1CNT
  };
  const uint32_t stores[] = {
      0xE1C700B8, // STRH rd, [r7, #8]     IME
      0xE1C700B2, // STRH rd, [r7, #2]     IF
      0xE1C500B4, // STRH rd, [r5, #4]     DISPSTAT
      0xE1C600B2, // STRH rd, [r6, #2]     TM0CNT_H: reaches the timer
      0xE5840000, // STR rd, [r4]
      0xE5840004, // STR rd, [r4, #4]
      0xE1C400B8, // STRH rd, [r4, #8]
  };
  const uint32_t conditions[] = {0x0, 0x1, 0x2, 0x3, 0x8, 0x9, 0xE};
  int waited = 0;
  for (int trial = 0; trial < 120; ++trial) {
    std::vector<uint32_t> code = {
        0xE3A04403, // MOV r4, #0x03000000
        0xE3A05301, // MOV r5, #0x04000000
        0xE2856C01, // ADD r6, r5, #0x100
        0xE2857C02, // ADD r7, r5, #0x200
        0xE3A01080, // MOV r1, #0x80
        0xE1C610B2, // STRH r1, [r6, #2]: timer 0 runs
    };
    for (uint32_t r = 0; r < 4; ++r)
      code.push_back(0xE3A00000 | r << 12 | pick(4)); // MOV rN, #0-3
    size_t loop = code.size();
    uint32_t length = 1 + pick(5);
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t rd = pick(4), k = pick(6);
      switch (pick(8)) {
      case 0:
      case 1: code.push_back(ioLoads[pick(std::size(ioLoads))] | rd << 12); break;
      case 2: code.push_back(0xE5940000 | rd << 12 | 4 * pick(3)); break; // LDR rd, [r4, #0-8]
      case 3: code.push_back(stores[pick(std::size(stores))] | rd << 12); break;
      case 4: code.push_back(0xE3500000 | rd << 16 | k); break;            // CMP rd, #k
      case 5: code.push_back(0xE3100000 | rd << 16 | (1u << pick(8))); break; // TST rd, #bit
      case 6: code.push_back(0xE1A00020 | rd << 12 | (1 + pick(15)) << 7 | rd); break; // LSR
      default: code.push_back(pick(4) ? 0xE2000000 | rd << 16 | rd << 12 | 0xFF : 0xE2800001 | rd << 16 | rd << 12);
      }
    }
    int32_t back = static_cast<int32_t>(loop) - static_cast<int32_t>(code.size()) - 2;
    code.push_back(conditions[pick(std::size(conditions))] << 28 | 0x0A000000 | (static_cast<uint32_t>(back) & 0xFFFFFF));
    code.push_back(0xEAFFFFFE); // B . when the loop ends

    SCOPED_TRACE(testing::Message() << "trial " << trial);
    auto load = [&] { memLoadCartridge(reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4); };
    Outcome on = runLoaded(load, 3, true, MACHINE_HARDWARE);
    Outcome off = runLoaded(load, 3, false, MACHINE_HARDWARE);
    expectSame(on, off);
    if (on.skipped > 0) ++waited;
  }
  emuPowerOn(); // the classic machine again, for the tests that follow
  EXPECT_GT(waited, 10) << "some of the loops wait";
}
