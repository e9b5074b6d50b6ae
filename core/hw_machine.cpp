#include "core/hw_machine.h"

#include "core/hw_bus.h"
#include "core/hw_cpu.h"
#include "core/hw_save_file.h"
#include "core/hw_sched.h"

ProfileHooks hwProfileHooks() {
  return {&hwRunArm, &hwRunThumb, &hwSchedAdvance, &hwReset};
}

void hwReset() {
  hwBusReset();
  hwPipelineFlush();
  hwSchedReset();
  saveReset();
}
