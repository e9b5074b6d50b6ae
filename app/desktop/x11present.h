// Shows pictures in a widget's own X11 window through the X server's shared-memory
// extension (MIT-SHM), past Qt's backing store. A frame drawn into the presenter's image
// costs one small request and no wait: Qt's backing store would wait for a round trip to
// the server before every paint of the widget, and copy the picture once more on the way.
// Two images take turns, so that the program draws into one while the server may still
// read the other; an image is drawn into again only once the server has answered a
// request sent after its last put.
#pragma once
#include <memory>

#include <QImage>

class QWidget;

class X11Presenter {
public:
  // A presenter for the widget's window (made native here), or null where it cannot
  // serve: another platform than xcb, a server without MIT-SHM, or one that cannot
  // attach this process's memory (a display on another machine).
  static std::unique_ptr<X11Presenter> create(QWidget* view);
  ~X11Presenter();
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // The image (RGB32, width x height, in shared memory) to draw the next frame into, its
  // previous contents undefined; null when no image of that size can be had.
  QImage* beginFrame(int width, int height);
  // Puts the image of the last beginFrame into the window at its top-left corner.
  void endFrame();
  // Frames put since the presenter was made.
  unsigned framesPut() const { return framesPut_; }
  // The X11 window it puts frames into.
  unsigned long window() const;

  struct Impl;

private:
  explicit X11Presenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  unsigned framesPut_ = 0;
};
