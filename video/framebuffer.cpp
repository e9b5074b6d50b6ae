#include "video/framebuffer.h"

uint16_t g_frameBufferMemory[SCREEN_WIDTH * SCREEN_HEIGHT];
uint16_t* frameBuffer = g_frameBufferMemory;
