/*
 * Shows the emulator's picture through one of two back-ends. GraphicsGDI uploads the handheld's
 * 15-bit frame as an OpenGL texture, and GraphicsGDIW converts it in software to a 32-bit image.
 * That image is painted with QPainter or, when possible, written straight into an X11Presenter's
 * target. Both back-ends letterbox the 3:2 picture with displayPictureRect and report view resizes
 * to the shell. selectBackend replaces g_graphics, carries the last picture into the new
 * back-end's frame buffer and makes its view the window's central widget. displayShutdown points
 * frameBuffer back at g_frameBufferMemory.
 */
#include "app/desktop/display.h"
#include "app/desktop/shell.h"
#include "app/desktop/x11present.h"
#include "video/framebuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QMainWindow>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifndef GL_UNSIGNED_SHORT_1_5_5_5_REV
// Some OpenGL headers lack these enums, so the standard values are supplied here.
#define GL_UNSIGNED_SHORT_1_5_5_5_REV 0x8366
#endif
#ifndef GL_RGB5_A1
#define GL_RGB5_A1 0x8057
#endif

// Both views read this at every paint, so a change shows with the next frame.
bool g_displayIntegerScaling = false;

// For an 800x600 view with integer scaling, n = 3 gives 720x480 at (40,60). Without it, 800*160 <
// 600*240 selects the taller branch: h = (128000+120)/240 = 533, giving (0,33,800,533).
QRect displayPictureRect(int width, int height, bool integerScaling) {
  // A view with no area gets an empty rectangle, which the callers compare against their own.
  if (width <= 0 || height <= 0) return QRect(0, 0, 0, 0);
  int w, h;
  const int n = std::min(width / SCREEN_WIDTH, height / SCREEN_HEIGHT);
  // A view smaller than 240x160 has n = 0, so integer scaling falls back to the aspect fit.
  if (integerScaling && n >= 1) {
    w = SCREEN_WIDTH * n;
    h = SCREEN_HEIGHT * n;
  } else if (width * SCREEN_HEIGHT >= height * SCREEN_WIDTH) {
    h = height; // wider than 3:2: bars left and right
    // This rounds to the nearest pixel and never returns less than one.
    w = std::max(1, (height * SCREEN_WIDTH + SCREEN_HEIGHT / 2) / SCREEN_HEIGHT);
  } else {
    w = width; // taller: bars above and below
    h = std::max(1, (width * SCREEN_HEIGHT + SCREEN_WIDTH / 2) / SCREEN_WIDTH);
  }
  return QRect((width - w) / 2, (height - h) / 2, w, h);
}

