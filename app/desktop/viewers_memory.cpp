// The memory viewer window: the dump area, the address box with "Go", the unit buttons and
// the scroll bar. What each row shows comes from debugger/mem_view.
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_common.h"
#include "debugger/hex.h"
#include "debugger/mem_view.h"
#include "debugger/viewer.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>

namespace {

class MemViewWindow : public ViewerWindow {
public:
  explicit MemViewWindow(QWidget* owner)
      : ViewerWindow(owner, "Memory Viewer", MEMVIEW_DLG_WIDTH, MEMVIEW_DLG_HEIGHT), text_(viewerListFont()) {
    memViewOpen();
    address_ = viewerAddressBox(this,
                                viewerDluRect(MEMVIEW_DLG_COMBO_X, MEMVIEW_DLG_COMBO_Y,
                                              MEMVIEW_DLG_COMBO_WIDTH, VIEWER_ADDRESS_BOX_HEIGHT),
                                [this] { go(); });
    auto* goButton = new QPushButton(QStringLiteral("Go"), this);
    goButton->setGeometry(
        viewerDluRect(MEMVIEW_DLG_GO_X, MEMVIEW_DLG_GO_Y, MEMVIEW_DLG_GO_WIDTH, MEMVIEW_DLG_GO_HEIGHT));
    goButton->setAutoDefault(false);
    connect(goButton, &QPushButton::clicked, this, [this] { go(); });
    auto* units = new QButtonGroup(this);
    for (int i = 0; i < MEMVIEW_UNIT_COUNT; ++i) {
      const MemViewDlgItem& item = memViewUnitButtons[i];
      auto* button = new QRadioButton(QString::fromLatin1(memViewUnitNames[i]), this);
      button->setGeometry(viewerDluRect(item.x, item.y, item.width, item.height));
      button->setChecked(g_memViewUnit == static_cast<uint32_t>(i));
      button->setFocusPolicy(Qt::TabFocus);
      units->addButton(button, i);
    }
    connect(units, &QButtonGroup::idClicked, this, [this](int id) {
      memViewSetUnit(static_cast<uint32_t>(id));
      update();
    });
    // Find: a byte string or a value, the next or the previous match in the region.
    find_ = new QLineEdit(this);
    find_->setPlaceholderText(QStringLiteral("Find"));
    find_->setGeometry(viewerDluRect(MEMVIEW_DLG_FIND_X, MEMVIEW_DLG_FIND_Y, MEMVIEW_DLG_FIND_WIDTH,
                                     MEMVIEW_DLG_FIND_HEIGHT));
    kind_ = new QComboBox(this);
    kind_->addItems({QStringLiteral("Bytes"), QStringLiteral("8bit"), QStringLiteral("16bit"), QStringLiteral("32bit")});
    kind_->setGeometry(viewerDluRect(MEMVIEW_DLG_KIND_X, MEMVIEW_DLG_FIND_Y, MEMVIEW_DLG_KIND_WIDTH,
                                     MEMVIEW_DLG_FIND_HEIGHT));
    for (bool forward : {true, false}) {
      auto* button = new QPushButton(forward ? QStringLiteral(">") : QStringLiteral("<"), this);
      button->setToolTip(forward ? QStringLiteral("Find next") : QStringLiteral("Find previous"));
      button->setGeometry(viewerDluRect(forward ? MEMVIEW_DLG_NEXT_X : MEMVIEW_DLG_PREV_X, MEMVIEW_DLG_FIND_Y,
                                        MEMVIEW_DLG_FIND_BUTTON_WIDTH, MEMVIEW_DLG_FIND_HEIGHT));
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, forward] { findNext(forward); });
    }
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(true); });
    setFocusPolicy(Qt::ClickFocus);
    scroll_ = new ViewerScrollBar(
        this, MEMVIEW_SCROLL_MAX, [](int request, int track) { return memViewScroll(request, track); },
        [] { return static_cast<int>(std::min<uint32_t>(g_memViewTop / 16, MEMVIEW_SCROLL_MAX)); });
    placeScrollBar();
    scroll_->sync();
  }

