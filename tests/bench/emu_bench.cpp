#include <benchmark/benchmark.h>

#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include "tests/test_util.h"

#include <cstring>

// Whole frames through the run-state machine and the scheduler: slices, passes cut at every
// scanline event, line rendering (forced blank after reset) and the V-Blank work, on the
// smallest cartridge, which spins on one branch as idle games do.
static void BM_EmuFrameIdleLoop(benchmark::State& state) {
  freshMachine();
  auto program = readBinary(romPath("tests/smoke.bin"));
  if (program.empty()) {
    state.SkipWithError("tests/smoke.bin missing");
    return;
  }
  std::memcpy(memRanges[8], program.data(), program.size());
  emuStart();
  uint64_t instructions = g_instructionCount;
  for (auto _ : state) {
    uint32_t frame = g_frameCount;
    while (g_frameCount == frame)
      emuRunSlice();
  }
  if (g_emuState != EMU_RUN) state.SkipWithError("emulation stopped");
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["instr/s"] =
      benchmark::Counter(double(g_instructionCount - instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmuFrameIdleLoop)->Unit(benchmark::kMillisecond);