namespace {
// The value is -1 before the first selectBackend and again after displayShutdown.
int g_backendKind = -1;

// The OpenGL view of GraphicsGDI: one 240x160 texture in the handheld's layout (with
// GL_RGBA and the reversed 1-5-5-5 packing red sits in bits 0-4, as on the handheld; the
// top bit lands in alpha, which the shader ignores), drawn over the whole widget with
// nearest-neighbour sampling.
class GlView : public QOpenGLWidget, protected QOpenGLFunctions {
public:
  // The pixels are not owned here; they are GraphicsGDI's buffer, read again at every paint.
  GlView(const uint16_t* pixels) : pixels_(pixels) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
  }
  // The texture and the program belong to this widget's context, so it must be current while they
  // are freed.
  ~GlView() override {
    makeCurrent();
    if (texture_) glDeleteTextures(1, &texture_);
    program_.reset();
    doneCurrent();
  }

protected:
  void initializeGL() override {
    initializeOpenGLFunctions();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // This only allocates storage; paintGL fills it with glTexSubImage2D at every paint.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, SCREEN_WIDTH, SCREEN_HEIGHT, 0, GL_RGBA,
                 GL_UNSIGNED_SHORT_1_5_5_5_REV, nullptr);
    program_ = std::make_unique<QOpenGLShaderProgram>();
    // Maps clip space -1..1 to texture coordinates 0..1 with y flipped. Texture row 0 is the
    // picture's top line, but clip-space y = -1 is the bottom.
    program_->addShaderFromSourceCode(QOpenGLShader::Vertex, "attribute vec2 pos;\n"
                                                             "varying vec2 uv;\n"
                                                             "void main() {\n"
                                                             "  uv = vec2(pos.x + 1.0, 1.0 - pos.y) * 0.5;\n"
                                                             "  gl_Position = vec4(pos, 0.0, 1.0);\n"
                                                             "}\n");
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                      "#ifdef GL_ES\n"
                                      "precision mediump float;\n"
                                      "#endif\n"
                                      "uniform sampler2D picture;\n"
                                      "varying vec2 uv;\n"
                                      "void main() {\n"
                                      "  gl_FragColor = vec4(texture2D(picture, uv).rgb, 1.0);\n"
                                      "}\n");
    // The location must be bound before linking so that attribute 0 in paintGL reaches pos.
    program_->bindAttributeLocation("pos", 0);
    program_->link();
  }

  void paintGL() override {
    static constexpr GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Widget sizes are logical, but glViewport takes device pixels, so every size is multiplied by
    // this ratio.
    const qreal ratio = devicePixelRatioF();
    const QRect r = displayPictureRect(width(), height(), g_displayIntegerScaling);
    if (r != rect()) {
      // Black bars around a picture that does not fill the view.
      glViewport(0, 0, static_cast<GLsizei>(width() * ratio), static_cast<GLsizei>(height() * ratio));
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // OpenGL's viewport origin is the bottom-left corner. For a 600-high view with r at y 33 and
    // height 533, the bottom edge is 600-33-533 = 34.
    glViewport(static_cast<GLint>(r.x() * ratio), static_cast<GLint>((height() - r.y() - r.height()) * ratio),
               static_cast<GLsizei>(r.width() * ratio), static_cast<GLsizei>(r.height() * ratio));
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Rows are 480 bytes, a multiple of 4: the default unpack alignment fits.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGBA,
                    GL_UNSIGNED_SHORT_1_5_5_5_REV, pixels_);
    program_->bind();
    program_->setUniformValue("picture", 0);
    // With no array buffer bound, glVertexAttribPointer takes corners as a pointer into client
    // memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    program_->enableAttributeArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_->disableAttributeArray(0);
    program_->release();
  }

  void resizeEvent(QResizeEvent* e) override {
    QOpenGLWidget::resizeEvent(e);
    shellClientResized(e->size().width(), e->size().height());
  }

private:
  const uint16_t* pixels_;
  GLuint texture_ = 0;
  std::unique_ptr<QOpenGLShaderProgram> program_;
};

// The plain view of GraphicsGDIW: converts at every paint and stretches the image without
// smoothing.
class ImageView : public QWidget {
public:
  // The owner deletes this view in its destructor and outlives it.
  explicit ImageView(GraphicsGDIW* owner) : owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(1, 1);
  }

protected:
  // Converting at paint time makes the image show the latest frameBits.
  void paintEvent(QPaintEvent*) override {
    owner_->convert();
    QPainter p(this);
    owner_->draw(p, width(), height());
  }

  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    shellClientResized(e->size().width(), e->size().height());
  }

private:
  GraphicsGDIW* owner_;
};
} // namespace

GraphicsGDI::GraphicsGDI() : bmpBits(new uint16_t[DISPLAY_PIXELS]) {
  view_ = new GlView(bmpBits.get());
}

GraphicsGDI::~GraphicsGDI() {
  delete view_.data();
}

void GraphicsGDI::present() {
  // This only schedules a repaint; paintGL uploads bmpBits when it runs.
  if (view_) view_->update();
}

QWidget* GraphicsGDI::view() {
  return view_;
}

