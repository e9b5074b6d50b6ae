// Qt pieces shared by the three debugger windows: fonts, colours, dialog units, the glyph
// batches of their text, the address box and the scroll bar.
#include "app/desktop/viewers_common.h"
#include "debugger/viewer.h"

#include <QGlyphRun>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

QFont viewerListFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QFont viewerDialogFont() {
  // 8 points at 96 dots per inch; Liberation Sans keeps the narrow widths the layout needs.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QColor viewerRegionColor(int status) {
  return QColor::fromRgb(VIEW_REGION_COLORS[status < 0 || status > 2 ? 0 : status]);
}

QRect viewerDluRect(int x, int y, int width, int height) {
  int left = viewDluToPixelsX(x), top = viewDluToPixelsY(y);
  return QRect(left, top, viewDluToPixelsX(x + width) - left, viewDluToPixelsY(y + height) - top);
}

ViewerText::ViewerText(const QFont& font) : raw_(QRawFont::fromFont(font)) {
  const QFontMetricsF metrics(font);
  // Whole pixels per character, as hinted screen fonts advance.
  advance_ = std::max(1, qRound(metrics.horizontalAdvance(QLatin1Char('0'))));
  ascent_ = qRound(metrics.ascent());
  for (int c = 0; c < 256; ++c)
    latin1Glyphs_[c] = lookupGlyph(static_cast<char16_t>(c));
}

quint32 ViewerText::lookupGlyph(char16_t c) const {
  const QList<quint32> indexes = raw_.glyphIndexesForString(QString(QChar(c)));
  return indexes.isEmpty() ? 0 : indexes.front();
}

quint32 ViewerText::glyph(char16_t c) {
  if (c < 256) return latin1Glyphs_[c];
  auto it = otherGlyphs_.find(c);
  if (it == otherGlyphs_.end()) it = otherGlyphs_.emplace(c, lookupGlyph(c)).first;
  return it->second;
}

void ViewerText::addGlyph(int color, quint32 glyph, qreal x, qreal baseline) {
  Batch& b = batches_[color];
  b.glyphs.append(glyph);
  b.positions.append(QPointF(x, baseline));
}

void ViewerText::add(int color, int x, int y, const char* latin1) {
  const qreal baseline = y + ascent_;
  for (int i = 0; latin1[i]; ++i)
    if (latin1[i] != ' ')
      addGlyph(color, latin1Glyphs_[static_cast<uint8_t>(latin1[i])], x + i * advance_, baseline);
}

void ViewerText::add(int color, int x, int y, const char16_t* text, int length) {
  const qreal baseline = y + ascent_;
  for (int i = 0; i < length; ++i)
    if (text[i] != u' ') addGlyph(color, glyph(text[i]), x + i * advance_, baseline);
}

void ViewerText::draw(QPainter& painter, const QColor* colors) {
  for (int i = 0; i < COLORS; ++i) {
    Batch& b = batches_[i];
    if (b.glyphs.isEmpty()) continue;
    {
      QGlyphRun run;
      run.setRawFont(raw_);
      run.setGlyphIndexes(b.glyphs);
      run.setPositions(b.positions);
      painter.setPen(colors[i]);
      painter.drawGlyphRun(QPointF(0, 0), run);
    }
    // The run has let go of the lists: emptying them keeps their storage for the next paint.
    b.glyphs.resize(0);
    b.positions.resize(0);
  }
}

namespace {
// The address box. When its list closes up, "Go" runs once the event that closed it is
// done, so that it reads the base just picked.
class ViewerAddressBox : public QComboBox {
public:
  ViewerAddressBox(QWidget* parent, std::function<void()> go) : QComboBox(parent), go_(std::move(go)) {}
  void hidePopup() override {
    QComboBox::hidePopup();
    QTimer::singleShot(0, this, go_);
  }

private:
  std::function<void()> go_;
};
} // namespace

