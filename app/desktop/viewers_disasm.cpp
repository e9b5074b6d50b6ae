// The disassembler window: the listing with its markers, the register panel, the address
// box with "Go" and the scroll bar. What each row shows comes from debugger/disasm_view.
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_common.h"
#include "core/emu.h"
#include "debugger/disasm_view.h"
#include "debugger/io_view.h"
#include "debugger/viewer.h"

#include <QMouseEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWheelEvent>

namespace {

// Draws the two markers side by side into one image, the disc in the left half and the arrow
// shifted 16 pixels right; paintEvent copies out one half per row, split at DISASM_MARKER_WIDTH.
QImage disasmMarkerImage() {
  // "dis_icons": at x 0-15 the breakpoint, a red disc; at x 16-31 the next instruction, a
  // green arrow pointing right; both on white.
  QImage icons(2 * DISASM_MARKER_WIDTH, DISASM_MARKER_HEIGHT, QImage::Format_RGB32);
  icons.fill(Qt::white);
  QPainter p(&icons);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 0, 0));
  p.drawEllipse(QPointF(8, 7), 5.5, 5.5);
  QPainterPath arrow;
  // Outline: a shaft from x 2 to 8 between y 5 and 9, then a head spreading from y 1.5 to 12.5
  // with its tip at x 14.5, centred on y 7 like the disc.
  arrow.moveTo(16 + 2, 5);
  arrow.lineTo(16 + 8, 5);
  arrow.lineTo(16 + 8, 1.5);
  arrow.lineTo(16 + 14.5, 7);
  arrow.lineTo(16 + 8, 12.5);
  arrow.lineTo(16 + 8, 9);
  arrow.lineTo(16 + 2, 9);
  arrow.closeSubpath();
  p.setBrush(QColor(0, 176, 0));
  p.drawPath(arrow);
  return icons;
}

// Paints everything itself: each paint asks disasm_view how many rows fit the height, queues the
// register panel and the listing into ViewerText, draws them into the off-screen picture and
// presents it. Clicks, the address box, Go and the scroll bar all call into disasm_view and end in
// a repaint.
class DisasmWindow : public ViewerWindow {
public:
  explicit DisasmWindow(QWidget* owner)
      : ViewerWindow(owner, "Disassembler", DISASM_DLG_WIDTH, DISASM_DLG_HEIGHT), icons_(disasmMarkerImage()),
        text_(viewerListFont()) {
    // The follow hook stays set once the window has existed: it keeps the listing's top
    // current while the window is closed, as the next opening starts anew anyway.
    g_disasmFollowPc = disasmFollowPc;
    // Called before the controls exist, so any go, scroll or paint comes after it.
    disasmOpen();
    address_ = viewerAddressBox(this,
                                viewerDluRect(DISASM_DLG_COMBO_X, DISASM_DLG_COMBO_Y, DISASM_DLG_COMBO_WIDTH,
                                              VIEWER_ADDRESS_BOX_HEIGHT),
                                [this] { go(); });
    auto* goButton = new QPushButton(QStringLiteral("Go"), this);
    goButton->setGeometry(
        viewerDluRect(DISASM_DLG_GO_X, DISASM_DLG_GO_Y, DISASM_DLG_GO_WIDTH, DISASM_DLG_GO_HEIGHT));
    goButton->setAutoDefault(false);
    connect(goButton, &QPushButton::clicked, this, [this] { go(); });
    // The bar shows g_disasmTop capped at DISASM_SCROLL_MAX, so any top past that value leaves the
    // thumb at the end.
    scroll_ = new ViewerScrollBar(
        this, DISASM_SCROLL_MAX, [](int request, int track) { return disasmScroll(request, track); },
        [] { return static_cast<int>(std::min<uint32_t>(g_disasmTop, DISASM_SCROLL_MAX)); });
    placeScrollBar();
    scroll_->sync();
  }

protected:
  void resizeEvent(QResizeEvent*) override { placeScrollBar(); }

