// The display back-ends: the picture carried over a switch, the colour layout, stretching.
#include "app/desktop/display.h"
#include "app/desktop/shell.h"
#include "core/emu.h"
#include "tests/desktop/desktop_fixture.h"
#include "video/framebuffer.h"

#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QOpenGLWidget>
#include <QTest>

namespace {
// A picture with a red pixel at (0, 0), green at (239, 0), blue at (0, 159), a grey
// ramp elsewhere and bit 15 set at (1, 0).
std::vector<uint16_t> testPicture() {
  std::vector<uint16_t> p(DISPLAY_PIXELS);
  for (int i = 0; i < DISPLAY_PIXELS; ++i)
    p[i] = static_cast<uint16_t>((i % 32) * 0x0421);
  p[0] = 0x001F;
  p[1] = 0x8000;
  p[239] = 0x03E0;
  p[159 * 240] = 0x7C00;
  return p;
}

// What the view shows, read back from the window system side.
QImage shownImage() {
  QWidget* view = g_hWnd->centralWidget();
  if (auto* gl = dynamic_cast<QOpenGLWidget*>(view)) return gl->grabFramebuffer();
  return view->grab().toImage();
}

void expectColour(const QImage& img, int x, int y, QRgb want) {
  const QRgb got = img.pixel(x, y) & 0xFFFFFF;
  EXPECT_EQ(got, want & 0xFFFFFF) << "at " << x << "," << y << " got " << std::hex << got;
}

// Checks the picture shown at scale n: each emulated pixel covers n x n window pixels.
void expectShown(int n) {
  const QImage img = shownImage();
  ASSERT_EQ(img.size(), QSize(240 * n, 160 * n));
  for (int dy = 0; dy < n; ++dy)
    for (int dx = 0; dx < n; ++dx) {
      expectColour(img, dx, dy, qRgb(255, 0, 0));
      expectColour(img, n + dx, dy, qRgb(0, 0, 0));
      expectColour(img, 239 * n + dx, dy, qRgb(0, 255, 0));
      expectColour(img, dx, 159 * n + dy, qRgb(0, 0, 255));
    }
  expectColour(img, 2 * n, 0, qRgb(0x10, 0x10, 0x10)); // grey 2/31 spread over 8 bits
}

using DesktopDisplay = DesktopTest;

TEST_F(DesktopDisplay, SwapRedBlueLayout) {
  EXPECT_EQ(displaySwapRedBlue(0x001F), 0x7C00);
  EXPECT_EQ(displaySwapRedBlue(0x7C00), 0x001F);
  EXPECT_EQ(displaySwapRedBlue(0x03E0), 0x03E0);
  EXPECT_EQ(displaySwapRedBlue(0x8000), 0x0000);
  EXPECT_EQ(displaySwapRedBlue(0xFFFF), 0x7FFF);
  EXPECT_EQ(displaySwapRedBlue(0x1234), 0x5224); // red 0x14, green 0x11, blue 0x04
}

TEST(DesktopColours, Rgb555ToRgb32AsQtConvertsEveryColour) {
  QImage all(256, 128, QImage::Format_RGB555);
  for (int v = 0; v < 32768; ++v)
    reinterpret_cast<uint16_t*>(all.scanLine(v / 256))[v % 256] = static_cast<uint16_t>(v);
  const QImage qt = all.convertToFormat(QImage::Format_RGB32);
  for (int v = 0; v < 32768; ++v)
    ASSERT_EQ(displayRgb555ToRgb32(static_cast<uint16_t>(v)), reinterpret_cast<const uint32_t*>(qt.scanLine(v / 256))[v % 256])
        << "colour " << v;
}

TEST_F(DesktopDisplay, GdiwShowsRedAndDropsBit15) {
  const std::vector<uint16_t> pic = testPicture();
  std::memcpy(frameBuffer, pic.data(), DISPLAY_PIXELS * 2);
  presentFrame();
  serveEvents();
  expectShown(1);
  auto* gdiw = dynamic_cast<GraphicsGDIW*>(g_graphics);
  ASSERT_NE(gdiw, nullptr);
  EXPECT_EQ(gdiw->bmpBits[0], 0x7C00);
  EXPECT_EQ(gdiw->bmpBits[1], 0x0000);
  EXPECT_EQ(frameBuffer, gdiw->getFrameBuffer());
}

TEST_F(DesktopDisplay, GdiwStretchesWithoutSmoothing) {
  std::memcpy(frameBuffer, testPicture().data(), DISPLAY_PIXELS * 2);
  shellCommand(CMD_SCALE_2X);
  serveEvents();
  expectShown(2);
}

TEST(DesktopLetterbox, PictureRectKeepsThreeToTwo) {
  struct Case {
    int w, h;
    bool integer;
    QRect want;
  };
  const Case cases[] = {
      {240, 160, false, {0, 0, 240, 160}},   {960, 640, true, {0, 0, 960, 640}},
      {1000, 400, false, {200, 0, 600, 400}}, {300, 400, false, {0, 100, 300, 200}},
      {333, 251, false, {0, 14, 333, 222}},   {1000, 400, true, {260, 40, 480, 320}},
      {700, 700, true, {110, 190, 480, 320}}, {200, 100, true, {25, 0, 150, 100}},
      {0, 0, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(displayPictureRect(c.w, c.h, c.integer), c.want) << c.w << "x" << c.h << " " << c.integer;
}

TEST_F(DesktopDisplay, FreeSizeShowsBlackBarsAndIntegerScaling) {
  std::vector<uint16_t> white(DISPLAY_PIXELS, 0x7FFF);
  std::memcpy(frameBuffer, white.data(), DISPLAY_PIXELS * 2);
  g_hWnd->resize(600, g_hWnd->height() - clientSize().height() + 250);
  serveEvents();
  ASSERT_EQ(clientSize(), QSize(600, 250));
  QImage img = shownImage();
  // 375x250 in the middle, bars left and right.
  expectColour(img, 111, 125, qRgb(0, 0, 0));
  expectColour(img, 113, 125, qRgb(255, 255, 255));
  expectColour(img, 486, 125, qRgb(255, 255, 255));
  expectColour(img, 488, 125, qRgb(0, 0, 0));
  shellCommand(CMD_INTEGER_SCALING);
  EXPECT_TRUE(shellAction(CMD_INTEGER_SCALING)->isChecked());
  serveEvents();
  img = shownImage();
  // 1x: 240x160 at (180, 45).
  expectColour(img, 179, 100, qRgb(0, 0, 0));
  expectColour(img, 180, 100, qRgb(255, 255, 255));
  expectColour(img, 419, 100, qRgb(255, 255, 255));
  expectColour(img, 420, 100, qRgb(0, 0, 0));
  expectColour(img, 300, 44, qRgb(0, 0, 0));
  expectColour(img, 300, 45, qRgb(255, 255, 255));
  shellCommand(CMD_INTEGER_SCALING);
  g_displayIntegerScaling = false;
}

TEST_F(DesktopDisplay, F11TogglesFullscreenAndScaleItemsLeaveIt) {
  QTest::keyClick(g_hWnd->centralWidget(), Qt::Key_F11);
  serveEvents();
  EXPECT_TRUE(g_hWnd->isFullScreen());
  EXPECT_TRUE(shellAction(CMD_FULLSCREEN)->isChecked());
  EXPECT_FALSE(g_hWnd->menuBar()->isVisible());
  // The run keys still reach the emulator without the menu bar.
  QTest::keyClick(g_hWnd->centralWidget(), Qt::Key_F9);
  EXPECT_EQ(g_emuState, EMU_RUN);
  QTest::keyClick(g_hWnd->centralWidget(), Qt::Key_F11);
  serveEvents();
  EXPECT_FALSE(g_hWnd->isFullScreen());
  EXPECT_TRUE(g_hWnd->menuBar()->isVisible());
  shellCommand(CMD_FULLSCREEN);
  serveEvents();
  shellCommand(CMD_SCALE_2X);
  serveEvents();
  EXPECT_FALSE(g_hWnd->isFullScreen());
  EXPECT_FALSE(shellAction(CMD_FULLSCREEN)->isChecked());
  EXPECT_EQ(clientSize(), QSize(480, 320));
  EXPECT_TRUE(shellAction(CMD_SCALE_2X)->isChecked());
}

TEST_F(DesktopDisplay, DirectDrawSelectsGdiw) {
  const std::vector<uint16_t> pic = testPicture();
  std::memcpy(frameBuffer, pic.data(), DISPLAY_PIXELS * 2);
  selectBackend(2);
  EXPECT_EQ(displayBackendKind(), 1);
  EXPECT_NE(dynamic_cast<GraphicsGDIW*>(g_graphics), nullptr);
  EXPECT_FALSE(shellAction(CMD_GDI)->isChecked());
  EXPECT_TRUE(shellAction(CMD_GDIW)->isChecked());
  EXPECT_FALSE(shellAction(CMD_DIRECTDRAW)->isChecked());
  EXPECT_EQ(std::memcmp(frameBuffer, pic.data(), DISPLAY_PIXELS * 2), 0);
}

TEST_F(DesktopDisplay, GdiWithoutOpenGlStaysWithSoftwareBackend) {
  if (displayOpenGlAvailable()) GTEST_SKIP() << "OpenGL is available here";
  const std::vector<uint16_t> pic = testPicture();
  std::memcpy(frameBuffer, pic.data(), DISPLAY_PIXELS * 2);
  shellCommand(CMD_GDI);
  EXPECT_EQ(displayBackendKind(), 1);
  EXPECT_FALSE(shellAction(CMD_GDI)->isChecked());
  EXPECT_TRUE(shellAction(CMD_GDIW)->isChecked());
  ASSERT_EQ(g_shownBoxes.size(), 1u);
  EXPECT_EQ(std::memcmp(frameBuffer, pic.data(), DISPLAY_PIXELS * 2), 0);
  serveEvents();
  expectShown(1);
}

// The OpenGL back-end needs a real display server; these run under xvfb-run.
class GlDisplay : public DesktopTest {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs an X display for OpenGL";
    DesktopTest::SetUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g_hWnd));
  }
  void TearDown() override {
    if (g_hWnd) DesktopTest::TearDown();
  }
};

