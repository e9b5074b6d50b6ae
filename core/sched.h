// The scanline scheduler: turns executed cycles into display timing.
#pragma once
#include <cstdint>

// Cycles left until the next scanline event.
extern int32_t g_lineCountdown;
// Budget of the next interpreter pass: the cycles until the next scanline event.
extern int32_t g_cycleBudget;
// The "Enable Video" switch: lines are rendered and frames presented only while it is set.
extern uint32_t g_videoEnabled;
