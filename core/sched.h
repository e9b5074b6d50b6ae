// The scanline scheduler: turns executed cycles into display timing.
#pragma once
#include <cstdint>

// Cycles left until the next scanline event.
extern int32_t g_lineCountdown;
// Budget of the next interpreter pass: the cycles until the next scanline event.
extern int32_t g_cycleBudget;
