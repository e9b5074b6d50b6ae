// The "Emulation Options" dialog: the machine profile (classic or hardware), remembered
// across runs in the desktop's settings store.
#pragma once
#include "core/profile.h"

class QDialog;
class QWidget;

// Builds the dialog owned by owner (not yet shown), showing the current profile. Its
// profile box is named "machine" (item 0 classic, item 1 hardware), its buttons "ok" and
// "cancel".
QDialog* emuOptionsCreate(QWidget* owner);
// The profile the dialog's box shows.
MachineProfile emuOptionsChosen(QDialog* dialog);
// Runs the dialog modally; OK applies the chosen profile (shellChangeMachine).
void emuOptionsRun(QWidget* owner);

// The profile remembered by the settings store (classic when none or an unknown one is
// stored), and storing one.
MachineProfile emuOptionsStoredMachine();
void emuOptionsStoreMachine(MachineProfile profile);
