// Helpers shared by the tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/emu.h"
#include "core/profile.h"
#include "platform/headless.h"

// Moves the process into a fresh scratch directory for the life of the object, since the
// emulator reads "gba.rom" and writes its logs in the current directory.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

// Stands in for a full disk while it lives: files of this process (and of the processes it
// starts) cannot grow past `bytes`; a write past it fails with EFBIG instead of raising
// SIGXFSZ.
class FileSizeLimit {
public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();

private:
  uint64_t old_[2];
  void (*oldHandler_)(int);
};

// The names in the current directory, sorted.
std::vector<std::string> listDirectory();

std::vector<uint8_t> readBinary(const std::filesystem::path& p);
void writeBinary(const std::filesystem::path& p, const std::vector<uint8_t>& data);
std::string readText(const std::filesystem::path& p);
// Path of an assembled ROM under the build's roms/ folder, e.g. romPath("tests/arm_alu.bin").
std::string romPath(const std::string& relative);

// Powers the memory system on with a clean state: buffers allocated, reset, breakpoints
// cleared, the processor at its reset values.
void freshMachine();

// A machine profile's interpreters, bus timing and reset for the life of the object (after
// freshMachine); the classic profile again afterwards.
struct ProfileScope {
  explicit ProfileScope(MachineProfile profile) {
    machineSetProfile(profile);
    machineInstallHooks();
    if (g_profileHooks.reset) g_profileHooks.reset();
  }
  ~ProfileScope() {
    machineSetProfile(MACHINE_CLASSIC);
    machineInstallHooks();
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
};

// A test on the hardware profile's machine, powered on afresh with quiet message boxes; the
// classic machine is powered on again afterwards.
class HardwareMachineTest : public ::testing::Test {
protected:
  void SetUp() override {
    platHeadlessClear();
    g_platHeadless.quietMessages = true;
    machineSetProfile(MACHINE_HARDWARE);
    emuPowerOn();
  }
  void TearDown() override {
    platHeadlessClear();
    machineSetProfile(MACHINE_CLASSIC);
    emuPowerOn();
  }
};
