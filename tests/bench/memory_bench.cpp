#include "core/memsystem.h"
#include "tests/test_util.h"
#include <benchmark/benchmark.h>

// Word reads through the region tables, the path every fetch and load takes.
static void BM_MemRead32(benchmark::State& state) {
  freshMachine();
  uint32_t a = 0x03000000;
  uint32_t sum = 0;
  for (auto _ : state) {
    sum += memRead32(a);
    a = (a + 4) & 0x03007FFC;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MemRead32);
