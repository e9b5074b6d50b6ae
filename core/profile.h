// The machine profile: which machine the emulator is. The classic profile is the default
// and the reference; the hardware profile emulates the handheld as it is (its processor
// semantics and timing, memory bus, display timing and the hardware the classic machine
// leaves out). The choice takes effect at power-on: emuPowerOn installs the profile's
// interpreters and scheduler once, so the running machine never tests the profile.
#pragma once
#include <cstdint>

enum MachineProfile : uint32_t {
  MACHINE_CLASSIC = 0,
  MACHINE_HARDWARE = 1,
};

// The profile the machine was last powered on with (or will be, after machineSetProfile).
extern MachineProfile g_machineProfile;

// "classic" or "hardware".
const char* machineProfileName(MachineProfile profile);
// Parses "classic" or "hardware"; false for anything else (profile untouched).
bool machineProfileParse(const char* text, MachineProfile* profile);
// Chooses the profile for the next emuPowerOn.
void machineSetProfile(MachineProfile profile);

// What a profile plugs into the run-state machine: the two interpreters and the scheduler
// that turns their cycles into display timing. Installed by emuPowerOn.
struct ProfileHooks {
  int32_t (*runArm)(int32_t budget);
  int32_t (*runThumb)(int32_t budget);
  // Takes the cycles of one pass, runs the events that fall due and sets g_cycleBudget.
  void (*advance)(int32_t cycles);
  // The profile's own reset, after the shared memory and I/O reset (null: none).
  void (*reset)();
};
extern ProfileHooks g_profileHooks;
// Installs the hooks of g_machineProfile.
void machineInstallHooks();
