// The tile, map and sprite viewers and their shared base. What they draw and say comes from
// debugger/tile_view, map_view and oam_view.
#include "app/desktop/viewers_gfx.h"
#include "app/desktop/viewers_common.h"
#include "core/memsystem.h"
#include "debugger/map_view.h"
#include "debugger/oam_view.h"
#include "debugger/tile_view.h"
#include "debugger/gfx_decode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// ---- shared base ------------------------------------------------------------------------

ViewerPicture::ViewerPicture(QWidget* parent) : QWidget(parent), image_(1, 1, QImage::Format_RGB32) {
  // Mouse tracking reports moves with no button held, so hovering updates the status line. The
  // opaque flag holds because the image is drawn over the whole widget, whose fixed size equals
  // the zoomed image.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// A size below 1 becomes 1. The image is reallocated and blacked only when its size changes, so
// callers fill it after this call. The widget gets the zoomed size, so the scroll area scrolls
// over it; e.g. 256 x 128 at zoom 2 gives a 512 x 256 widget.
void ViewerPicture::setImageSize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (image_.width() != width || image_.height() != height) {
    image_ = QImage(width, height, QImage::Format_RGB32);
    image_.fill(0);
  }
  setFixedSize(width * zoom_, height * zoom_);
}

void ViewerPicture::setZoom(int zoom) {
  // Zoom is kept in 1..8; the viewers' boxes give 1..4.
  zoom_ = std::clamp(zoom, 1, 8);
  setFixedSize(image_.width() * zoom_, image_.height() * zoom_);
  update();
}

void ViewerPicture::setOutlines(std::vector<QRect> outlines) {
  outlines_ = std::move(outlines);
}

void ViewerPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // No smoothing, so each source pixel becomes a sharp zoom-by-zoom block.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QRect(0, 0, image_.width() * zoom_, image_.height() * zoom_), image_);
  for (const QRect& r : outlines_) {
    const QRect z(r.x() * zoom_, r.y() * zoom_, r.width() * zoom_, r.height() * zoom_);
    p.setPen(QPen(Qt::black, 1));
    // Each outline is drawn twice, black one pixel up and left and yellow inside it, so it shows
    // on dark and light pictures alike. E.g. an 8 x 8 tile at (16, 8) and zoom 2 becomes a 16 x 16
    // rectangle at (32, 16).
    p.drawRect(z.adjusted(-1, -1, 0, 0));
    p.setPen(QPen(Qt::yellow, 1));
    p.drawRect(z.adjusted(0, 0, -1, -1));
  }
}

// Widget pixels are divided by the zoom to give picture pixels, e.g. x 37 at zoom 4 is pixel 9; a
// move reports click false.
void ViewerPicture::mouseMoveEvent(QMouseEvent* e) {
  if (pointed) pointed(int(e->position().x()) / zoom_, int(e->position().y()) / zoom_, false);
}

// Only the left button selects.
void ViewerPicture::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && pointed)
    pointed(int(e->position().x()) / zoom_, int(e->position().y()) / zoom_, true);
}

// Base of the windows viewerRefresh refreshes: a tool window of the owner that deletes itself when
// closed.
RefreshingViewer::RefreshingViewer(QWidget* owner, const char* title, int width, int height)
    : QWidget(owner, Qt::Tool) {
  setWindowTitle(QString::fromLatin1(title));
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(viewerDialogFont());
  resize(width, height);
}

// Lays out a row of controls on top, which subclasses fill through controls(), then the scrolled
// picture with a text column beside it, then a status line. The middle row is the outer layout's
// second item, which OamWindow looks up by that index.
GraphicsViewer::GraphicsViewer(QWidget* owner, const char* title, int width, int height)
    : RefreshingViewer(owner, title, width, height) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(4);
  controls_ = new QHBoxLayout();
  outer->addLayout(controls_);
  auto* middle = new QHBoxLayout();
  scroll_ = new QScrollArea(this);
  scroll_->setBackgroundRole(QPalette::Dark);
  picture_ = new ViewerPicture(scroll_);
  picture_->setObjectName(QStringLiteral("picture"));
  // Routes the picture's pointer reports to the subclass's pointed.
  picture_->pointed = [this](int x, int y, bool click) { pointed(x, y, click); };
  scroll_->setWidget(picture_);
  middle->addWidget(scroll_, 1);
  lines_ = new QLabel(this);
  lines_->setFont(viewerListFont());
  lines_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  lines_->setMinimumWidth(200);
  lines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  middle->addWidget(lines_);
  outer->addLayout(middle, 1);
  status_ = new QLabel(this);
  status_->setFont(viewerListFont());
  outer->addWidget(status_);
}

