#include "tests/test_util.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "platform/headless.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  old_ = fs::current_path();
  dir_ = fs::temp_directory_path() /
         ("varnel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::current_path(old_, ec);
  fs::remove_all(dir_, ec);
}

std::vector<uint8_t> readBinary(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeBinary(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string readText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string romPath(const std::string& relative) {
  return std::string(VARNEL_ROM_DIR) + "/" + relative;
}

void freshMachine() {
  platHeadlessClear();
  g_platHeadless.quietMessages = true;
  memInit();
  // The tests bring their own BIOS pieces where they need one: the area starts empty.
  memClearBios();
  std::memset(memRanges[14], 0, MEM_SRAM_SIZE);
  ioReset();
  std::memset(&g_cpuState, 0, sizeof g_cpuState);
  cpuReset();
  g_cpu = &g_cpuState;
  g_emuState = EMU_IDLE;
  g_cycles = 0;
  g_stepOverBreakpoint = 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  old_[0] = old.rlim_cur;
  old_[1] = old.rlim_max;
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit old{};
  old.rlim_cur = old_[0];
  old.rlim_max = old_[1];
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler_);
}

std::vector<std::string> listDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
