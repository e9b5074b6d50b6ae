// Fuzzes the two disassemblers, and the trace's instruction line built on them, with
// arbitrary words at arbitrary addresses. The input also fills the start of the cartridge
// area, where the literals of PC-relative loads are read from.
//
// Input: records of 12 bytes, little-endian: an address, an instruction word, a CPSR.
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/trace.h"
#include "tests/fuzz/fuzz_util.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  memInit();
  return 0;
}

namespace {
uint32_t word(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memLoadCartridge(data, size);
  for (size_t at = 0; at + 12 <= size; at += 12) {
    uint32_t address = word(data + at);
    uint32_t instruction = word(data + at + 4);
    uint32_t cpsr = word(data + at + 8);
    // Exactly the documented room, so that a longer line is an overflow the sanitizer sees.
    char arm[DISASM_ARM_MAX + 1];
    int n = disasmArm(arm, instruction, address);
    if (n < 0 || n > DISASM_ARM_MAX || std::strlen(arm) != static_cast<size_t>(n)) __builtin_trap();
    char thumb[DISASM_THUMB_MAX + 1];
    disasmThumb(thumb, instruction & 0xFFFF, address);
    if (std::strlen(thumb) > DISASM_THUMB_MAX) __builtin_trap();
    disasmThumb(thumb, instruction, address);
    char line[TRACE_LINE_MAX];
    int m = traceInstructionLine(line, sizeof line, address, cpsr);
    if (m <= 0 || m >= TRACE_LINE_MAX || line[m - 1] != '\n') __builtin_trap();
  }
  return 0;
}
