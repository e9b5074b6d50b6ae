// The desktop display back-ends: each owns the 240x160 picture and a widget that fills the
// main window's client area with it, stretched to scrnwid x scrnhei without smoothing.
#pragma once
#include "video/graphics.h"

#include <cstdint>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QRect>

class QPainter;
class QWidget;
class X11Presenter;

constexpr int DISPLAY_PIXELS = 240 * 160;

// Back-ends whose picture is shown by a widget of the main window.
class DisplayGraphics : public Graphics {
public:
  // The widget showing the picture; the main window holds it as its central widget.
  virtual QWidget* view() = 0;
};

// The renderer writes straight into pixel memory that an OpenGL texture reads in the
// handheld's own 15-bit layout (red in the low bits), so presenting does no per-pixel
// work on the processor: the texture upload takes the bytes as they are.
class GraphicsGDI : public DisplayGraphics {
public:
  GraphicsGDI();
  ~GraphicsGDI() override;
  uint16_t* getFrameBuffer() override { return bmpBits.get(); }
  void present() override;
  QWidget* view() override;

  std::unique_ptr<uint16_t[]> bmpBits;

private:
  QPointer<QWidget> view_;
};

// Keeps the picture in a buffer of its own and converts it, swapping red and blue, into a
// plain 15-bit picture at every presentation. The view draws it as 32-bit pixels, the
// layout of the window's own surface, so that drawing it (stretched or not) takes no
// conversion of Qt's. On an X11 display each presentation draws the picture into shared
// memory and puts it into the view's window at once (X11Presenter), without a paint of
// Qt's; the view's paints (exposure, resizing, a grab) draw the same pixels the Qt way.
class GraphicsGDIW : public DisplayGraphics {
public:
  GraphicsGDIW();
  ~GraphicsGDIW() override;
  uint16_t* getFrameBuffer() override { return frameBits.get(); }
  void present() override;
  QWidget* view() override;
  // Converts frameBits into bmpBits and image; done by every paint of the view.
  void convert();
  // image enlarged n times in both directions, each pixel a block of n x n: what the view
  // draws at a whole multiple of the picture's size, so that the paint is a plain copy.
  const QImage& enlarged(int n);
  // Draws the converted picture as the view shows it at width x height: the picture
  // stretched without smoothing, black bars around it.
  void draw(QPainter& p, int width, int height);
  // The same into an RGB32 image of the view's size, a plain copy where the picture fills
  // it at a whole multiple of its size.
  void drawInto(QImage& target);
  // The presenter that puts the frames into the view's X11 window; null where frames go
  // through Qt's paint (another platform, or before the view was first shown).
  X11Presenter* presenter() const { return presenter_.get(); }

  std::unique_ptr<uint16_t[]> bmpBits;   // the 15-bit picture, red in bits 10-14
  std::unique_ptr<uint32_t[]> imageBits; // bmpBits as 32-bit pixels
  QImage image;                          // 240x160 RGB32 over imageBits
  std::unique_ptr<uint16_t[]> frameBits; // the picture the renderer writes
  QImage enlargedImage;                  // the last enlarged(n)

private:
  QPointer<QWidget> view_;
  std::unique_ptr<X11Presenter> presenter_;
  bool presenterTried_ = false;
};

// The handheld's colour to the 15-bit layout with blue in the low bits; bit 15 dropped.
constexpr uint16_t displaySwapRedBlue(uint16_t v) {
  return static_cast<uint16_t>((((v << 10) | (v >> 10)) & 0x7C1F) | (v & 0x03E0));
}

// A 15-bit colour with red in bits 10-14 as 32-bit RGB, each channel's five bits spread
// over eight by repeating the top bits (as Qt converts such pixels).
constexpr uint32_t displayRgb555ToRgb32(uint16_t v) {
  const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// Where the picture stands in a view of width x height: as large as fits at 3:2, centred,
// the rest black bars. With integerScaling, the largest whole multiple of 240x160 that
// fits (the plain fit when not even 1x fits).
QRect displayPictureRect(int width, int height, bool integerScaling);
// The "Integer scaling" option of both back-ends (off at start).
extern bool g_displayIntegerScaling;

// Back-end kinds: 0 GraphicsGDI, 1 GraphicsGDIW; 2 (the menu's "DirectDraw") counts as 1.
// Replaces g_graphics, sets the three check marks, points frameBuffer at the new back-end
// and carries the picture over (the first back-end starts white). Puts the back-end's
// view into the main window.
void selectBackend(int kind);
// Whether an OpenGL context can be made, which "GDI" needs; without one, selecting kind 0
// says so and selects kind 1.
bool displayOpenGlAvailable();
// The kind selected last (0 or 1); -1 before the first selection.
int displayBackendKind();
// Destroys the active back-end; frameBuffer goes back to the in-memory picture.
void displayShutdown();
