#include "core/log.h"
#include "core/hostfile.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

FILE* g_logFile = nullptr;
int32_t g_assertValue = 0;

namespace {
const char* const weekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const logRule = "________________________________________\n";

// "core/memsystem.cpp" -> "memsystem"
std::string moduleName(const char* path) {
  std::string s = path ? path : "";
  size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  size_t dot = s.find_last_of('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return s;
}

// What one run has written, so that no cartridge can make the log grow without bound.
uint64_t g_logRunBytes = 0;
bool g_logStopped = false;
bool g_logAtLineStart = true;
// The last time-stamped messages written, without their stamps (a ring, newest at
// g_logRecentNext - 1). A message that comes again, alone or as part of a cycle of up to
// LOG_CYCLE_MAX messages repeating in the same order, is counted instead of written, as
// system loggers do: g_logCycle is the length of the cycle being counted (0: none),
// g_logCyclePos how many messages of its current turn have come, g_logRepeats the turns
// completed.
constexpr size_t LOG_CYCLE_MAX = 4;
struct LoggedBody {
  char text[LOG_LINE_MAX + 1];
  size_t length;
};
LoggedBody g_logRecent[LOG_CYCLE_MAX];
size_t g_logRecentCount = 0;
size_t g_logRecentNext = 0;
size_t g_logCycle = 0;
size_t g_logCyclePos = 0;
uint64_t g_logRepeats = 0;
int g_logRepeatHour = 0;
int g_logRepeatMinute = 0;
// The kinds of time-stamped message (their formats) this run has met. Past the run's
// limit the first message of a kind not met before is still written, up to
// LOG_LATE_LIMIT bytes, so that a new fault never goes unsaid.
// A fixed open-addressing table, half full at most, so that logging allocates nothing;
// entries of an earlier run (another generation) count as free.
constexpr size_t LOG_KINDS_MAX = 4096;
constexpr uint64_t LOG_LATE_LIMIT = 64u << 10;
struct LogKind {
  const char* format;
  uint32_t generation;
};
LogKind g_logKinds[2 * LOG_KINDS_MAX];
static_assert(2 * LOG_KINDS_MAX == 1u << 13, "the hash below picks 13 bits");
uint32_t g_logGeneration = 1;
size_t g_logKindCount = 0;
uint64_t g_logLateBytes = 0;

// Records the kind; true when this run had not met it (or the table is full).
bool logNewKind(const char* format) {
  if (g_logKindCount >= LOG_KINDS_MAX) return false;
  size_t i = (reinterpret_cast<uintptr_t>(format) >> 3) * 0x9E3779B97F4A7C15ull >> 51; // 13 bits
  for (;; i = (i + 1) % (2 * LOG_KINDS_MAX)) {
    LogKind& k = g_logKinds[i];
    if (k.generation != g_logGeneration) {
      k = {format, g_logGeneration};
      ++g_logKindCount;
      return true;
    }
    if (k.format == format) return false;
  }
}
std::string g_logOpenError;

// Writes bytes of the run's content, or once the run's limit would be passed, the one line
// that says logging stopped, and nothing after it.
void logEmit(const char* text, size_t length) {
  if (!g_logFile || g_logStopped || length == 0) return;
  if (g_logRunBytes + length > LOG_RUN_LIMIT) {
    g_logStopped = true;
    LogTime t = g_logClock();
    std::fprintf(g_logFile, "%s[%02i:%02i] Logging stopped: this run reached the log limit of %llu MB\n",
                 g_logAtLineStart ? "" : "\n", t.hour, t.minute,
                 static_cast<unsigned long long>(LOG_RUN_LIMIT >> 20));
    return;
  }
  std::fwrite(text, 1, length, g_logFile);
  g_logRunBytes += length;
  g_logAtLineStart = text[length - 1] == '\n';
}

// The message `back` places before the newest one written (1: the newest).
const LoggedBody& logRecent(size_t back) {
  return g_logRecent[(g_logRecentNext + LOG_CYCLE_MAX - back) % LOG_CYCLE_MAX];
}

void logRemember(const char* body, size_t length) {
  LoggedBody& slot = g_logRecent[g_logRecentNext];
  std::memcpy(slot.text, body, length);
  slot.length = length;
  g_logRecentNext = (g_logRecentNext + 1) % LOG_CYCLE_MAX;
  g_logRecentCount = std::min(g_logRecentCount + 1, LOG_CYCLE_MAX);
}

bool logSame(const LoggedBody& a, const char* body, size_t length) {
  return a.length == length && std::memcmp(a.text, body, length) == 0;
}

// Writes the count of completed turns, if any.
void logWriteRepeats() {
  if (g_logRepeats == 0) return;
  char line[128];
  int n;
  if (g_logCycle <= 1)
    n = std::snprintf(line, sizeof line, "[%02i:%02i] last message repeated %llu time%s\n", g_logRepeatHour,
                      g_logRepeatMinute, static_cast<unsigned long long>(g_logRepeats), g_logRepeats == 1 ? "" : "s");
  else
    n = std::snprintf(line, sizeof line, "[%02i:%02i] last %zu messages repeated %llu time%s\n", g_logRepeatHour,
                      g_logRepeatMinute, g_logCycle, static_cast<unsigned long long>(g_logRepeats),
                      g_logRepeats == 1 ? "" : "s");
  logEmit(line, static_cast<size_t>(n));
  g_logRepeats = 0;
}

// Ends the cycle being counted: the count of its turns, then the messages of a turn that
// was cut short, written as they came. With forget, later messages are not compared with
// those before.
void logEndRepeats(bool forget) {
  logWriteRepeats();
  const size_t cycle = g_logCycle, pos = g_logCyclePos;
  g_logCycle = g_logCyclePos = 0;
  for (size_t i = 0; i < pos; ++i) {
    LoggedBody body = logRecent(cycle); // each written one moves the cycle's next one there
    char stamp[16];
    int n = std::snprintf(stamp, sizeof stamp, "[%02i:%02i] ", g_logRepeatHour, g_logRepeatMinute);
    logEmit(stamp, static_cast<size_t>(n));
    logEmit(body.text, body.length);
    logRemember(body.text, body.length);
  }
  if (forget) g_logRecentCount = 0;
}

// A message met while a cycle is counted: true when it is the cycle's next one.
bool logContinuesCycle(const char* body, size_t length) {
  if (g_logCycle == 0 || !logSame(logRecent(g_logCycle - g_logCyclePos), body, length)) return false;
  if (++g_logCyclePos == g_logCycle) {
    g_logCyclePos = 0;
    ++g_logRepeats;
  }
  return true;
}

// A message met while no cycle is counted: true when it starts one, the shortest whose
// turn it begins (the message as long before as the cycle is long).
bool logStartsCycle(const char* body, size_t length) {
  for (size_t cycle = 1; cycle <= g_logRecentCount; ++cycle) {
    if (!logSame(logRecent(cycle), body, length)) continue;
    g_logCycle = cycle;
    g_logCyclePos = 0;
    logContinuesCycle(body, length);
    return true;
  }
  return false;
}

// Formats into buf, or into *big when the text does not fit; returns the text and its length.
const char* logFormat(char* buf, size_t size, std::string* big, size_t* length, const char* format,
                      va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buf, size, format, args);
  if (n < 0) n = 0;
  const char* text = buf;
  if (static_cast<size_t>(n) >= size) {
    big->resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(big->data(), big->size(), format, again);
    text = big->data();
  }
  va_end(again);
  *length = static_cast<size_t>(n);
  return text;
}

[[noreturn]] void assertFailed(const char* text) {
  platMessageBox("Error", text);
  // What the log holds so far reaches the file, but no shutdown banner is written.
  logFlush();
  std::_Exit(-1);
}
} // namespace

