#include "app/desktop/viewers.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// A modeless, resizable tool window of the main window, standing in until the viewer's
// own window is built.
QWidget* placeholderWindow(QWidget* owner, const char* title) {
  auto* w = new QWidget(owner, Qt::Tool);
  w->setWindowTitle(title);
  w->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(w);
  auto* label = new QLabel(QStringLiteral("%1: not built yet").arg(title), w);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  w->resize(320, 240);
  return w;
}
} // namespace

QWidget* disasmWindowCreate(QWidget* owner) {
  return placeholderWindow(owner, "Disassembler");
}

QWidget* memViewWindowCreate(QWidget* owner) {
  return placeholderWindow(owner, "Memory Viewer");
}

QWidget* paletteWindowCreate(QWidget* owner) {
  return placeholderWindow(owner, "Palette Viewer");
}
