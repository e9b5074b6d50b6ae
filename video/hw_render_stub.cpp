// Placeholder until the hardware renderer exists: the classic one.
#include "video/hw_render.h"
#include "video/render.h"

void hwRenderLine(int line) {
  renderLine(line);
}