LogTime (*g_logClock)() = logLocalTime;

LogTime logLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LogTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

const char* logDaySuffix(int day) {
  switch (day) {
  case 1: return "st";
  case 2: return "nd";
  case 3: return "rd";
  default: return "th";
  }
}

void logFormatStartLine(char* out, size_t size, const LogTime& t) {
  const char* weekday = (t.weekday >= 0 && t.weekday < 7) ? weekdayNames[t.weekday] : "?";
  const char* month = (t.month >= 1 && t.month <= 12) ? monthNames[t.month - 1] : "?";
  std::snprintf(out, size, "Varnel Startup at %i:%02i, on %s, %s the %i%s, %4i\n", t.hour, t.minute, weekday,
                month, t.day, logDaySuffix(t.day), t.year);
}

void logStartup() {
  LogTime t = g_logClock();
  g_logRunBytes = 0;
  g_logStopped = false;
  g_logAtLineStart = true;
  g_logRecentCount = 0;
  g_logCycle = g_logCyclePos = 0;
  g_logRepeats = 0;
  ++g_logGeneration;
  g_logKindCount = 0;
  g_logLateBytes = 0;
  g_logOpenError.clear();
  // Only a regular file is taken, opened without waiting: a named pipe called "Varnel.log"
  // with no reader would otherwise hold the program before it starts.
  if (!g_logFile) g_logFile = fileOpenRegularStream(LOG_FILE_NAME, FILE_OPEN_APPEND, &g_logOpenError);
  if (!g_logFile) return; // a log that cannot be opened is simply not written
  char line[256];
  std::string build;
  logEmit(logRule, std::strlen(logRule));
  logFormatStartLine(line, sizeof line, t);
  logEmit(line, std::strlen(line));
#if defined(__clang__)
  build = std::string("Last compiled ") + __DATE__ + " at " + __TIME__ + " (clang ver " + __clang_version__ +
          ")\n";
#elif defined(__GNUC__)
  build = std::string("Last compiled ") + __DATE__ + " at " + __TIME__ + " (g++ ver " + __VERSION__ + ")\n";
#else
  build = std::string("Last compiled ") + __DATE__ + " at " + __TIME__ + " (unknown ver 0)\n";
#endif
  logEmit(build.data(), build.size());
}

