#include "tests/bench/bench_loop.h"

// Emulated ARM instructions per second on roms/bench/arm_loop.s (17 instructions per
// iteration).
static void BM_ArmLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/arm_loop.bin", 17, false);
}
BENCHMARK(BM_ArmLoop)->Unit(benchmark::kMillisecond);
