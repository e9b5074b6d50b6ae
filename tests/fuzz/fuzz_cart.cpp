// Fuzzes a cartridge image and a short key pad script through the whole machine. The image
// goes through the Open command's load sequence from a file; then the machine, moved on
// to a few lines before V-Blank, runs a bounded number of cycles or instructions in each
// run state in turn, the three traces included, with the script's keys held.
//
// Input: byte 0, low three bits: the number of script entries (0-7); high four bits: when
// not 0, a breakpoint at 0x08000000 + 4 * that value. Then the entries, 16-bit little-endian
// key input masks (bit i held = button i: A, B, Select, Start, Right, Left, Up, Down, R, L),
// one applied before each slice in turn. The rest is the cartridge image; it also serves as
// the recorded trace of the register-compare trace.
#include "core/cartridge.h"
#include "core/keypad.h"
#include "core/memsystem.h"
#include "debugger/trace.h"
#include "tests/fuzz/fuzz_util.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
FuzzFile* g_rom;
// The trace log is written whole through a temporary file beside it, so it needs a real
// folder: one in memory (/dev/shm), removed at exit.
std::string g_traceLog;
void removeTraceLog() {
  ::unlink(g_traceLog.c_str());
}

const uint8_t* g_script;
int g_scriptEntries;
int g_slice;

void holdScriptKeys() {
  if (g_scriptEntries == 0) return;
  const uint8_t* entry = g_script + 2 * (g_slice++ % g_scriptEntries);
  uint32_t mask = entry[0] | entry[1] << 8;
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    platHeadlessSetKey(g_keyMap[i], (mask >> i) & 1);
}

void runState(EmuState state, int slices) {
  for (int i = 0; i < slices && g_emuState == state; ++i) {
    holdScriptKeys();
    emuRunSlice();
  }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzPowerOn();
  g_rom = new FuzzFile("cartridge.gba");
  g_traceLog = "/dev/shm/varnel-fuzz-" + std::to_string(getpid()) + "-trace_log.txt";
  std::atexit(removeTraceLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_scriptEntries = data[0] & 7;
  uint32_t breakpoint = data[0] >> 4;
  size_t header = 1 + 2 * static_cast<size_t>(g_scriptEntries);
  if (size < header) return 0;
  g_script = data + 1;
  g_slice = 0;
  platHeadlessClear();
  g_rom->set(data + header, size - header);

  fuzzLogBegin();
  std::string error;
  cartLoadFile(g_rom->path(), &error);
  if (breakpoint) bpWrite8(0x08000000 + 4 * breakpoint, 1);

  // A few lines before V-Blank: the frame's start, the key pad sample and the display's
  // interrupts come within the short run.
  fuzzSkipToLine(156);
  emuStepInto(1);
  runState(EMU_RUN_CYCLES, 2);
  emuStepInto(12000);
  runState(EMU_RUN_CYCLES, 4);
  emuTrace();
  runState(EMU_TRACE, 8);
  emuLogTrace(g_traceLog.c_str());
  traceSetStepLimit(40);
  runState(EMU_LOG_TRACE, 1);
  emuRegCompareTrace(g_rom->path());
  traceSetStepLimit(40);
  runState(EMU_REGCMP_TRACE, 1);
  emuContinueRegCompareTrace();
  traceSetStepLimit(20);
  runState(EMU_REGCMP_TRACE, 1);
  emuStart();
  emuStop();
  emuRunSlice(); // comes to rest
  fuzzLogEnd();
  return 0;
}
