// The memory viewer window: the dump area, the address box with "Go", the unit buttons and
// the scroll bar. What each row shows comes from debugger/mem_view.
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_common.h"
#include "debugger/mem_view.h"
#include "debugger/viewer.h"

#include <QButtonGroup>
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

private:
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
  ViewerScrollBar* scroll_ = nullptr;
};

} // namespace

QWidget* memViewWindowCreate(QWidget* owner) {
  return new MemViewWindow(owner);
}