// image wraps imageBits without a copy, with rows 960 bytes apart, so convert's writes show in it
// directly. imageBits is initialized before image.
GraphicsGDIW::GraphicsGDIW()
    : bmpBits(new uint16_t[DISPLAY_PIXELS]()), imageBits(new uint32_t[DISPLAY_PIXELS]()),
      image(reinterpret_cast<uchar*>(imageBits.get()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 4,
            QImage::Format_RGB32),
      frameBits(new uint16_t[DISPLAY_PIXELS]) {
  view_ = new ImageView(this);
}

GraphicsGDIW::~GraphicsGDIW() {
  // The presenter draws into the view's native window, so it goes before the view.
  presenter_.reset();
  delete view_.data();
}

void GraphicsGDIW::present() {
  if (!view_) return;
  // A shown view at one device pixel per pixel gets the frame at once, past Qt's paint.
  if (view_->isVisible() && !view_->window()->isMinimized() && view_->devicePixelRatioF() == 1) {
    // Qt makes the view's window anew when the view moves to another top-level window.
    if (presenter_ && presenter_->window() != view_->internalWinId()) {
      presenter_.reset();
      presenterTried_ = false;
    }
    // presenterTried_ limits creation to one attempt per native window. If creation fails,
    // presenter_ stays null and every frame takes the repaint path.
    if (!presenterTried_) {
      presenterTried_ = true;
      presenter_ = X11Presenter::create(view_);
    }
    if (presenter_) {
      // A null target also falls through to update.
      if (QImage* target = presenter_->beginFrame(view_->width(), view_->height())) {
        convert();
        drawInto(*target);
        presenter_->endFrame();
        return;
      }
    }
  }
  view_->update();
}

QWidget* GraphicsGDIW::view() {
  return view_;
}

// Reads frameBits and writes the red-blue-swapped 15-bit frame to bmpBits and its 32-bit form to
// imageBits.
void GraphicsGDIW::convert() {
  const uint16_t* in = frameBits.get();
  uint16_t* out = bmpBits.get();
  uint32_t* shown = imageBits.get();
  int i = 0;
#ifdef __SSE2__
  // Eight pixels at a time, in 16-bit lanes: the swap, then blue and green as the low
  // halves of the 32-bit pixels and red with the opaque alpha as the high halves.
  const __m128i five = _mm_set1_epi16(31), green = _mm_set1_epi16(0x03E0), redBlue = _mm_set1_epi16(0x7C1F);
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
  // Widens a 5-bit field to 8 bits by repeating its top bits: 31 gives 248|7 = 255, and 16 gives
  // 128|4 = 132.
  auto spread = [](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
  for (; i < DISPLAY_PIXELS; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Exchanges bits 0-4 with bits 10-14: v<<10 and v>>10 bring each field to the other's place,
    // the 0x7C1F mask keeps only those two, and green returns from v. For example, 0x001F becomes
    // 0x7C00.
    const __m128i swapped = _mm_or_si128(_mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 10), _mm_srli_epi16(v, 10)), redBlue),
                                         _mm_and_si128(v, green));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), swapped);
    // The fields come from the unswapped v. The low half holds blue in bits 0-7 and green in bits
    // 8-15; the high half holds red in bits 16-23 with alpha above, giving Format_RGB32 order.
    const __m128i r = spread(_mm_and_si128(v, five));
    const __m128i g = spread(_mm_and_si128(_mm_srli_epi16(v, 5), five));
    const __m128i b = spread(_mm_and_si128(_mm_srli_epi16(v, 10), five));
    const __m128i low = _mm_or_si128(b, _mm_slli_epi16(g, 8)), high = _mm_or_si128(r, alpha);
    // unpacklo pairs the halves of pixels 0-3 into four 32-bit pixels, and unpackhi does the same
    // for pixels 4-7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shown + i), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shown + i + 4), _mm_unpackhi_epi16(low, high));
  }
#endif
  // The scalar loop converts only the pixels the vector loop did not reach.
  for (; i < DISPLAY_PIXELS; ++i) {
    const uint16_t v = displaySwapRedBlue(in[i]);
    out[i] = v;
    shown[i] = displayRgb555ToRgb32(v);
  }
}

namespace {
// The 240x160 picture in into an image of 240n x 160n, each pixel a block of n x n.
void enlargeInto(QImage& out, const uint32_t* in, int n) {
  // Each source row fills the first line of its n-line block, and the other lines copy that one.
  for (int y = 0; y < SCREEN_HEIGHT; ++y, in += SCREEN_WIDTH) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out.scanLine(y * n));
    int x = 0;
#ifdef __SSE2__
    // Each pass turns four pixels p0..p3 into p0 p0 p1 p1 p2 p2 p3 p3.
    if (n == 2) {
      for (; x < SCREEN_WIDTH; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), _mm_unpacklo_epi32(four, four));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 4), _mm_unpackhi_epi32(four, four));
      }
    }
#endif
    for (; x < SCREEN_WIDTH; ++x)
      for (int k = 0; k < n; ++k)
        row[x * n + k] = in[x];
    for (int k = 1; k < n; ++k)
      std::memcpy(out.scanLine(y * n + k), row, static_cast<size_t>(SCREEN_WIDTH) * n * 4);
  }
}

// The whole multiple of the picture's size that fills the rectangle exactly; 0 if none.
int wholeScale(const QRect& r) {
  // A 720x480 rectangle gives 3, while 720x481 gives 0 because its height does not match.
  const int n = r.width() / SCREEN_WIDTH;
  return n >= 1 && r.width() == n * SCREEN_WIDTH && r.height() == n * SCREEN_HEIGHT ? n : 0;
}
} // namespace

