// The hardware profile as a whole: its hooks for the run-state machine and its reset.
#pragma once
#include "core/profile.h"

// The hardware profile's interpreters, scheduler and reset.
ProfileHooks hwProfileHooks();
// Resets every device the hardware profile adds (bus timing, timers, DMA, save memory...),
// after the shared memory and I/O reset.
void hwReset();
