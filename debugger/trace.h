// Instruction traces: the text trace log and the register-compare trace.
#pragma once
#include "debugger/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One recorded register snapshot: r0-r15 and the CPSR, 17 little-endian words.
struct RegTraceRecord {
  uint32_t words[17];
};
constexpr int TRACE_RECORD_WORDS = 17;
constexpr int TRACE_RECORD_SIZE = 68;

constexpr const char* TRACE_LOG_FILE_NAME = "trace_log.txt";
// The recorded trace read by the register-compare trace, in the current directory.
constexpr const char* TRACE_RECORDED_FILE_NAME = "gbatrace.bin";
// Longest instruction line with its line end ("ARM: 0x... 0x... text\n"), the function's
// name and a branch target's included.
constexpr int TRACE_LINE_MAX = 96 + 2 * static_cast<int>(SYMBOL_TEXT_MAX);

// The open trace: the trace log while logging, the recorded trace while comparing, or null.
extern FILE* g_traceFile;

// Closes the open trace. A trace log is put in place whole only now; when a write to it
// failed, nothing is left of it and the result is false with *reason set.
bool traceClose(std::string* reason = nullptr);
// Creates the file (replacing it at traceClose) and starts it with "Log Trace Begins:". When it cannot be
// opened, or is no regular file, no trace is open (the reason goes to the program log and
// to traceOpenError) and records are skipped.
void traceLogOpen(const char* fileName);
// Appends the next instruction and r0-r15 to the open trace log; nothing when none is open.
void traceLogRecord();
// Opens a recorded trace and skips its first record (the state before the first
// instruction). When it cannot be opened, or is no regular file, no trace is open (the
// reason goes to the program log and to traceOpenError).
void traceCompareOpen(const char* fileName);
// Why the last trace that failed to open was refused ("is a directory", the system's error
// text); empty after a trace opened.
const std::string& traceOpenError();
enum TraceCompareResult : int {
  // The registers differ from the next record (report in the program log), or no
  // recorded trace is open.
  TRACE_COMPARE_DIFFER = 0,
  TRACE_COMPARE_MATCH = 1,
  // The recorded trace has no further complete record: it ended, nothing differed.
  TRACE_COMPARE_END = 2,
};
TraceCompareResult traceCompare(const uint32_t snapshot[17]);
// Ends a traced run after this many more steps (log records written or records compared;
// 0 means no end): the step that reaches it sets EMU_STOP, so the run-state machine comes
// to rest after it with the trace still open. Opening or closing a trace clears it.
void traceSetStepLimit(uint64_t steps);
// Steps of the open trace so far: records written to the log, or records read and compared
// (the end of a recorded trace is not a step).
uint64_t traceStepCount();

// The line naming the instruction at which execution stands for this r15 and CPSR:
// "ARM: 0x%08X 0x%08X %s\n" or "THUMB: 0x%08X 0x%04X %s\n". With the program's symbols
// loaded, "<function+0xOFFSET> " follows the address and " <symbol+0xOFFSET>" a branch's
// text. Returns its length.
int traceInstructionLine(char* out, size_t size, uint32_t r15, uint32_t cpsr);
// The current r0-r15 and CPSR in record order.
void traceSnapshot(uint32_t words[17]);
// Writes one record (17 little-endian words); false when the write failed.
bool traceWriteRecord(FILE* file, const uint32_t words[17]);
