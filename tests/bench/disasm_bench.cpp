#include "core/cpu.h"
#include "debugger/disasm.h"
#include "debugger/trace.h"
#include "tests/test_util.h"
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Random ARM words: every class, the mix a memory dump gives.
static void BM_DisasmArm(benchmark::State& state) {
  freshMachine();
  std::mt19937 rng(1);
  std::vector<uint32_t> words(4096);
  for (auto& w : words)
    w = rng();
  char text[DISASM_ARM_MAX + 1];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(disasmArm(text, words[i++ & 4095], 0x08000000));
  }
}
BENCHMARK(BM_DisasmArm);

static void BM_DisasmThumb(benchmark::State& state) {
  freshMachine();
  char text[DISASM_THUMB_MAX + 1];
  uint32_t h = 0;
  for (auto _ : state) {
    disasmThumb(text, h++ & 0xFFFF, 0x08000000);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DisasmThumb);

// One log-trace record (instruction line and sixteen registers), written to the null device.
static void BM_TraceLogRecord(benchmark::State& state) {
  freshMachine();
  g_cpu->r[15] = 0x08000008;
  traceLogOpen("/dev/null");
  for (auto _ : state)
    traceLogRecord();
  traceClose();
}
BENCHMARK(BM_TraceLogRecord);