void logShutdown() {
  if (!g_logFile) return;
  logEndRepeats(true);
  // The end banner is written even after logging stopped, so that every run stays closed.
  std::fputs(logRule, g_logFile);
  std::fputs("Varnel shutdown\n", g_logFile);
  std::fclose(g_logFile);
  g_logFile = nullptr;
}

void logMessage(const char* format, ...) {
  if (!g_logFile) return;
  const bool newKind = logNewKind(format);
  if (g_logStopped && (!newKind || g_logLateBytes >= LOG_LATE_LIMIT)) return;
  LogTime t = g_logClock();
  // The time stamp is printed first and the caller's format expanded after it, so that a
  // '%' in the stamp can never be taken as a conversion and the cut stays at 1023.
  char line[LOG_LINE_MAX + 1];
  int n = std::snprintf(line, sizeof line, "[%02i:%02i] ", t.hour, t.minute);
  va_list args;
  va_start(args, format);
  int m = std::vsnprintf(line + n, sizeof line - n, format, args);
  va_end(args);
  size_t len = static_cast<size_t>(n) + (m > 0 ? static_cast<size_t>(m) : 0);
  if (len < LOG_LINE_MAX) {
    line[len++] = '\n';
  } else {
    len = LOG_LINE_MAX; // cut: no line end
  }
  if (g_logStopped) {
    // Past the run's limit: the first of a new kind only.
    std::fwrite(line, 1, len, g_logFile);
    g_logLateBytes += len;
    return;
  }
  // The same message again, or the next of a cycle of them, whatever its time stamp, is
  // only counted. The count is written when the minute changes too, so that a long run of
  // repeats shows when it happened and a program that is killed loses at most a minute.
  const char* body = line + n;
  size_t bodyLength = len - static_cast<size_t>(n);
  if (g_logCycle && g_logRepeats > 0 && (t.minute != g_logRepeatMinute || t.hour != g_logRepeatHour))
    logWriteRepeats();
  g_logRepeatHour = t.hour;
  g_logRepeatMinute = t.minute;
  if (logContinuesCycle(body, bodyLength)) return;
  if (g_logCycle) logEndRepeats(false);
  if (logStartsCycle(body, bodyLength)) return;
  logEmit(line, len);
  logRemember(body, bodyLength);
}

void logWrite(const char* format, ...) {
  if (!g_logFile || g_logStopped) return;
  char buf[LOG_LINE_MAX + 1];
  std::string big;
  size_t length = 0;
  va_list args;
  va_start(args, format);
  const char* text = logFormat(buf, sizeof buf, &big, &length, format, args);
  va_end(args);
  logEndRepeats(true);
  logEmit(text, length);
}

void logFlush() {
  if (!g_logFile) return;
  logEndRepeats(false);
  std::fflush(g_logFile);
}

bool logWritable() {
  return g_logFile && !g_logStopped && !std::ferror(g_logFile);
}

bool logLimitReached() {
  return g_logStopped;
}

const std::string& logOpenError() {
  return g_logOpenError;
}

void winAssertFailed(int line, const char* file, const char* text) {
  int error = errno;
  char system[8000];
  std::snprintf(system, sizeof system, "%s", std::strerror(error));
  std::string module = moduleName(file);
  std::string msg(9000 + std::strlen(text), '\0');
  int n = std::snprintf(msg.data(), msg.size(),
                        "WinAssert failed:\nLine %i, file '%s'\n'%s'\n\nGetLastError: %i\n%s", line,
                        module.c_str(), text, error, system);
  msg.resize(n > 0 ? std::min<size_t>(n, msg.size() - 1) : 0);
  assertFailed(msg.c_str());
}

void genAssertFailed(int line, const char* file, const char* text) {
  std::string module = moduleName(file);
  std::string msg(1000 + std::strlen(text), '\0');
  int n = std::snprintf(msg.data(), msg.size(), "genAssert failed:\nLine %i, file '%s'\n'%s'", line,
                        module.c_str(), text);
  msg.resize(n > 0 ? std::min<size_t>(n, msg.size() - 1) : 0);
  assertFailed(msg.c_str());
}