const QImage& GraphicsGDIW::enlarged(int n) {
  // The enlarged image is reallocated only when the scale changes; its height follows from its
  // width.
  if (enlargedImage.width() != SCREEN_WIDTH * n)
    enlargedImage = QImage(SCREEN_WIDTH * n, SCREEN_HEIGHT * n, QImage::Format_RGB32);
  enlargeInto(enlargedImage, imageBits.get(), n);
  return enlargedImage;
}

void GraphicsGDIW::draw(QPainter& p, int width, int height) {
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect all(0, 0, width, height);
  const QRect r = displayPictureRect(width, height, g_displayIntegerScaling);
  if (r != all) {
    // Subtracting the picture from the whole area leaves the bar rectangles, at most four.
    const QRegion bars = QRegion(all).subtracted(QRegion(r));
    for (const QRect& bar : bars)
      p.fillRect(bar, Qt::black);
  }
  const int n = wholeScale(r);
  // The pre-enlarged image is drawn unscaled only at ratio 1. Otherwise QPainter stretches image
  // into r, with smoothing turned off above.
  if (n > 1 && p.device()->devicePixelRatioF() == 1)
    p.drawImage(r.topLeft(), enlarged(n));
  else
    p.drawImage(r, image);
}

void GraphicsGDIW::drawInto(QImage& target) {
  const int n = wholeScale(target.rect());
  // A single memcpy needs target rows of exactly 960 bytes with no padding.
  if (n == 1 && target.bytesPerLine() == SCREEN_WIDTH * 4) {
    std::memcpy(target.bits(), imageBits.get(), DISPLAY_PIXELS * 4);
  } else if (n > 1) {
    enlargeInto(target, imageBits.get(), n);
  } else {
    QPainter p(&target);
    draw(p, target.width(), target.height());
  }
}

bool displayOpenGlAvailable() {
  // The probe runs once per process, and its result is cached.
  static int available = -1;
  if (available < 0) {
    QOpenGLContext probe;
    available = probe.create() ? 1 : 0;
  }
  return available == 1;
}

void selectBackend(int kind) {
  // Any kind above 1 gets the software back-end.
  if (kind > 1) kind = 1;
  if (kind == 0 && !displayOpenGlAvailable()) {
    // Without OpenGL (a display server without it, the offscreen platform) the "GDI" view
    // could show nothing; the software back-end shows the same picture.
    g_shellMessageBox(g_hWnd, QMessageBox::Warning, "Varnel",
                      "OpenGL is not available here, so \"GDI\" cannot show the picture.",
                      "The display stays with \"GDI w/ software colorswap\".");
    kind = 1;
  }
  shellSetChecked(CMD_GDI, kind == 0);
  shellSetChecked(CMD_GDIW, kind == 1);
  shellSetChecked(CMD_DIRECTDRAW, kind == 2);

  // The static buffer carries the picture across the switch so it does not go blank. On the first
  // call there is nothing to carry, and it is filled with 0x7FFF, every colour field at its
  // maximum.
  static std::array<uint16_t, DISPLAY_PIXELS> picture;
  if (g_graphics) {
    // frameBuffer points into the old back-end's memory, so it is copied before the delete.
    std::memcpy(picture.data(), frameBuffer, sizeof picture);
    delete g_graphics;
    g_graphics = nullptr;
  } else {
    picture.fill(0x7FFF);
  }
  frameBuffer = nullptr;

  DisplayGraphics* graphics = kind == 0 ? static_cast<DisplayGraphics*>(new GraphicsGDI)
                                        : static_cast<DisplayGraphics*>(new GraphicsGDIW);
  g_graphics = graphics;
  g_backendKind = kind;
  // The emulator's writes now go to the new back-end's buffer, which starts with the carried
  // picture.
  frameBuffer = g_graphics->getFrameBuffer();
  std::memcpy(frameBuffer, picture.data(), sizeof picture);

  if (g_hWnd) {
    // The new view takes the old one's place at the same size, so the client area and
    // scrnwid x scrnhei stay as they were.
    QWidget* view = graphics->view();
    // Before the shell has set scrnwid and scrnhei, the view starts at 240x160.
    view->resize(scrnwid > 0 ? scrnwid : SCREEN_WIDTH, scrnhei > 0 ? scrnhei : SCREEN_HEIGHT);
    g_hWnd->setCentralWidget(view);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFocus();
  }
}

int displayBackendKind() {
  return g_backendKind;
}

void displayShutdown() {
  delete g_graphics;
  g_graphics = nullptr;
  g_backendKind = -1;
  // After shutdown, frameBuffer points at g_frameBufferMemory instead of the deleted back-end's
  // memory.
  frameBuffer = g_frameBufferMemory;
}
