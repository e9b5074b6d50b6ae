// The "Debug Output" window: the cartridge's debug messages, one a line, newest at the
// bottom, with Clear. What the lines say comes from debugger/debug_output.
#include "app/desktop/shell.h"
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_common.h"
#include "debugger/debug_output.h"
#include "debugger/viewer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

class DebugOutputWindow : public QWidget {
public:
  explicit DebugOutputWindow(QWidget* owner) : QWidget(owner, Qt::Tool) {
    setWindowTitle(QStringLiteral("Debug Output"));
    setObjectName(QStringLiteral("DebugOutput"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(VIEW_MIN_WIDTH, VIEW_MIN_HEIGHT);
    resize(520, 260);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(viewerListFont());
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setMaximumBlockCount(static_cast<int>(DEBUG_OUTPUT_MAX_LINES));
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, [this] {
      debugOutputClear();
      text_->clear();
      shown_ = 0;
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    sync();
  }

  // Adds the lines that came since the last call, keeping the view at the bottom when it
  // was there.
  void sync() {
    pending_ = false;
    const uint64_t total = debugOutputTotal();
    if (total == shown_) return;
    const size_t kept = debugOutputLineCount();
    uint64_t fresh = total - shown_;
    if (total < shown_ || fresh > kept) {
      // Cleared elsewhere, or more came than are kept: show what is kept.
      text_->clear();
      fresh = kept;
    }
    QScrollBar* bar = text_->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    for (size_t i = kept - static_cast<size_t>(fresh); i < kept; ++i)
      text_->appendPlainText(QString::fromLatin1(debugOutputLine(i).c_str()));
    shown_ = total;
    if (atBottom) bar->setValue(bar->maximum());
  }

  // A message arrived: the lines are added once the current slice has returned, however
  // many messages it sends.
  void notify() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
  }

private:
  QPlainTextEdit* text_ = nullptr;
  uint64_t shown_ = 0;
  bool pending_ = false;
};

} // namespace

QWidget* debugOutputWindowCreate(QWidget* owner) {
  return new DebugOutputWindow(owner);
}

void debugOutputMessage(int level, const char* text) {
  debugOutputAdd(level, text);
  if (g_debugOutputOpen && g_hDebugOutputDlg) static_cast<DebugOutputWindow*>(g_hDebugOutputDlg)->notify();
}
