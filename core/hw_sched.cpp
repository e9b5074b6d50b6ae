// Placeholder until the hardware scheduler exists: the classic scheduler.
#include "core/hw_sched.h"
#include "core/sched.h"

void hwSchedAdvance(int32_t cycles) {
  schedAdvance(cycles);
}

void hwSchedReset() {}
