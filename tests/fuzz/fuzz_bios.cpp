// Fuzzes the BIOS image: arbitrary file contents are loaded as the BIOS, then run twice: a
// test ROM that takes V-Blank and V-Counter interrupts through the BIOS's vector (the
// display moved on to just before each, so that a run takes a few thousand cycles), and
// the BIOS alone from its reset vector.
#include "core/cartridge.h"
#include "core/cpu.h"
#include "tests/fuzz/fuzz_util.h"

#include <cstdlib>
#include <string>

namespace {
FuzzFile* g_bios;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzPowerOn();
  std::string error;
  if (!cartLoadFile(VARNEL_FUZZ_BIOS_ROM, &error)) {
    std::fprintf(stderr, "fuzz_bios: %s\n", error.c_str());
    std::exit(1);
  }
  g_bios = new FuzzFile("gba.rom");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platHeadlessClear();
  g_bios->set(data, size);
  fuzzLogBegin();
  std::string error;
  emuReset();
  if (cartLoadBios(g_bios->path(), &error)) {
    // The test ROM sets its interrupts up; then the display is moved on to just before
    // the V-Counter match (line 100) and V-Blank (line 160), whose interrupts go through
    // the BIOS's vector.
    fuzzRunCycles(1500);
    fuzzSkipToLine(98);
    fuzzRunCycles(5000);
    fuzzSkipToLine(158);
    fuzzRunCycles(5000);
    // The BIOS from its reset vector: the next fetch at 0 in ARM state.
    emuReset();
    g_cpu->r[15] = 4;
    fuzzRunCycles(3000);
    emuStop();
    emuRunSlice();
  }
  fuzzLogEnd();
  return 0;
}
