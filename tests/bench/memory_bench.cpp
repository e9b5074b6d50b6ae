#include "core/emu.h"
#include "core/hw_bus.h"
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

// The hardware bus: work RAM words (the inline path) and cartridge code fetches, with the
// prefetch buffer off and on.
static void BM_HwRead32WorkRam(benchmark::State& state) {
  freshMachine();
  hwBusReset();
  uint32_t a = 0x03000000;
  uint32_t sum = 0;
  for (auto _ : state) {
    sum += hwRead32(a, HW_SEQ);
    a = (a + 4) & 0x03007FFC;
    g_cycles = 0;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HwRead32WorkRam);

static void BM_HwFetch16Cartridge(benchmark::State& state) {
  freshMachine();
  hwBusReset();
  hwBusSetWaitControl(static_cast<uint16_t>(state.range(0)));
  uint32_t a = 0x08000000;
  uint32_t sum = 0;
  for (auto _ : state) {
    sum += hwFetch16(a, HW_SEQ);
    a = 0x08000000 | ((a + 2) & 0xFFFE);
    g_cycles &= 0xFFFFF;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HwFetch16Cartridge)->Arg(0)->Arg(0x4014);
