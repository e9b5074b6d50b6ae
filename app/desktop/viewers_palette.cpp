// The palette viewer window: the background and sprite palettes as two grids of 8 x 8
// blocks inside their group boxes. Colours and positions come from debugger/palette_view.
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_common.h"
#include "debugger/palette_view.h"
#include "debugger/viewer.h"

#include <QPainter>

namespace {

class PaletteWindow : public ViewerWindow {
public:
  explicit PaletteWindow(QWidget* owner)
      : ViewerWindow(owner, "Palette Viewer", PALETTE_DLG_WIDTH, PALETTE_DLG_HEIGHT),
        entries_(16, 32, QImage::Format_RGB32) {}

protected:
  void paintEvent(QPaintEvent*) override {
    // One pixel per palette entry, rows 0-15 the background palette, 16-31 the sprites'.
    for (int i = 0; i < 32; ++i) {
      auto* line = reinterpret_cast<QRgb*>(entries_.scanLine(i));
      for (int j = 0; j < 16; ++j)
        line[j] = 0xFF000000u | paletteEntryRgb(16 * i + j);
    }
    QImage& image = picture();
    QPainter p(&image);
    p.fillRect(rect(), palette().window());
    drawGroupBox(p, "BG Palette", PALETTE_DLG_BG_X);
    drawGroupBox(p, "OBJ Palette", PALETTE_DLG_OBJ_X);
    // Enlarged without blending: every entry an 8 x 8 block.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(PALETTE_BG_X, PALETTE_GRID_Y, PALETTE_GRID_SIZE, PALETTE_GRID_SIZE), entries_,
                QRect(0, 0, 16, 16));
    p.drawImage(QRect(PALETTE_OBJ_X, PALETTE_GRID_Y, PALETTE_GRID_SIZE, PALETTE_GRID_SIZE), entries_,
                QRect(0, 16, 16, 16));
    p.end();
    present();
  }

private:
  // A group box drawn into the picture: an etched frame broken by its title at the top
  // left. Drawn here rather than by a child widget, so that no style fills the box over
  // the colours.
  void drawGroupBox(QPainter& p, const char* title, int dluX) {
    const QRect box =
        viewerDluRect(dluX, PALETTE_DLG_GROUP_Y, PALETTE_DLG_GROUP_WIDTH, PALETTE_DLG_GROUP_HEIGHT);
    const QFontMetrics metrics(font());
    const QRect frame = box.adjusted(0, metrics.height() / 2, -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    const QString text = QString::fromLatin1(title);
    const int textX = box.left() + 8;
    p.fillRect(textX - 2, box.top(), metrics.horizontalAdvance(text) + 4, metrics.height(),
               palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(textX, box.top() + metrics.ascent(), text);
  }

  QImage entries_;
};

} // namespace

QWidget* paletteWindowCreate(QWidget* owner) {
  return new PaletteWindow(owner);
}
