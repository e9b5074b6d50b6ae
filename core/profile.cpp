#include "core/profile.h"

#include <cstring>

#include "core/emu.h"
#include "core/hw_machine.h"
#include "core/sched.h"

MachineProfile g_machineProfile = MACHINE_CLASSIC;
ProfileHooks g_profileHooks = {&emuRunArm, &emuRunThumb, &schedAdvance, nullptr};

const char* machineProfileName(MachineProfile profile) {
  return profile == MACHINE_HARDWARE ? "hardware" : "classic";
}

bool machineProfileParse(const char* text, MachineProfile* profile) {
  if (!text) return false;
  if (std::strcmp(text, "classic") == 0) {
    *profile = MACHINE_CLASSIC;
    return true;
  }
  if (std::strcmp(text, "hardware") == 0) {
    *profile = MACHINE_HARDWARE;
    return true;
  }
  return false;
}

void machineSetProfile(MachineProfile profile) {
  g_machineProfile = profile;
}

void machineInstallHooks() {
  if (g_machineProfile == MACHINE_HARDWARE)
    g_profileHooks = hwProfileHooks();
  else
    g_profileHooks = {&emuRunArm, &emuRunThumb, &schedAdvance, nullptr};
}