// Joins the lines with newlines and sets the label only when the text differs, so unchanged
// refreshes leave the label alone.
void GraphicsViewer::setLines(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& l : lines) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromStdString(l);
  }
  if (lines_->text() != text) lines_->setText(text);
}

void GraphicsViewer::setStatus(const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (status_->text() != t) status_->setText(t);
}

// A graphics viewer re-reads the machine; any other window is just repainted, and null is ignored.
void viewerRefresh(QWidget* w) {
  if (auto* g = dynamic_cast<RefreshingViewer*>(w)) g->refresh();
  else if (w) w->update();
}

namespace {

// A null label adds no caption before the box.
QComboBox* comboBox(QWidget* parent, QHBoxLayout* row, const char* label, const QStringList& items) {
  if (label) row->addWidget(new QLabel(QString::fromLatin1(label), parent));
  auto* box = new QComboBox(parent);
  box->addItems(items);
  row->addWidget(box);
  return box;
}

// Index i stands for zoom i + 1, as every refresh reads it.
QStringList zoomNames() {
  return {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x"), QStringLiteral("4x")};
}

// Copies a 0xRRGGBB buffer into the picture.
void toImage(QImage& image, const std::vector<uint32_t>& pixels, int width, int height) {
  // The buffer must hold width x height pixels in rows of width and the image must be at least
  // that size; alpha is forced opaque.
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint32_t* src = pixels.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | src[x];
  }
}

// ---- tile viewer ------------------------------------------------------------------------

class TileWindow : public GraphicsViewer {
public:
  // Renders the chosen block of tile memory TILEVIEW_WIDTH pixels wide, in the chosen colour mode
  // and palette, and outlines the tile last clicked.
  explicit TileWindow(QWidget* owner) : GraphicsViewer(owner, "Tile Viewer", 800, 600) {
    QStringList blocks;
    for (const char* name : tileViewBlockNames) blocks << QString::fromLatin1(name);
    block_ = comboBox(this, controls(), nullptr, blocks);
    colors_ = comboBox(this, controls(), nullptr, {QStringLiteral("16 colours"), QStringLiteral("256 colours")});
    QStringList banks;
    for (int i = 0; i < 16; ++i) banks << QStringLiteral("Palette %1").arg(i);
    bank_ = comboBox(this, controls(), nullptr, banks);
    objPalette_ = new QCheckBox(QStringLiteral("OBJ palette"), this);
    controls()->addWidget(objPalette_);
    zoom_ = comboBox(this, controls(), "Zoom", zoomNames());
    // Starts at 2x.
    zoom_->setCurrentIndex(1);
    controls()->addStretch(1);
    for (QComboBox* box : {block_, colors_, bank_, zoom_})
      connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(objPalette_, &QCheckBox::toggled, this, [this] { refresh(); });
    // The sprite block takes the sprite palette by default.
    connect(block_, &QComboBox::currentIndexChanged, this,
            [this](int i) { objPalette_->setChecked(i == TILEVIEW_OBJ_BLOCK); });
  }

  // Reads every control into s_ before rendering, so pointed's hit test works with the settings on
  // screen. The bank box applies only to 16 colours and is disabled otherwise.
  void refresh() override {
    s_.block = block_->currentIndex();
    s_.bpp8 = colors_->currentIndex() == 1;
    s_.bank = bank_->currentIndex();
    s_.objPalette = objPalette_->isChecked();
    s_.zoom = zoom_->currentIndex() + 1;
    bank_->setEnabled(!s_.bpp8);
    const int height = tileViewHeight(s_);
    // The buffer is TILEVIEW_WIDTH wide and as tall as tileViewHeight gives for these settings.
    pixels_.resize(static_cast<size_t>(TILEVIEW_WIDTH) * height);
    tileViewRender(s_, pixels_.data(), TILEVIEW_WIDTH);
    picture()->setZoom(s_.zoom);
    picture()->setImageSize(TILEVIEW_WIDTH, height);
    toImage(picture()->image(), pixels_, TILEVIEW_WIDTH, height);
    std::vector<QRect> outlines;
    // The selection is outlined only while its block is shown and its index is below the tile
    // count of the current settings. Tile i sits at column i % TILEVIEW_COLUMNS and row i /
    // TILEVIEW_COLUMNS, 8 pixels each; with 32 columns tile 40 is at (64, 8).
    if (selected_.valid && selected_.block == s_.block && selected_.index < tileViewTileCount(s_))
      outlines.emplace_back(selected_.index % TILEVIEW_COLUMNS * 8, selected_.index / TILEVIEW_COLUMNS * 8, 8, 8);
    picture()->setOutlines(outlines);
    // With no selection the first line comes from an empty hit.
    setLines({tileViewHitText(selected_.valid ? selected_ : TileViewHit()), "Click a tile to select it."});
    picture()->update();
  }

protected:
  // A hover updates the status line; a click on a valid tile selects it and re-renders. Picture
  // pixels are scaled back up, e.g. pixel 9 at zoom 2 is passed as 18.
  void pointed(int x, int y, bool click) override {
    // The hit test takes zoomed coordinates.
    const TileViewHit hit = tileViewHitTest(s_, x * s_.zoom, y * s_.zoom);
    setStatus(tileViewHitText(hit));
    if (click && hit.valid) {
      selected_ = hit;
      refresh();
    }
  }

private:
  QComboBox *block_, *colors_, *bank_, *zoom_;
  QCheckBox* objPalette_;
  TileViewSettings s_;
  TileViewHit selected_;
  std::vector<uint32_t> pixels_;
};

// ---- map viewer -------------------------------------------------------------------------

class MapWindow : public GraphicsViewer {
public:
  explicit MapWindow(QWidget* owner) : GraphicsViewer(owner, "Map Viewer", 760, 600) {
    bg_ = comboBox(this, controls(), nullptr,
                   {QStringLiteral("BG0"), QStringLiteral("BG1"), QStringLiteral("BG2"), QStringLiteral("BG3")});
    zoom_ = comboBox(this, controls(), "Zoom", zoomNames());
    controls()->addStretch(1);
    for (QComboBox* box : {bg_, zoom_})
      connect(box, &QComboBox::currentIndexChanged, this, [this] {
        // Changing background or zoom drops the selection before re-rendering.
        selected_ = MapViewCell();
        refresh();
      });
  }