protected:
  void resizeEvent(QResizeEvent*) override { placeScrollBar(); }

  void paintEvent(QPaintEvent*) override {
    const int w = width(), h = height();
    const int rows = memViewBeginPaint(h);
    scroll_->sync();
    QImage& image = picture();
    QPainter p(&image);
    // The strip of the controls and the column under the scroll bar in the window colour,
    // the dump area white with its black border, whose left and bottom lines fall just
    // outside the window.
    const int right = w - MEMVIEW_SCROLL_WIDTH - 1; // x of the right border line
    p.fillRect(0, 0, w, MEMVIEW_AREA_Y, palette().window());
    p.fillRect(right + 1, MEMVIEW_AREA_Y, w - right - 1, h - MEMVIEW_AREA_Y, palette().window());
    p.fillRect(0, MEMVIEW_AREA_Y, right + 1, 1, Qt::black);
    p.fillRect(right, MEMVIEW_AREA_Y, 1, h - MEMVIEW_AREA_Y, Qt::black);
    p.fillRect(0, MEMVIEW_AREA_Y + 1, right, h - MEMVIEW_AREA_Y - 1, Qt::white);
    p.setClipRect(0, MEMVIEW_TEXT_CLIP_Y, w, h - MEMVIEW_TEXT_CLIP_Y);
    // The edit cursor: its digit on a light blue cell.
    const MemViewCursor& cur = g_memViewCursor;
    if (cur.active && cur.rowAddress >= g_memViewTop && cur.rowAddress - g_memViewTop < 16u * rows) {
      const int row = static_cast<int>((cur.rowAddress - g_memViewTop) / 16);
      p.fillRect(MEMVIEW_DUMP_X + cur.column * text_.advance(), MEMVIEW_LIST_Y + row * VIEW_ROW_HEIGHT,
                 text_.advance(), VIEW_ROW_HEIGHT, QColor(0xA0, 0xC8, 0xFF));
    }
    MemViewRow row;
    uint32_t address = g_memViewTop;
    for (int i = 0; i < rows; ++i, address += 16) {
      memViewBuildRow(address, g_memViewUnit, row);
      const int y = MEMVIEW_LIST_Y + i * VIEW_ROW_HEIGHT;
      text_.add(row.status, MEMVIEW_ADDRESS_X, y, row.addressText);
      text_.add(row.status, MEMVIEW_DUMP_X, y, row.dumpText);
      text_.add(row.status, MEMVIEW_CHARS_X, y, row.chars, 16);
    }
    text_.draw(p, regionColors_);
    p.end();
    present();
  }

  void wheelEvent(QWheelEvent* e) override { scroll_->wheel(e); }

  // A click on a digit of the dump puts the edit cursor there; typed hexadecimal digits
  // then write memory, and Escape leaves editing.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    memViewEditClick(pos.x(), pos.y(), text_.advance());
    setFocus();
    syncEditing();
    update();
  }

  // While editing, Escape and the digits are the editor's, not shortcuts of the main window.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride && g_memViewCursor.active) {
      auto* key = static_cast<QKeyEvent*>(e);
      const QString t = key->text();
      if (key->key() == Qt::Key_Escape || (t.size() == 1 && hexDigitValue(t.at(0).toLatin1()) >= 0)) {
        e->accept();
        return true;
      }
    }
    return ViewerWindow::event(e);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      g_memViewCursor.active = false;
    } else {
      const QString t = e->text();
      if (t.size() != 1 || !memViewEditType(t.at(0).toLatin1())) {
        QWidget::keyPressEvent(e);
        return;
      }
      // Keep the cursor in sight as it moves on to the next rows.
      const int rows = std::max(1, (height() - MEMVIEW_LIST_Y) / VIEW_ROW_HEIGHT);
      if (g_memViewCursor.rowAddress >= g_memViewTop + 16u * rows) g_memViewTop += 16;
      scroll_->sync();
    }
    syncEditing();
    update();
  }

private:
  // While the cursor is on, keys typed into this window are text, not the game's key pad.
  void syncEditing() { setProperty("varnelTextInput", g_memViewCursor.active); }

  void findNext(bool forward) {
    MemFindPattern pattern;
    const QByteArray text = find_->text().toLatin1();
    if (!memFindParse(text.constData(), static_cast<MemFindKind>(kind_->currentIndex()), pattern)) {
      setWindowTitle(QStringLiteral("Memory Viewer - not a byte string or value: %1").arg(find_->text()));
      return;
    }
    const int rows = std::max(1, (height() - MEMVIEW_LIST_Y) / VIEW_ROW_HEIGHT);
    const int64_t hit = memViewFind(pattern, forward, rows);
    setWindowTitle(hit < 0 ? QStringLiteral("Memory Viewer - not found")
                           : QStringLiteral("Memory Viewer - found at %1")
                                 .arg(QStringLiteral("%1").arg(hit, 8, 16, QLatin1Char('0')).toUpper()));
    scroll_->sync();
    update();
  }

  void placeScrollBar() {
    scroll_->setGeometry(width() - MEMVIEW_SCROLL_WIDTH, MEMVIEW_SCROLL_Y, MEMVIEW_SCROLL_WIDTH,
                         std::max(0, height() - MEMVIEW_SCROLL_Y - 1));
  }

  void go() {
    memViewGo(address_->currentText().toLatin1().constData());
    scroll_->sync();
    update();
  }

  ViewerText text_;
  const QColor regionColors_[3] = {viewerRegionColor(0), viewerRegionColor(1), viewerRegionColor(2)};
  QComboBox* address_ = nullptr;
  QLineEdit* find_ = nullptr;
  QComboBox* kind_ = nullptr;
  ViewerScrollBar* scroll_ = nullptr;
};

} // namespace

QWidget* memViewWindowCreate(QWidget* owner) {
  return new MemViewWindow(owner);
}
