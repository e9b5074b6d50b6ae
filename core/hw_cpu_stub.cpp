// Placeholder until the hardware interpreters exist: the classic ones.
#include "core/emu.h"
#include "core/hw_cpu.h"

int32_t hwRunArm(int32_t budget) {
  return emuRunArm(budget);
}
int32_t hwRunThumb(int32_t budget) {
  return emuRunThumb(budget);
}
