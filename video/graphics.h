// The display back-end: owns the picture the renderer writes and puts it on the window.
#pragma once
#include <cstdint>

class Graphics {
public:
  virtual ~Graphics() = default;
  // The 240x160 pixel buffer the renderer is to write; null in this base.
  virtual uint16_t* getFrameBuffer() { return nullptr; }
  // Shows the current picture in the main window; nothing in this base.
  virtual void present() {}
};

// The active back-end; null when there is no window (the runner, the tests), and then a
// presentation does nothing.
extern Graphics* g_graphics;

// Shows frameBuffer through the active back-end.
void presentFrame();