  void paintEvent(QPaintEvent*) override {
    const int w = width(), h = height();
    // The bar is synced after disasmBeginPaint, so it shows the top this paint uses.
    const int rows = disasmBeginPaint(h);
    scroll_->sync();
    QImage& image = picture();
    QPainter p(&image);
    // White everywhere, with the black line under the address box's strip.
    p.fillRect(0, 0, w, h, Qt::white);
    p.fillRect(0, DISASM_HEADER_HEIGHT, w, 1, Qt::black);
    // Register panel, in black.
    char line[DISASM_PANEL_TEXT_MAX];
    for (int i = 0; i < DISASM_PANEL_LINES; ++i) {
      disasmPanelLine(i, line);
      // Panel lines sit DISASM_PANEL_RIGHT pixels from the right edge, so they follow the window's
      // width.
      text_.add(0, w - DISASM_PANEL_RIGHT, DISASM_LIST_Y + i * VIEW_ROW_HEIGHT, line);
    }
    const QColor black(Qt::black);
    // The panel is drawn before the listing's clip is set, so that clip never cuts it.
    text_.draw(p, &black);

    // Listing, each row in the colour of its kind of memory.
    p.setClipRect(0, DISASM_LIST_Y, w - DISASM_LIST_CLIP_RIGHT, h - DISASM_LIST_Y);
    DisasmRow row;
    for (int i = 0; i < rows; ++i) {
      const int y = DISASM_LIST_Y + i * VIEW_ROW_HEIGHT;
      disasmBuildRow(i, row);
      // At the bottom a marker is cut to the pixels left in the window; e.g. with 5 pixels left
      // only its top 5 rows are copied.
      const int markerRows = std::min(DISASM_MARKER_HEIGHT, h - y);
      if (row.arrow)
        p.drawImage(QPoint(DISASM_ARROW_X, y), icons_,
                    QRect(DISASM_MARKER_WIDTH, 0, DISASM_MARKER_WIDTH, markerRows));
      if (row.breakpoint)
        p.drawImage(QPoint(DISASM_BREAKPOINT_X, y), icons_, QRect(0, 0, DISASM_MARKER_WIDTH, markerRows));
      // All three columns take the row's region colour; the glyphs are batched and drawn in one
      // call after the loop.
      text_.add(row.status, DISASM_ADDRESS_X, y, row.addressText);
      text_.add(row.status, DISASM_WORD_X, y, row.wordText);
      text_.add(row.status, row.textX, y, row.text);
    }
    text_.draw(p, regionColors_);
    p.end();
    present();
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    // Repaints only when disasm_view reports the click changed something.
    if (disasmClick(pos.x(), pos.y())) update();
  }

  // A double click on a register of the panel asks for its new value while emulation is
  // stopped.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    const QPoint pos = e->position().toPoint();
    const int line = disasmPanelHit(pos.x(), pos.y(), width());
    // A double click off the panel, or with another button, is ignored.
    if (line < 0 || e->button() != Qt::LeftButton) return;
    if (!disasmCanEditRegisters()) {
      QMessageBox::information(this, QStringLiteral("Edit Register"),
                               QStringLiteral("Stop emulation to edit registers."));
      return;
    }
    char current[DISASM_PANEL_TEXT_MAX];
    disasmPanelLine(line, current);
    const QString text = QString::fromLatin1(current);
    // Panel lines read "name=value": the part before the first '=' names the register and the rest
    // fills the input box.
    const QString name = text.section(QLatin1Char('='), 0, 0);
    bool ok = false;
    const QString typed = QInputDialog::getText(this, QStringLiteral("Edit Register"),
                                                QStringLiteral("New value of %1 (hexadecimal):").arg(name),
                                                QLineEdit::Normal, text.section(QLatin1Char('='), 1), &ok);
    if (!ok) return;
    uint32_t value;
    if (!ioViewParseValue(typed.toLatin1().constData(), 32, value)) {
      QMessageBox::warning(this, QStringLiteral("Edit Register"),
                           QStringLiteral("\"%1\" is not a 32-bit value.").arg(typed));
      return;
    }
    if (!disasmEditRegister(line, value)) {
      QMessageBox::warning(this, QStringLiteral("Edit Register"),
                           line == 16 ? QStringLiteral("%1 does not hold a valid processor mode.").arg(typed)
                                      : QStringLiteral("The current mode has no SPSR."));
      return;
    }
    // Only a successful edit reaches here and refreshes the views.
    emuRefreshViews();
  }

  // The wheel over the listing scrolls as it does over the bar.
  void wheelEvent(QWheelEvent* e) override { scroll_->wheel(e); }

private:
  void placeScrollBar() {
    // From the header line to the bottom, a fixed distance from the right edge; a window shorter
    // than the header gives height 0, not a negative one.
    scroll_->setGeometry(width() - DISASM_SCROLL_RIGHT, DISASM_HEADER_HEIGHT, DISASM_SCROLL_WIDTH,
                         std::max(0, height() - DISASM_HEADER_HEIGHT));
  }

  void go() {
    // currentText covers both a typed address and a picked base; the bar and the picture then
    // follow the new top.
    disasmGo(address_->currentText().toLatin1().constData());
    scroll_->sync();
    update();
  }

  QImage icons_;
  ViewerText text_;
  // Indexed by row.status, so a status must lie in 0..2.
  const QColor regionColors_[3] = {viewerRegionColor(0), viewerRegionColor(1), viewerRegionColor(2)};
  QComboBox* address_ = nullptr;
  ViewerScrollBar* scroll_ = nullptr;
};

} // namespace

QWidget* disasmWindowCreate(QWidget* owner) {
  return new DisasmWindow(owner);
}
