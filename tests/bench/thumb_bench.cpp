#include "tests/bench/bench_loop.h"

// Emulated Thumb instructions per second on roms/bench/thumb_loop.s (9 instructions per
// iteration: ALU, shifts, a store, two loads and a conditional branch).
static void BM_ThumbLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/thumb_loop.bin", 9, true);
}
BENCHMARK(BM_ThumbLoop)->Unit(benchmark::kMillisecond);
