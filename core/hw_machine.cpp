#include "core/hw_machine.h"

#include "core/hw_bus.h"
#include "core/hw_cpu.h"
#include "core/hw_idle.h"
#include "core/hw_save_file.h"
#include "core/hw_sched.h"
#include "core/hw_sound.h"
#include "core/hw_sys.h"

namespace {
// A processor stalled by DMA or halted runs no instruction: its pass only spends cycles.
int32_t passArm(int32_t budget) {
  return hwProcessorWaits() ? hwWaitPass() : hwRunArm(budget);
}
int32_t passThumb(int32_t budget) {
  return hwProcessorWaits() ? hwWaitPass() : hwRunThumb(budget);
}
} // namespace

ProfileHooks hwProfileHooks() {
  return {&passArm, &passThumb, &hwSchedAdvance, &hwReset};
}

void hwReset() {
  hwBusReset();
  hwPipelineFlush();
  hwIdleForget();
  hwSchedReset();
  hwTimersReset();
  hwDmaReset();
  saveReset();
  hwSoundReset();
}
