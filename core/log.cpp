#include "core/log.h"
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

[[noreturn]] void assertFailed(const char* text) {
  platMessageBox("Error", text);
  // What the log holds so far reaches the file, but no shutdown banner is written.
  if (g_logFile) std::fflush(g_logFile);
  std::_Exit(-1);
}
} // namespace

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
  LogTime t = logLocalTime();
  if (!g_logFile) g_logFile = std::fopen(LOG_FILE_NAME, "a");
  if (!g_logFile) return; // a log that cannot be opened is simply not written
  char line[256];
  logFormatStartLine(line, sizeof line, t);
  std::fputs(logRule, g_logFile);
  std::fputs(line, g_logFile);
#if defined(__clang__)
  std::fprintf(g_logFile, "Last compiled %s at %s (clang ver %s)\n", __DATE__, __TIME__, __clang_version__);
#elif defined(__GNUC__)
  std::fprintf(g_logFile, "Last compiled %s at %s (g++ ver %s)\n", __DATE__, __TIME__, __VERSION__);
#else
  std::fprintf(g_logFile, "Last compiled %s at %s (unknown ver 0)\n", __DATE__, __TIME__);
#endif
}

void logShutdown() {
  if (!g_logFile) return;
  std::fputs(logRule, g_logFile);
  std::fputs("Varnel shutdown\n", g_logFile);
  std::fclose(g_logFile);
  g_logFile = nullptr;
}

void logMessage(const char* format, ...) {
  if (!g_logFile) return;
  LogTime t = logLocalTime();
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
  std::fwrite(line, 1, len, g_logFile);
}

void logWrite(const char* format, ...) {
  if (!g_logFile) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_logFile, format, args);
  va_end(args);
}

void logFlush() {
  if (g_logFile) std::fflush(g_logFile);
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