QComboBox* viewerAddressBox(QWidget* parent, const QRect& geometry, std::function<void()> go) {
  auto* box = new ViewerAddressBox(parent, go);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(VIEW_REGION_BASE_COUNT);
  box->lineEdit()->setMaxLength(VIEW_ADDRESS_TEXT_MAX);
  for (const char* base : viewRegionBases)
    box->addItem(QString::fromLatin1(base));
  box->setCurrentIndex(-1);
  box->setEditText(QString());
  box->setGeometry(geometry);
  // Enter in the box works as "Go".
  QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, box, go);
  return box;
}

ViewerScrollBar::ViewerScrollBar(QWidget* parent, int maximum, std::function<bool(int, int)> onRequest,
                                 std::function<int()> positionOf)
    : QScrollBar(Qt::Vertical, parent), onRequest_(std::move(onRequest)), positionOf_(std::move(positionOf)) {
  setRange(0, maximum);
  setSingleStep(1);
  setPageStep(1);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    switch (action) {
    case SliderSingleStepSub: request(VIEW_SCROLL_LINE_UP, 0); break;
    case SliderSingleStepAdd: request(VIEW_SCROLL_LINE_DOWN, 0); break;
    case SliderPageStepSub: request(VIEW_SCROLL_PAGE_UP, 0); break;
    case SliderPageStepAdd: request(VIEW_SCROLL_PAGE_DOWN, 0); break;
    case SliderToMinimum: request(VIEW_SCROLL_TOP, 0); break;
    case SliderToMaximum: request(VIEW_SCROLL_BOTTOM, 0); break;
    case SliderMove: request(VIEW_SCROLL_THUMB_TRACK, sliderPosition()); break;
    default: break;
    }
  });
  connect(this, &QAbstractSlider::sliderReleased, this,
          [this] { request(VIEW_SCROLL_THUMB_POSITION, sliderPosition()); });
}

void ViewerScrollBar::sync() {
  const QSignalBlocker blocker(this);
  setSliderPosition(positionOf_());
}

void ViewerScrollBar::mouseReleaseEvent(QMouseEvent* e) {
  QScrollBar::mouseReleaseEvent(e);
  request(VIEW_SCROLL_END, sliderPosition());
}

void ViewerScrollBar::wheel(QWheelEvent* e) {
  constexpr int NOTCH = 120, LINES_PER_NOTCH = 3;
  wheelDelta_ += e->angleDelta().y();
  bool moved = false;
  while (wheelDelta_ >= NOTCH || wheelDelta_ <= -NOTCH) {
    const int code = wheelDelta_ > 0 ? VIEW_SCROLL_LINE_UP : VIEW_SCROLL_LINE_DOWN;
    wheelDelta_ += wheelDelta_ > 0 ? -NOTCH : NOTCH;
    for (int i = 0; i < LINES_PER_NOTCH; ++i)
      moved |= onRequest_(code, 0);
  }
  if (moved) parentWidget()->update();
  sync();
  e->accept();
}

void ViewerScrollBar::request(int code, int track) {
  // The window's top decides the position, whatever Qt made of the action.
  if (onRequest_(code, track)) parentWidget()->update();
  sync();
}

ViewerWindow::ViewerWindow(QWidget* owner, const char* title, int dluWidth, int dluHeight)
    : QWidget(owner, Qt::Tool) {
  setWindowTitle(QString::fromLatin1(title));
  setAttribute(Qt::WA_DeleteOnClose);
  // The paint covers every pixel: no background erase, no flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFont(viewerDialogFont());
  setMinimumSize(VIEW_MIN_WIDTH, VIEW_MIN_HEIGHT);
  resize(viewDluToPixelsX(dluWidth), viewDluToPixelsY(dluHeight));
}

QImage& ViewerWindow::picture() {
  const qreal ratio = devicePixelRatioF();
  const QSize size(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio)));
  if (picture_.size() != size) {
    picture_ = QImage(size, QImage::Format_RGB32);
    picture_.setDevicePixelRatio(ratio);
  }
  return picture_;
}

void ViewerWindow::present() {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, picture_);
}
