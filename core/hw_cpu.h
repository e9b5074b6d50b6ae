// The hardware profile's interpreters: the ARM7TDMI as the handheld has it (ARMv4T
// semantics, S/N/I cycle timing through the hardware bus, the prefetched pipeline).
// The pass contract is the classic interpreters': whole instructions until g_cycles
// reaches the budget; returns the cycles used, possibly with EMU_LEAVE_FLAG.
#pragma once
#include <cstdint>

int32_t hwRunArm(int32_t budget);
int32_t hwRunThumb(int32_t budget);
// Makes the next pass fetch its instructions again (a reset, new code placed at r15).
void hwPipelineFlush();
