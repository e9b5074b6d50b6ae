// The base of the graphics and register viewers: a tool window with a row of controls, a
// picture drawn at an integer zoom inside a scroll area, a panel of text lines beside it and
// a status line. A viewer is only its controls, its drawing and its texts: refresh() is
// called at every view refresh, and pointed() when the mouse moves over the picture or
// clicks it.
#pragma once
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QScrollArea;

// The picture: an image shown enlarged by whole pixels, with an optional outline.
class ViewerPicture : public QWidget {
public:
  explicit ViewerPicture(QWidget* parent);
  // The picture's pixels (0xRRGGBB), size in picture pixels.
  QImage& image() { return image_; }
  void setImageSize(int width, int height);
  void setZoom(int zoom);
  int zoom() const { return zoom_; }
  // Rectangles drawn over the picture in picture pixels; none when empty.
  void setOutlines(std::vector<QRect> outlines);
  std::function<void(int x, int y, bool click)> pointed;

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

private:
  QImage image_;
  int zoom_ = 1;
  std::vector<QRect> outlines_;
};

// A tool window that brings itself up to date at every view refresh instead of repainting
// everything: refresh() reads the machine and updates what changed.
class RefreshingViewer : public QWidget {
public:
  RefreshingViewer(QWidget* owner, const char* title, int width, int height);
  virtual void refresh() = 0;

protected:
  void showEvent(QShowEvent*) override { refresh(); }
};

class GraphicsViewer : public RefreshingViewer {
public:
  GraphicsViewer(QWidget* owner, const char* title, int width, int height);

protected:
  QHBoxLayout* controls() { return controls_; }
  ViewerPicture* picture() { return picture_; }
  void setLines(const std::vector<std::string>& lines);
  void setStatus(const std::string& text);
  // Called with picture coordinates as the mouse moves (click false) or clicks (true).
  virtual void pointed(int, int, bool) {}

private:
  QHBoxLayout* controls_;
  QScrollArea* scroll_;
  ViewerPicture* picture_;
  QLabel* lines_;
  QLabel* status_;
};

QWidget* tileWindowCreate(QWidget* owner);
QWidget* mapWindowCreate(QWidget* owner);
QWidget* oamWindowCreate(QWidget* owner);
QWidget* ioWindowCreate(QWidget* owner);
// A view refresh for a viewer window: RefreshingViewer windows refresh themselves, the others
// repaint.
void viewerRefresh(QWidget* w);
