#include "app/desktop/emuoptions.h"
#include "app/desktop/shell.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
constexpr const char* SETTINGS_MACHINE_KEY = "emulation/machine";

QSettings settingsStore() {
  return QSettings("Varnel", "Varnel");
}
} // namespace

QDialog* emuOptionsCreate(QWidget* owner) {
  auto* dialog = new QDialog(owner);
  dialog->setWindowTitle("Emulation Options");
  dialog->setModal(true);
  auto* machine = new QComboBox(dialog);
  machine->setObjectName("machine");
  machine->addItem("Classic");
  machine->addItem("Hardware (the handheld as it is)");
  machine->setCurrentIndex(g_machineProfile == MACHINE_HARDWARE ? 1 : 0);
  auto* note = new QLabel("Changing the machine powers it on again and reloads the cartridge.", dialog);
  note->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow("&Machine:", machine);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
  return dialog;
}

MachineProfile emuOptionsChosen(QDialog* dialog) {
  auto* machine = dialog->findChild<QComboBox*>("machine");
  return machine && machine->currentIndex() == 1 ? MACHINE_HARDWARE : MACHINE_CLASSIC;
}

void emuOptionsRun(QWidget* owner) {
  QDialog* dialog = emuOptionsCreate(owner);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  const MachineProfile chosen = emuOptionsChosen(dialog);
  delete dialog;
  if (accepted) shellChangeMachine(chosen);
}

MachineProfile emuOptionsStoredMachine() {
  MachineProfile profile = MACHINE_CLASSIC;
  const QByteArray text = settingsStore().value(SETTINGS_MACHINE_KEY).toString().toLatin1();
  machineProfileParse(text.constData(), &profile);
  return profile;
}

void emuOptionsStoreMachine(MachineProfile profile) {
  settingsStore().setValue(SETTINGS_MACHINE_KEY, machineProfileName(profile));
}
