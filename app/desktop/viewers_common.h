// Qt pieces shared by the three debugger windows: fonts, colours, dialog-unit placement,
// the address box and a scroll bar that turns Qt's scroll actions into the viewers' scroll
// requests.
#pragma once
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QScrollBar>
#include <QWidget>

#include <array>
#include <functional>
#include <unordered_map>

// "Courier New" at 12 pixels, fixed pitch (Liberation Mono where Courier New is missing).
QFont viewerListFont();
// The controls' font, standing in for the 8-point dialog font the layout is measured in.
QFont viewerDialogFont();
// Text colour of a row by memRegionStatus of its address.
QColor viewerRegionColor(int status);
// A rectangle given in dialog units, in pixels.
QRect viewerDluRect(int x, int y, int width, int height);

// Height in dialog units of the closed address box (the layout gives only its list's).
constexpr int VIEWER_ADDRESS_BOX_HEIGHT = 12;
// The editable address box with the region bases. When its list closes up (a base picked
// or not) go runs, after the selection has reached the box; Enter in the box runs it too.
QComboBox* viewerAddressBox(QWidget* parent, const QRect& geometry, std::function<void()> go);

// Text of a fixed-pitch font gathered into one glyph run per colour and drawn in few calls,
// without shaping every piece: a full listing is thousands of characters a paint. Each
// character takes one cell of the font's advance, so columns stay aligned whatever the
// characters are (a character the font lacks shows as its missing-glyph box).
class ViewerText {
public:
  static constexpr int COLORS = 3;
  explicit ViewerText(const QFont& font);
  // Distance from the top of a row to its baseline.
  int ascent() const { return ascent_; }
  // Pixels a character advances.
  int advance() const { return qRound(advance_); }
  // Adds text whose top-left corner is at (x, y), in colour index color (0..COLORS-1).
  void add(int color, int x, int y, const char* latin1);
  void add(int color, int x, int y, const char16_t* text, int length);
  // Draws what was added, colour index i in colors[i], and starts anew.
  void draw(QPainter& painter, const QColor* colors);

private:
  quint32 glyph(char16_t c);
  quint32 lookupGlyph(char16_t c) const;
  void addGlyph(int color, quint32 glyph, qreal x, qreal baseline);

  QRawFont raw_;
  qreal advance_ = 7;
  int ascent_ = 10;
  std::array<quint32, 256> latin1Glyphs_{};
  std::unordered_map<char16_t, quint32> otherGlyphs_;
  struct Batch {
    QList<quint32> glyphs;
    QList<QPointF> positions;
  };
  Batch batches_[COLORS];
};

// A vertical scroll bar that leaves its position to the window: every scroll action becomes
// a request (line, page, thumb dragged or released, top, bottom, end of scrolling) given
// to onRequest with the tracking position, and the bar then shows positionOf() again.
class ViewerScrollBar : public QScrollBar {
public:
  ViewerScrollBar(QWidget* parent, int maximum, std::function<bool(int request, int track)> onRequest,
                  std::function<int()> positionOf);
  // Shows the window's position.
  void sync();
  // The mouse wheel, over the bar or over its window: three line requests a notch.
  void wheel(QWheelEvent* e);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override { wheel(e); }

private:
  void request(int code, int track);
  int wheelDelta_ = 0;
  std::function<bool(int, int)> onRequest_;
  std::function<int()> positionOf_;
};

// A tool window of the main window that paints itself whole into an off-screen picture and
// copies it in one step, without any background erase.
class ViewerWindow : public QWidget {
public:
  ViewerWindow(QWidget* owner, const char* title, int dluWidth, int dluHeight);

protected:
  // Off-screen picture of the client area's size (at least 1 x 1), in device pixels.
  QImage& picture();
  // Copies the picture onto the window.
  void present();

private:
  QImage picture_;
};
