#include "video/graphics.h"

Graphics* g_graphics = nullptr;

void presentFrame() {
  if (g_graphics) g_graphics->present();
}
