#include "app/desktop/keydialog.h"
#include "app/desktop/gamepad.h"
#include "app/desktop/keys.h"
#include "core/keypad.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr const char* keyDialogLabels[KEYPAD_BUTTONS] = {"A",    "B",  "Select", "Start", "Right",
                                                         "Left", "Up", "Down",   "R",     "L"};

class PadBox;

// The dialog ends only through OK or Cancel: Esc and the close box leave it open.
class KeyDialog : public QDialog {
public:
  explicit KeyDialog(QWidget* owner) : QDialog(owner) {
    std::copy(g_keyMap, g_keyMap + KEYPAD_BUTTONS, saved_);
    std::copy(g_padMap, g_padMap + KEYPAD_BUTTONS, savedPad_);
    savedDeadZone_ = g_padDeadZone;
  }
  void reject() override {}
  // Cancel: the bindings as they were when the dialog opened.
  void cancel() {
    std::copy(saved_, saved_ + KEYPAD_BUTTONS, g_keyMap);
    std::copy(savedPad_, savedPad_ + KEYPAD_BUTTONS, g_padMap);
    g_padDeadZone = savedDeadZone_;
    done(QDialog::Rejected);
  }
  // The pad box taking inputs at the last look.
  PadBox* capturing = nullptr;

private:
  uint32_t saved_[KEYPAD_BUTTONS];
  PadInputs savedPad_[KEYPAD_BUTTONS];
  int savedDeadZone_;

protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

// A box that takes key presses as assignments: the key's code becomes the button's key
// and nothing is typed. Tab, Enter and Esc stay with the dialog (focus, OK, nothing), and
// keys pressed with Alt, or F10, are left to the window system as menu keys.
class KeyBox : public QLineEdit {
public:
  KeyBox(QDialog* dialog, int index) : QLineEdit(dialog), dialog_(dialog), index_(index) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_F10 ||
        key == Qt::Key_Alt || (e->modifiers() & Qt::AltModifier)) {
      e->ignore();
      return;
    }
    if (uint32_t code = keyVirtualCode(e)) {
      g_keyMap[index_] = code;
      showKeyNames(dialog_);
    }
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }
  void inputMethodEvent(QInputMethodEvent* e) override { e->accept(); }

private:
  QDialog* dialog_;
  int index_;
};

// A box that takes gamepad inputs as assignments while it has the focus (the dialog looks
// at the pad and hands them over); Delete and Backspace leave the button without one.
class PadBox : public QLineEdit {
public:
  PadBox(QDialog* dialog, int index) : QLineEdit(dialog), index_(index) {
    setReadOnly(true);
    setToolTip("Press the gamepad inputs for this button (held together, they all count); Delete clears");
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
  }
  void startCapture(PadInputs held) { padCaptureStart(&capture_, held); }
  void look(PadInputs held) {
    if (padCaptureStep(&capture_, held)) assign(capture_.taken);
  }
  void assign(PadInputs binding) {
    g_padMap[index_] = binding;
    showName();
  }
  void showName() { setText(QString::fromStdString(padBindingLabel(g_padMap[index_]))); }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      assign(0);
      e->accept();
      return;
    }
    // Tab, Enter and Esc stay with the dialog; other keys type nothing here.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab || (e->modifiers() & Qt::AltModifier)) {
      QLineEdit::keyPressEvent(e);
      return;
    }
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }
  void inputMethodEvent(QInputMethodEvent* e) override { e->accept(); }

private:
  int index_;
  PadCapture capture_;
};

QLineEdit* keyBox(QDialog* dialog, int index) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("key%1").arg(KEY_DIALOG_FIRST_BOX + index));
}

PadBox* padBox(QDialog* dialog, int index) {
  return dialog->findChild<PadBox*>(QStringLiteral("pad%1").arg(KEY_DIALOG_FIRST_BOX + index));
}

