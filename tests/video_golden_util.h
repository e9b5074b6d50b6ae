// The golden-picture check of the renderer tests: the frame in frameBuffer compared with
// tests/golden/<name>.png.
//
// To regenerate a golden picture after a deliberate change, run the suite with
// VARNEL_UPDATE_GOLDEN=1: the scenes then write their PNG files instead of comparing (and
// report themselves as skipped). Look at every rewritten picture before committing it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/video_test_util.h"
#include "video/framebuffer.h"
#include "video/png.h"
#include "video/render.h"

inline bool goldenUpdating() {
  const char* v = std::getenv("VARNEL_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

inline void goldenCheckFrame(const std::string& name) {
  std::vector<uint16_t> frame(frameBuffer, frameBuffer + SCREEN_WIDTH * SCREEN_HEIGHT);
  for (uint16_t& p : frame)
    p &= 0x7FFF; // bit 15 does not show
  std::string path = std::string(VARNEL_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  std::string error;
  if (goldenUpdating()) {
    ASSERT_TRUE(pngWriteFrame(path, frame.data(), SCREEN_WIDTH, SCREEN_HEIGHT, &error)) << error;
    GTEST_SKIP() << "wrote " << path << "; look at it before committing it";
  }
  std::vector<uint16_t> golden;
  int w = 0, h = 0;
  ASSERT_TRUE(pngReadFrame(path, &golden, &w, &h, &error))
      << error << " (run with VARNEL_UPDATE_GOLDEN=1 to create it, then check the picture)";
  ASSERT_EQ(w, SCREEN_WIDTH);
  ASSERT_EQ(h, SCREEN_HEIGHT);
  int differing = 0, firstX = -1, firstY = -1;
  for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
    if (frame[i] != golden[i] && differing++ == 0) {
      firstX = i % SCREEN_WIDTH;
      firstY = i / SCREEN_WIDTH;
    }
  if (differing) {
    std::string actual = name + ".actual.png";
    pngWriteFrame(actual, frame.data(), SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
    FAIL() << differing << " pixels differ from " << path << ", the first at (" << firstX << ", " << firstY
           << "); the rendered frame is in " << actual << " (working directory of the test)";
  }
}

// A scene on a fresh machine: Scene::setup() prepares video memory and registers,
// Scene::beforeLine(line) changes what a program changes between lines, render draws each
// of lines 0-159; the frame is then checked against tests/golden/<name>.png.
template <typename Scene> void goldenCheckScene(const std::string& name, void (*render)(int)) {
  videoMachine();
  Scene::setup();
  clearScreen();
  for (int line = 0; line < SCREEN_HEIGHT; ++line) {
    Scene::beforeLine(line);
    render(line);
  }
  goldenCheckFrame(name);
}