  void refresh() override {
    // The background's description is read from the machine on each refresh, so size, kind and
    // scroll follow it.
    m_ = mapViewDescribe(bg_->currentIndex());
    // A background with no size still gets a 1 x 1 picture.
    const int width = std::max(m_.width, 1), height = std::max(m_.height, 1);
    pixels_.assign(static_cast<size_t>(width) * height, 0);
    mapViewRender(m_, pixels_.data(), width);
    picture()->setZoom(zoom_->currentIndex() + 1);
    picture()->setImageSize(width, height);
    toImage(picture()->image(), pixels_, width, height);
    // The screen's 240 x 160 rectangle at the scroll position; on text maps it wraps, so
    // the parts past an edge are drawn from the other side.
    std::vector<QRect> outlines;
    if (m_.kind == MAPVIEW_TEXT) {
      // Four copies of the screen rectangle, shifted by zero or minus one map size on each axis;
      // those touching the map are kept. E.g. on a 256 x 256 map with scroll (200, 0), the copy at
      // (200, 0) runs off the right and the one at (-56, 0) shows the 184 wrapped columns.
      for (int dy : {0, -m_.height})
        for (int dx : {0, -m_.width}) {
          const QRect r(m_.scrollX + dx, m_.scrollY + dy, 240, 160);
          if (r.intersects(QRect(0, 0, width, height))) outlines.push_back(r);
        }
    } else if (m_.kind == MAPVIEW_AFFINE) {
      // Affine maps get a single outline with no wrapped copies.
      outlines.emplace_back(m_.scrollX, m_.scrollY, 240, 160);
    }
    // Bitmap backgrounds get no cell outline; the other kinds outline the selected 8 x 8 cell.
    if (selected_.valid && m_.kind != MAPVIEW_BITMAP)
      outlines.emplace_back(selected_.column * 8, selected_.row * 8, 8, 8);
    picture()->setOutlines(outlines);
    std::vector<std::string> lines = mapViewLines(m_);
    if (selected_.valid) {
      // Looks the selected cell up again at its stored place so its text follows the current
      // contents; column and row count 8-pixel cells, except on bitmaps, where they are pixels.
      selected_ = mapViewCellAt(m_, selected_.column * (m_.kind == MAPVIEW_BITMAP ? 1 : 8),
                                selected_.row * (m_.kind == MAPVIEW_BITMAP ? 1 : 8));
      // A blank line separates the description from the selected cell.
      lines.emplace_back();
      lines.push_back(mapViewCellText(m_, selected_));
    }
    setLines(lines);
    picture()->update();
  }

protected:
  void pointed(int x, int y, bool click) override {
    // Coordinates are passed in picture pixels, not scaled by the zoom as in the tile viewer.
    const MapViewCell cell = mapViewCellAt(m_, x, y);
    setStatus(mapViewCellText(m_, cell));
    if (click && cell.valid) {
      selected_ = cell;
      refresh();
    }
  }

private:
  QComboBox *bg_, *zoom_;
  MapViewBg m_;
  MapViewCell selected_;
  std::vector<uint32_t> pixels_;
};

// ---- sprite viewer ----------------------------------------------------------------------

class OamWindow : public GraphicsViewer {
public:
  // Shows one sprite at a time, chosen by the box or the list, which follow each other; every
  // refresh also rewrites the list rows of all sprites.
  explicit OamWindow(QWidget* owner) : GraphicsViewer(owner, "OAM Viewer", 720, 520) {
    list_ = new QListWidget(this);
    list_->setFont(viewerListFont());
    list_->setFixedWidth(170);
    // One empty row per sprite, filled by refresh, so row numbers equal sprite indexes.
    for (int i = 0; i < OAMVIEW_SPRITE_COUNT; ++i) list_->addItem(QString());
    controls()->addWidget(new QLabel(QStringLiteral("Sprite"), this));
    sprite_ = new QComboBox(this);
    for (int i = 0; i < OAMVIEW_SPRITE_COUNT; ++i) sprite_->addItem(QString::number(i));
    controls()->addWidget(sprite_);
    zoom_ = comboBox(this, controls(), "Zoom", zoomNames());
    zoom_->setCurrentIndex(1);
    controls()->addStretch(1);
    connect(sprite_, &QComboBox::currentIndexChanged, this, [this](int i) {
      // The box drives the list; the list's handler sets the box back only when they differ, so
      // the two do not loop.
      list_->setCurrentRow(i);
      refresh();
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int i) {
      // -1, with no current row, is ignored.
      if (i >= 0 && i != sprite_->currentIndex()) sprite_->setCurrentIndex(i);
    });
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // The list of all sprites stands left of the picture.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout()))
      if (auto* middle = qobject_cast<QHBoxLayout*>(outer->itemAt(1)->layout())) middle->insertWidget(0, list_);
  }

