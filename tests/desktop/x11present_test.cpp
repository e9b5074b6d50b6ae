// The software back-end on an X11 display: frames go into the view's window through shared
// memory, at once, with exactly the pixels Qt's paint of the view draws. These need an X
// server and run under xvfb-run (named X11*).
#include "app/desktop/display.h"
#include "app/desktop/shell.h"
#include "app/desktop/x11present.h"
#include "tests/desktop/desktop_fixture.h"
#include "video/framebuffer.h"

#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {
class X11Display : public DesktopTest {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    DesktopTest::SetUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g_hWnd));
  }
  void TearDown() override {
    g_displayIntegerScaling = false;
    if (g_hWnd) DesktopTest::TearDown();
  }
};

// A picture that differs from pixel to pixel and from one seed to the next.
std::vector<uint16_t> picture(unsigned seed) {
  std::vector<uint16_t> p(DISPLAY_PIXELS);
  for (int i = 0; i < DISPLAY_PIXELS; ++i)
    p[i] = static_cast<uint16_t>((i * 2654435761u + seed * 40503u) >> 13);
  return p;
}

// What the X server holds in the view's window.
QImage onScreen() {
  QWidget* view = g_hWnd->centralWidget();
  return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// What Qt's paint of the view draws.
QImage painted() {
  return g_hWnd->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(X11Display, FramesReachTheWindowAsQtPaintsThemAtEverySize) {
  struct Case {
    int width, height;
    bool integerScaling;
  };
  const Case cases[] = {{240, 160, false}, {480, 320, false}, {720, 480, false}, {960, 640, false},
                        {600, 250, false}, {333, 251, false}, {200, 100, false}, {600, 250, true},
                        {700, 500, true},  {240, 160, true}};
  auto* gdiw = dynamic_cast<GraphicsGDIW*>(g_graphics);
  ASSERT_NE(gdiw, nullptr);
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.integerScaling ? " integer" : ""));
    g_displayIntegerScaling = c.integerScaling;
    g_hWnd->resize(c.width, g_hWnd->height() - clientSize().height() + c.height);
    serveEvents();
    ASSERT_EQ(clientSize(), QSize(c.width, c.height));
    std::memcpy(frameBuffer, picture(seed++).data(), DISPLAY_PIXELS * 2);
    presentFrame();
    serveEvents();
    // No event is served after this one: only the presenter can have shown it.
    std::memcpy(frameBuffer, picture(seed++).data(), DISPLAY_PIXELS * 2);
    ASSERT_NE(gdiw->presenter(), nullptr);
    const unsigned before = gdiw->presenter()->framesPut();
    presentFrame();
    EXPECT_EQ(gdiw->presenter()->framesPut(), before + 1);
    const QImage shown = onScreen();
    ASSERT_EQ(shown.size(), QSize(c.width, c.height));
    EXPECT_TRUE(shown == painted());
  }
}

TEST_F(X11Display, MinimisedWindowGetsNoFrames) {
  auto* gdiw = dynamic_cast<GraphicsGDIW*>(g_graphics);
  ASSERT_NE(gdiw, nullptr);
  presentFrame();
  ASSERT_NE(gdiw->presenter(), nullptr);
  const unsigned before = gdiw->presenter()->framesPut();
  g_hWnd->showMinimized();
  serveEvents();
  presentFrame();
  EXPECT_EQ(gdiw->presenter()->framesPut(), before);
}
} // namespace
