// Shared pieces of the fuzz targets: inputs handed to the code under test as files in
// memory, opened by name like any file a user names, and a quiet machine whose program log
// is kept in memory too, so that no run touches the disk.
#pragma once
#include "core/emu.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "platform/headless.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// A regular file in memory with a name under /proc/self/fd.
class FuzzFile {
public:
  explicit FuzzFile(const char* name) {
    fd_ = memfd_create(name, MFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // Replaces the content.
  void set(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  void clear() { set(nullptr, 0); }
  int fd() const { return fd_; }
  const char* path() const { return path_.c_str(); }

private:
  int fd_ = -1;
  std::string path_;
};

// The program log of one run, kept in memory: opened with its banner before the run and
// closed with its end banner after it, as a program run does.
inline FuzzFile& fuzzLogFile() {
  static FuzzFile file("Varnel.log");
  return file;
}

inline void fuzzLogBegin() {
  fuzzLogFile().clear();
  g_logFile = fdopen(dup(fuzzLogFile().fd()), "a");
  logStartup();
}

inline void fuzzLogEnd() {
  logShutdown();
}

// Powers the machine on once; message boxes are recorded without being echoed, and the
// millisecond waits of a machine coming to rest are skipped (they would bound the rate
// of inputs to a few hundred a second).
inline void fuzzPowerOn() {
  g_platHeadless.quietMessages = true;
  g_platHeadless.noSleep = true;
  emuPowerOn();
}

// Moves the display on to `line` (it starts at the next new-line event), so that a short
// run reaches V-Blank, the V-Counter match and their interrupts within a few lines
// instead of most of a frame: each input costs a few thousand cycles, not a frame's half
// million, and thousands of inputs run a second.
inline void fuzzSkipToLine(uint16_t line) {
  ioSet16(IO_VCOUNT, line);
}

// Runs `cycles` cycles in the run-cycles state, in slices.
inline void fuzzRunCycles(int32_t cycles) {
  emuStepInto(cycles);
  for (int i = 0; i < 8 && g_emuState == EMU_RUN_CYCLES; ++i)
    emuRunSlice();
}

// Runs slices while the machine stays in `state`, at most `slices` of them (idle and
// stopped states would only sleep).
inline void fuzzRunWhile(EmuState state, int slices) {
  for (int i = 0; i < slices && g_emuState == state; ++i)
    emuRunSlice();
}
