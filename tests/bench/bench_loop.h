// Runs an assembled benchmark loop (roms/bench/*.s) from internal work RAM in scanline-sized
// passes and reports emulated instructions per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "tests/test_util.h"

constexpr uint32_t BENCH_LOOP_ADDRESS = 0x03000000;
constexpr uint32_t BENCH_SCRATCH_ADDRESS = 0x03004000;
constexpr uint32_t BENCH_ITERATIONS = 100000;
constexpr int32_t BENCH_PASS_BUDGET = 960; // one scanline's display period, as the scheduler gives

// A setup for benchRunLoop: the hardware profile's interpreters and reset. Pair it with
// benchUseProfile(MACHINE_CLASSIC) after the run.
inline void benchUseProfile(MachineProfile profile) {
  machineSetProfile(profile);
  machineInstallHooks();
  if (g_profileHooks.reset) g_profileHooks.reset();
}
inline void benchUseHardwareProfile() {
  benchUseProfile(MACHINE_HARDWARE);
}

// The loop takes r6 = iteration count and r7 = a scratch address, runs loopLength
// instructions per iteration and ends the run with one undefined instruction.
// setup, when given, runs on the fresh machine before the loop starts.
inline void benchRunLoop(benchmark::State& state, const char* rom, uint32_t loopLength, bool thumb,
                         void (*setup)() = nullptr) {
  freshMachine();
  if (setup) setup();
  auto program = readBinary(romPath(rom));
  if (program.empty()) {
    state.SkipWithError("benchmark loop ROM missing");
    return;
  }
  std::memcpy(memHostPtr(BENCH_LOOP_ADDRESS), program.data(), program.size());
  int64_t instructions = 0;
  int64_t cycles = 0;
  for (auto _ : state) {
    g_cpu->r[6] = BENCH_ITERATIONS;
    g_cpu->r[7] = BENCH_SCRATCH_ADDRESS;
    g_cpu->r[15] = BENCH_LOOP_ADDRESS + (thumb ? 2 : 4);
    g_cpu->cpsr = thumb ? g_cpu->cpsr | CPSR_T : g_cpu->cpsr & ~CPSR_T;
    g_emuState = EMU_RUN;
    while (g_emuState == EMU_RUN)
      cycles += (thumb ? g_profileHooks.runThumb(BENCH_PASS_BUDGET) : g_profileHooks.runArm(BENCH_PASS_BUDGET)) &
                EMU_CYCLE_MASK;
    instructions += int64_t(BENCH_ITERATIONS) * loopLength + 1;
  }
  if (g_emuState != EMU_UNDEFINED || g_cpu->r[6] != 0) state.SkipWithError("loop did not end where expected");
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
  // Emulated time against real time: the processor runs 16.78 million cycles a second.
  state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 16777216.0, benchmark::Counter::kIsRate);
}
