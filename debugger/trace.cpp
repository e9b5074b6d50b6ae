// Instruction traces. Both share one stream: the text log written after every traced
// instruction, or the recorded register trace that every instruction is compared with.
#include "debugger/trace.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/hostfile.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/disasm_text.h"
#include "debugger/symbols.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

FILE* g_traceFile = nullptr;

namespace {

enum TraceKind { TRACE_NONE, TRACE_LOG, TRACE_COMPARE };
// What g_traceFile is, so that a record is never written into a recorded trace opened for
// reading, nor a record read from the log.
TraceKind g_traceKind = TRACE_NONE;
// Steps left before a traced run stops; 0 when it runs on.
uint64_t g_traceStepsLeft = 0;
uint64_t g_traceSteps = 0;

// The log gets one record per instruction; a large buffer keeps that to few writes.
constexpr size_t TRACE_LOG_BUFFER = 64 * 1024;

void writeRegisterList(const char* label, const uint32_t words[17]) {
  logWrite("%s", label);
  for (int i = 0; i < TRACE_RECORD_WORDS; ++i)
    logWrite("R%i=0x%08X ", i, words[i]);
}

// Counts one traced step; the last one asks the run-state machine to stop after it, unless
// the instruction itself already stopped it (undefined instruction, invalid mode), whose
// reason must stay visible.
void countStep() {
  ++g_traceSteps;
  if (g_traceStepsLeft == 0 || --g_traceStepsLeft != 0) return;
  if (g_emuState == EMU_LOG_TRACE || g_emuState == EMU_REGCMP_TRACE) g_emuState = EMU_STOP;
}

// Why the last trace could not be opened.
std::string g_traceOpenError;

// The trace log being written, put in place when it is closed.
AtomicOutput g_traceOutput;

// Leaves no trace open and gives the program log the reason.
void failOpen(const char* fileName, TraceKind kind, const std::string& reason) {
  int error = errno;
  traceClose();
  g_traceOpenError = reason;
  logMessage("Cannot open the %s \"%s\": %s", kind == TRACE_LOG ? "trace log" : "recorded trace", fileName,
             reason.c_str());
  errno = error;
}

// Makes the named file the open trace (after closing any); when it cannot be opened no
// trace is open and the program log gets the reason. Only a regular file is taken, opened
// without waiting: a named pipe with no one at its other end would block forever.
bool openTrace(const char* fileName, FileOpenMode mode, TraceKind kind) {
  traceClose();
  std::string reason;
  // The trace log is written whole or not at all; the recorded trace is only read.
  if (mode == FILE_OPEN_WRITE)
    g_traceFile = g_traceOutput.open(fileName, &reason) ? g_traceOutput.stream() : nullptr;
  else
    g_traceFile = fileOpenRegularStream(fileName, mode, &reason);
  if (!g_traceFile) {
    failOpen(fileName, kind, reason);
    return false;
  }
  g_traceOpenError.clear();
  g_traceKind = kind;
  return true;
}

} // namespace

bool traceClose(std::string* reason) {
  bool complete = true;
  if (g_traceFile && g_traceFile == g_traceOutput.stream())
    complete = g_traceOutput.commit(reason);
  else if (g_traceFile)
    std::fclose(g_traceFile);
  g_traceFile = nullptr;
  g_traceKind = TRACE_NONE;
  g_traceStepsLeft = 0;
  g_traceSteps = 0;
  return complete;
}

const std::string& traceOpenError() {
  return g_traceOpenError;
}

void traceSetStepLimit(uint64_t steps) {
  g_traceStepsLeft = steps;
}

uint64_t traceStepCount() {
  return g_traceSteps;
}

