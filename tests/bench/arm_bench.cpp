#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

namespace {
constexpr uint32_t ARM_BENCH_LOOP_ADDRESS = 0x03000000;
constexpr uint32_t ARM_BENCH_SCRATCH_ADDRESS = 0x03004000;
constexpr uint32_t ARM_BENCH_LOOP_LENGTH = 17; // instructions per iteration of roms/bench/arm_loop.s
constexpr uint32_t ARM_BENCH_ITERATIONS = 100000;
constexpr int32_t ARM_BENCH_PASS_BUDGET = 960; // one scanline's display period, as the scheduler gives
} // namespace

// Emulated ARM instructions per second, in scanline-sized passes, on a loop in internal
// work RAM.
static void BM_ArmLoop(benchmark::State &state) {
  freshMachine();
  auto program = readBinary(romPath("bench/arm_loop.bin"));
  if (program.empty()) {
    state.SkipWithError("bench/arm_loop.bin missing");
    return;
  }
  std::memcpy(memHostPtr(ARM_BENCH_LOOP_ADDRESS), program.data(), program.size());
  int64_t instructions = 0;
  for (auto _ : state) {
    g_cpu->r[6] = ARM_BENCH_ITERATIONS;
    g_cpu->r[7] = ARM_BENCH_SCRATCH_ADDRESS;
    g_cpu->r[15] = ARM_BENCH_LOOP_ADDRESS + 4;
    g_emuState = EMU_RUN;
    while (g_emuState == EMU_RUN)
      emuRunArm(ARM_BENCH_PASS_BUDGET);
    instructions += int64_t(ARM_BENCH_ITERATIONS) * ARM_BENCH_LOOP_LENGTH + 1;
  }
  if (g_emuState != EMU_UNDEFINED || g_cpu->r[6] != 0) state.SkipWithError("loop did not end where expected");
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArmLoop)->Unit(benchmark::kMillisecond);