QString padStatusText() {
  if (!gamepadRunning()) return "Gamepads are not available.";
  if (gamepadCount() == 0) return "No gamepad connected.";
  return QStringLiteral("Gamepad: %1").arg(QString::fromStdString(gamepadName()));
}
} // namespace

QDialog* keyDialogCreate(QWidget* owner) {
  auto* dialog = new KeyDialog(owner);
  dialog->setWindowTitle("Configure Keys");
  dialog->setModal(true);
  // One row a button: its label, its key, its gamepad inputs.
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Key", dialog), 0, 1);
  form->addWidget(new QLabel("Gamepad", dialog), 0, 2);
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    auto* box = new KeyBox(dialog, i);
    box->setObjectName(QStringLiteral("key%1").arg(KEY_DIALOG_FIRST_BOX + i));
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance("MMMMMMMMMM"));
    auto* pad = new PadBox(dialog, i);
    pad->setObjectName(QStringLiteral("pad%1").arg(KEY_DIALOG_FIRST_BOX + i));
    // The longest standard binding, with room for the box's frame.
    pad->setMinimumWidth(pad->fontMetrics().horizontalAdvance("D-pad Right, Left stick RightMMM"));
    form->addWidget(new QLabel(keyDialogLabels[i], dialog), i + 1, 0);
    form->addWidget(box, i + 1, 1);
    form->addWidget(pad, i + 1, 2);
  }
  auto* deadZone = new QSpinBox(dialog);
  deadZone->setObjectName("deadZone");
  deadZone->setRange(PAD_DEAD_ZONE_MIN, PAD_DEAD_ZONE_MAX);
  deadZone->setSuffix(" %");
  deadZone->setValue(g_padDeadZone);
  QObject::connect(deadZone, &QSpinBox::valueChanged, dialog, [](int v) { g_padDeadZone = v; });
  auto* padDefaults = new QPushButton("Gamepad Defaults", dialog);
  padDefaults->setObjectName("padDefaults");
  padDefaults->setAutoDefault(false);
  QObject::connect(padDefaults, &QPushButton::clicked, dialog, [dialog] {
    std::copy(padDefaultMap, padDefaultMap + KEYPAD_BUTTONS, g_padMap);
    showKeyNames(dialog);
  });
  auto* padRow = new QHBoxLayout;
  padRow->addWidget(new QLabel("Stick dead zone:", dialog));
  padRow->addWidget(deadZone);
  padRow->addStretch();
  padRow->addWidget(padDefaults);
  auto* padStatus = new QLabel(padStatusText(), dialog);
  padStatus->setObjectName("padStatus");
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName("ok");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->cancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addLayout(padRow);
  layout->addWidget(padStatus);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  showKeyNames(dialog);
  // The pad is looked at while the dialog is open; emulation, which otherwise does it, waits.
  if (gamepadRunning()) {
    auto* timer = new QTimer(dialog);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog] { keyDialogPollPad(dialog); });
    timer->start(16);
  }
  return dialog;
}

void keyDialogPollPad(QDialog* dialog) {
  auto* keyDialog = static_cast<KeyDialog*>(dialog);
  gamepadPoll();
  if (auto* status = dialog->findChild<QLabel*>("padStatus")) status->setText(padStatusText());
  // The box with the focus takes what is pressed from now on; what was held before does not count.
  auto* box = dynamic_cast<PadBox*>(dialog->focusWidget());
  const PadInputs held = gamepadInputs();
  if (box != keyDialog->capturing) {
    keyDialog->capturing = box;
    if (box) box->startCapture(held);
  } else if (box) {
    box->look(held);
  }
}

void keyDialogRun(QWidget* owner) {
  QDialog* dialog = keyDialogCreate(owner);
  dialog->exec();
  delete dialog;
}

void showKeyNames(QDialog* dialog) {
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (QLineEdit* box = keyBox(dialog, i)) box->setText(QString::fromStdString(keyNameText(g_keyMap[i])));
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (PadBox* box = padBox(dialog, i)) box->showName();
}