int traceInstructionLine(char* out, size_t size, uint32_t r15, uint32_t cpsr) {
  char text[SYMBOL_DISASM_MAX];
  // With the program's symbols the line names the function after the address, and the
  // branch target after the text; without them it reads as it always has.
  char where[SYMBOL_TEXT_MAX + 1] = "";
  const bool thumb = cpsr & CPSR_T;
  const uint32_t address = r15 - (thumb ? 2 : 4);
  const uint32_t code = thumb ? memRead16(address) : memRead32(address);
  symbolDisasm(text, code, address, thumb);
  if (symbolsLoaded()) [[unlikely]] {
    if (int n = symbolFormat(where, sizeof where - 1, address)) {
      where[n] = ' ';
      where[n + 1] = 0;
    }
  }
  int n = thumb ? std::snprintf(out, size, "THUMB: 0x%08X %s0x%04X %s\n", address, where, code, text)
                : std::snprintf(out, size, "ARM: 0x%08X %s0x%08X %s\n", address, where, code, text);
  if (n < 0) n = 0;
  if (size == 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void traceSnapshot(uint32_t words[17]) {
  std::memcpy(words, g_cpu->r, 16 * sizeof(uint32_t));
  words[16] = g_cpu->cpsr;
}

bool traceWriteRecord(FILE* file, const uint32_t words[17]) {
  uint8_t bytes[TRACE_RECORD_SIZE];
  for (int i = 0; i < TRACE_RECORD_WORDS; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  return file && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

void traceLogOpen(const char* fileName) {
  if (!openTrace(fileName, FILE_OPEN_WRITE, TRACE_LOG)) return;
  std::setvbuf(g_traceFile, nullptr, _IOFBF, TRACE_LOG_BUFFER);
  std::fputs("Log Trace Begins:\n", g_traceFile);
}

void traceLogRecord() {
  if (!g_traceFile || g_traceKind != TRACE_LOG) return;
  const CpuState& cpu = *g_cpu;
  // Instruction line, then "R%2i=0x%08X " for r0-r15 in two lines of eight, formatted by
  // hand: the log trace writes one record per instruction.
  char record[TRACE_LINE_MAX + 16 * 15 + 2];
  int n = traceInstructionLine(record, TRACE_LINE_MAX, cpu.r[15], cpu.cpsr);
  for (int i = 0; i < 16; ++i) {
    record[n++] = 'R';
    record[n++] = i < 10 ? ' ' : '1';
    record[n++] = static_cast<char>('0' + i % 10);
    record[n++] = '=';
    n = appendText(record, n, "0x");
    n = appendHex8(record, n, cpu.r[i]);
    record[n++] = ' ';
    if (i == 7 || i == 15) record[n++] = '\n';
  }
  std::fwrite(record, 1, static_cast<size_t>(n), g_traceFile);
  countStep();
}

void traceCompareOpen(const char* fileName) {
  if (!openTrace(fileName, FILE_OPEN_READ, TRACE_COMPARE)) return;
  // The first record is the state before the first traced instruction. A file shorter than
  // that leaves nothing to compare: the first comparison then meets the end of the trace.
  uint8_t skipped[TRACE_RECORD_SIZE];
  if (std::fread(skipped, 1, sizeof skipped, g_traceFile) == sizeof skipped || !std::ferror(g_traceFile))
    return;
  // A file that opens but cannot be read is no recorded trace.
  failOpen(fileName, TRACE_COMPARE, std::strerror(errno));
}

TraceCompareResult traceCompare(const uint32_t snapshot[17]) {
  if (!g_traceFile || g_traceKind != TRACE_COMPARE) return TRACE_COMPARE_DIFFER;
  uint8_t bytes[TRACE_RECORD_SIZE];
  // A last record cut short holds no complete snapshot to compare: it ends the trace.
  if (std::fread(bytes, 1, sizeof bytes, g_traceFile) != sizeof bytes) {
    platMessageBox("regcmptrace", "End of file");
    return TRACE_COMPARE_END;
  }
  uint32_t loaded[TRACE_RECORD_WORDS];
  for (int i = 0; i < TRACE_RECORD_WORDS; ++i)
    loaded[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  uint32_t current[TRACE_RECORD_WORDS];
  traceSnapshot(current);
  countStep();
  if (std::memcmp(loaded, current, sizeof current) == 0) return TRACE_COMPARE_MATCH;

  char line[TRACE_LINE_MAX];
  traceInstructionLine(line, sizeof line, snapshot[15], snapshot[16]);
  logWrite("Invalid reg check / regcmptrace\n");
  logWrite("%s", line);
  writeRegisterList("Old regs:    ", snapshot);
  writeRegisterList("\nCurrent regs:", current);
  writeRegisterList("\nLoaded regs: ", loaded);
  logWrite("\n");
  logFlush();
  return TRACE_COMPARE_DIFFER;
}
