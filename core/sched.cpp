#include "core/sched.h"

int32_t g_lineCountdown = 960;
int32_t g_cycleBudget = 960;
uint32_t g_videoEnabled = 1;
