// Fuzzes the register-compare trace with arbitrary recorded traces: a fixed test ROM runs
// from reset in the register-compare trace state against the input, which is read as the
// recorded trace file, then the comparison is continued once as the menu command does.
#include "core/cartridge.h"
#include "debugger/trace.h"
#include "tests/fuzz/fuzz_util.h"

#include <cstdlib>
#include <string>

namespace {
FuzzFile* g_trace;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzPowerOn();
  std::string error;
  if (!cartLoadFile(VARNEL_FUZZ_REGCMP_ROM, &error)) {
    std::fprintf(stderr, "fuzz_regcmp: %s\n", error.c_str());
    std::exit(1);
  }
  g_trace = new FuzzFile("gbatrace.bin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platHeadlessClear();
  g_trace->set(data, size);
  fuzzLogBegin();
  emuReset();
  emuRegCompareTrace(g_trace->path());
  fuzzRunWhile(EMU_REGCMP_TRACE, 4);
  emuContinueRegCompareTrace();
  fuzzRunWhile(EMU_REGCMP_TRACE, 1);
  traceClose();
  fuzzLogEnd();
  return 0;
}
