#include "tests/bench/bench_loop.h"

// Emulated ARM instructions per second on roms/bench/arm_loop.s (17 instructions per
// iteration).
static void BM_ArmLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/arm_loop.bin", 17, false);
}
BENCHMARK(BM_ArmLoop)->Unit(benchmark::kMillisecond);

// The same loop on the hardware profile's interpreter (placeholder bus: 1 cycle per access).
static void BM_HwArmLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/arm_loop.bin", 17, false, benchUseHardwareProfile);
  benchUseProfile(MACHINE_CLASSIC);
}
BENCHMARK(BM_HwArmLoop)->Unit(benchmark::kMillisecond);