TEST_F(GlDisplay, SwitchKeepsPictureAndShowsRedInBoth) {
  const std::vector<uint16_t> pic = testPicture();
  std::memcpy(frameBuffer, pic.data(), DISPLAY_PIXELS * 2);
  for (int kind : {0, 1, 0}) {
    shellCommand(kind == 0 ? CMD_GDI : CMD_GDIW);
    serveEvents();
    EXPECT_EQ(displayBackendKind(), kind);
    EXPECT_EQ(shellAction(CMD_GDI)->isChecked(), kind == 0);
    EXPECT_EQ(shellAction(CMD_GDIW)->isChecked(), kind == 1);
    EXPECT_EQ(frameBuffer, g_graphics->getFrameBuffer());
    EXPECT_EQ(std::memcmp(frameBuffer, pic.data(), DISPLAY_PIXELS * 2), 0) << kind;
    EXPECT_EQ(clientSize(), QSize(240, 160));
    expectShown(1);
  }
}

TEST_F(GlDisplay, GdiStretchesAtEveryScale) {
  std::memcpy(frameBuffer, testPicture().data(), DISPLAY_PIXELS * 2);
  shellCommand(CMD_GDI);
  for (int n : {2, 3, 1}) {
    shellCommand(CMD_SCALE_1X + n - 1);
    serveEvents();
    ASSERT_EQ(clientSize(), QSize(240 * n, 160 * n));
    expectShown(n);
  }
}

TEST_F(GlDisplay, GdiLetterboxes) {
  std::vector<uint16_t> white(DISPLAY_PIXELS, 0x7FFF);
  std::memcpy(frameBuffer, white.data(), DISPLAY_PIXELS * 2);
  shellCommand(CMD_GDI);
  g_hWnd->resize(600, g_hWnd->height() - clientSize().height() + 250);
  serveEvents();
  ASSERT_EQ(clientSize(), QSize(600, 250));
  const QImage img = shownImage();
  expectColour(img, 111, 125, qRgb(0, 0, 0));
  expectColour(img, 113, 125, qRgb(255, 255, 255));
  expectColour(img, 486, 125, qRgb(255, 255, 255));
  expectColour(img, 488, 125, qRgb(0, 0, 0));
}

TEST_F(GlDisplay, GdiFollowsTheRenderer) {
  shellCommand(CMD_GDI);
  serveEvents();
  expectColour(shownImage(), 5, 5, qRgb(0, 0, 0));
  frameBuffer[5 * 240 + 5] = 0x001F;
  presentFrame();
  serveEvents();
  expectColour(shownImage(), 5, 5, qRgb(255, 0, 0));
}
} // namespace
