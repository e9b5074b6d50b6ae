#include "app/desktop/keydialog.h"
#include "app/desktop/keys.h"
#include "core/keypad.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr const char* keyDialogLabels[KEYPAD_BUTTONS] = {"A",    "B",  "Select", "Start", "Right",
                                                         "Left", "Up", "Down",   "R",     "L"};

// The dialog ends only through OK or Cancel: Esc and the close box leave it open.
class KeyDialog : public QDialog {
public:
  explicit KeyDialog(QWidget* owner) : QDialog(owner) { std::copy(g_keyMap, g_keyMap + KEYPAD_BUTTONS, saved_); }
  void reject() override {}
  // Cancel: the bindings as they were when the dialog opened.
  void cancel() {
    std::copy(saved_, saved_ + KEYPAD_BUTTONS, g_keyMap);
    done(QDialog::Rejected);
  }

private:
  uint32_t saved_[KEYPAD_BUTTONS];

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

QLineEdit* keyBox(QDialog* dialog, int index) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("key%1").arg(KEY_DIALOG_FIRST_BOX + index));
}
} // namespace

QDialog* keyDialogCreate(QWidget* owner) {
  auto* dialog = new KeyDialog(owner);
  dialog->setWindowTitle("Configure Keys");
  dialog->setModal(true);
  auto* form = new QFormLayout;
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    auto* box = new KeyBox(dialog, i);
    box->setObjectName(QStringLiteral("key%1").arg(KEY_DIALOG_FIRST_BOX + i));
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance("MMMMMMMMMM"));
    form->addRow(keyDialogLabels[i], box);
  }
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
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  showKeyNames(dialog);
  return dialog;
}

void keyDialogRun(QWidget* owner) {
  QDialog* dialog = keyDialogCreate(owner);
  dialog->exec();
  delete dialog;
}

void showKeyNames(QDialog* dialog) {
  for (int i = 0; i < KEYPAD_BUTTONS; ++i)
    if (QLineEdit* box = keyBox(dialog, i)) box->setText(QString::fromStdString(keyNameText(g_keyMap[i])));
}