  void refresh() override {
    const int index = sprite_->currentIndex();
    const OamViewSprite s = oamViewDecode(index);
    for (int i = 0; i < OAMVIEW_SPRITE_COUNT; ++i) {
      const OamViewSprite e = oamViewDecode(i);
      // Each row holds index, x, y and width x height, padded to fixed widths, e.g. "  5   16, 32
      // 8x8".
      const QString text = QStringLiteral("%1 %2,%3 %4x%5")
                               .arg(i, 3)
                               .arg(e.x, 4)
                               .arg(e.y, 3)
                               .arg(e.width)
                               .arg(e.height);
      // Only rows whose text changed are rewritten.
      if (list_->item(i)->text() != text) list_->item(i)->setText(text);
    }
    // The screen as sprites see it: the sprite alone drawn at its place, on the backdrop,
    // with its box outlined (affine sprites unrotated).
    const int screenWidth = 240, screenHeight = 160;
    // Both buffers start as a dark grey backdrop, 0x404040.
    pixels_.assign(static_cast<size_t>(screenWidth) * screenHeight, 0x404040);
    const OamViewRect r = oamViewScreenRect(s);
    sprite_pixels_.assign(static_cast<size_t>(OAMVIEW_MAX_SIZE) * OAMVIEW_MAX_SIZE, 0x404040);
    // The sprite is rendered into a square buffer of OAMVIEW_MAX_SIZE with that stride, given bit
    // 0x40 of DISPCNT.
    oamViewRender(s, ioGet16(IO_DISPCNT) & 0x40, sprite_pixels_.data(), OAMVIEW_MAX_SIZE);
    // For a double-size sprite the pixels are shifted by half its width and height from the box's
    // corner; e.g. a 16 x 16 sprite is shifted 8 pixels right and down.
    const int offsetX = s.doubleSize ? s.width / 2 : 0, offsetY = s.doubleSize ? s.height / 2 : 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const int sx = r.x + offsetX + x, sy = r.y + offsetY + y;
        // Pixels off the 240 x 160 screen are dropped, so a sprite partly off screen shows only
        // its visible part.
        if (sx >= 0 && sy >= 0 && sx < screenWidth && sy < screenHeight)
          pixels_[static_cast<size_t>(sy) * screenWidth + sx] = sprite_pixels_[static_cast<size_t>(y) * OAMVIEW_MAX_SIZE + x];
      }
    picture()->setZoom(zoom_->currentIndex() + 1);
    picture()->setImageSize(screenWidth, screenHeight);
    toImage(picture()->image(), pixels_, screenWidth, screenHeight);
    // The outline covers the whole box, which may reach past the picture.
    picture()->setOutlines({QRect(r.x, r.y, r.width, r.height)});
    setLines(oamViewLines(s));
    picture()->update();
  }

private:
  QListWidget* list_;
  QComboBox *sprite_, *zoom_;
  std::vector<uint32_t> pixels_, sprite_pixels_;
};

} // namespace

// Each creator returns a new, unshown window owned by owner.
QWidget* tileWindowCreate(QWidget* owner) {
  return new TileWindow(owner);
}
QWidget* mapWindowCreate(QWidget* owner) {
  return new MapWindow(owner);
}
QWidget* oamWindowCreate(QWidget* owner) {
  return new OamWindow(owner);
}
