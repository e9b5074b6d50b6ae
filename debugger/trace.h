// Instruction traces: the text trace log and the register-compare trace.
#pragma once
#include <cstdint>
#include <cstdio>

// One recorded register snapshot: r0-r15 and the CPSR, 17 little-endian words.
struct RegTraceRecord {
  uint32_t words[17];
};
constexpr int TRACE_RECORD_SIZE = 68;

constexpr const char* TRACE_LOG_FILE_NAME = "trace_log.txt";
// The recorded trace read by the register-compare trace, in the current directory.
constexpr const char* TRACE_RECORDED_FILE_NAME = "gbatrace.bin";

extern FILE* g_traceFile;

void traceClose();
void traceLogOpen(const char* fileName);
void traceLogRecord();
void traceCompareOpen(const char* fileName);
// 1 when the next record equals the current registers, 0 otherwise (report in the log).
int traceCompare(const uint32_t snapshot[17]);
