// The modal "Configure Keys" dialog: one box per handheld button showing its key; pressing
// a key in a box assigns it to that button.
#pragma once

class QDialog;
class QWidget;

// Identifier of the first of the ten boxes (A); the others follow in button order.
constexpr int KEY_DIALOG_FIRST_BOX = 1023;

// Builds the dialog owned by owner (not yet shown). The boxes are named "key1023" to
// "key1032", the OK button "ok" and the Cancel button "cancel". OK keeps the keys pressed
// in the boxes, Cancel puts back the bindings the dialog started with; Esc and the close box
// do not end it. Beside each key box a gamepad box ("pad1023" to "pad1032") takes the pad
// inputs pressed while it has the focus; with them come the stick's dead zone ("deadZone"),
// "Gamepad Defaults" ("padDefaults") and the pad's name ("padStatus").
QDialog* keyDialogCreate(QWidget* owner);
// Looks at the gamepad once for the dialog: the gamepad box with the focus takes the inputs
// pressed since the last look. The dialog's timer calls it while the pad subsystem runs.
void keyDialogPollPad(QDialog* dialog);
// Runs the dialog modally; returns when OK has closed it.
void keyDialogRun(QWidget* owner);
// Writes the name of each assigned key into its box.
void showKeyNames(QDialog* dialog);
