#include "tests/bench/bench_loop.h"

// Emulated Thumb instructions per second on roms/bench/thumb_loop.s (9 instructions per
// iteration: ALU, shifts, a store, two loads and a conditional branch).
static void BM_ThumbLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/thumb_loop.bin", 9, true);
}
BENCHMARK(BM_ThumbLoop)->Unit(benchmark::kMillisecond);

// The same loop on the hardware profile's interpreter (placeholder bus: 1 cycle per access).
static void BM_HwThumbLoop(benchmark::State& state) {
  benchRunLoop(state, "bench/thumb_loop.bin", 9, true, benchUseHardwareProfile);
  benchUseProfile(MACHINE_CLASSIC);
}
BENCHMARK(BM_HwThumbLoop)->Unit(benchmark::kMillisecond);

// The same loop while a debugger has Thumb breakpoints enabled: every fetch tests its
// breakpoint byte. One breakpoint is set outside the loop, so none is met.
static void BM_ThumbLoopBreakpointsEnabled(benchmark::State& state) {
  g_thumbBreakpointsEnabled = 1;
  benchRunLoop(state, "bench/thumb_loop.bin", 9, true, [] { bpWrite8(0x08000100, BP_GDB); });
  bpWrite8(0x08000100, 0);
  g_thumbBreakpointsEnabled = 0;
}
BENCHMARK(BM_ThumbLoopBreakpointsEnabled)->Unit(benchmark::kMillisecond);
