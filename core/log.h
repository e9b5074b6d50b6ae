// The program log "Varnel.log" and the two fatal assertions.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

extern FILE* g_logFile;       // open from logStartup to logShutdown; null when it could not open
extern int32_t g_assertValue; // value of the expression an assertion checked last

constexpr const char* LOG_FILE_NAME = "Varnel.log";
constexpr int LOG_LINE_MAX = 1023;
// What one run may write to the log. A cartridge decides how many messages it causes; past
// this, one line says that logging stopped and only the end banner follows.
constexpr uint64_t LOG_RUN_LIMIT = 16u << 20;

// Local date and time as the log needs it.
struct LogTime {
  int year;
  int month;   // 1-12
  int weekday; // 0 = Sunday
  int day;
  int hour;
  int minute;
};

LogTime logLocalTime();
// The clock the log reads its times from: logLocalTime, or a test's own.
extern LogTime (*g_logClock)();
// "st", "nd", "rd" for days 1-3, "th" for every other day (21th and 22th included).
const char* logDaySuffix(int day);
// The start line "Varnel Startup at ..." with its line end, into out (size bytes).
void logFormatStartLine(char* out, size_t size, const LogTime& t);

// Opens the log (appending; only a regular file, never waiting for one) and writes the
// start banner. When it cannot be opened nothing is logged and logOpenError tells why.
void logStartup();
void logShutdown();
// One time-stamped line. A message identical to the one before it (time stamp aside) is
// counted instead of written; the count follows as "last message repeated N times" before
// the next different line, when the minute changes, at logFlush and at shutdown. A cycle
// of two to four messages coming again in the same order is counted the same way, as
// "last N messages repeated M times" (a turn cut short is then written as it came). Once
// the run has reached LOG_RUN_LIMIT, the first message of each kind (format) the run has
// not met before is still written, up to a small second limit.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text to the log without a time stamp (the caller supplies the line ends).
void logWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logFlush();
// Whether writes reach the log: it is open, no write to it has failed and this run has not
// reached LOG_RUN_LIMIT.
bool logWritable();
// Whether this run has reached LOG_RUN_LIMIT, so that logging stopped.
bool logLimitReached();
// Why logStartup could not open the log; empty when it opened.
const std::string& logOpenError();

// The failure routines name the module: the source path without directories and extension.
[[noreturn]] void winAssertFailed(int line, const char* file, const char* text);
[[noreturn]] void genAssertFailed(int line, const char* file, const char* text);

// The value an assertion records: integers as they are (cut to 32 bits), pointers and
// other testable values as 1 or 0, so that a valid pointer never records as 0.
template <typename T> int32_t assertValueOf(const T& v) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<int32_t>(v);
  else
    return v ? 1 : 0;
}

// Host-call check: on failure shows the line, module, expression and the last error (errno)
// with its text, then ends the process with exit code -1.
#define WinAssert(expr)                                                                                      \
  do {                                                                                                       \
    const auto& varnelAssertV_ = (expr);                                                                     \
    g_assertValue = assertValueOf(varnelAssertV_);                                                           \
    if (!varnelAssertV_) winAssertFailed(__LINE__, __FILE__, #expr);                                         \
  } while (0)

// General check, the same without the platform's error.
#define genAssert(expr)                                                                                      \
  do {                                                                                                       \
    const auto& varnelAssertV_ = (expr);                                                                     \
    g_assertValue = assertValueOf(varnelAssertV_);                                                           \
    if (!varnelAssertV_) genAssertFailed(__LINE__, __FILE__, #expr);                                         \
  } while (0)
