// SIGINT and SIGTERM end the desktop program the ordinary way (main loop left, log closed
// with its shutdown banner) from wherever it waits: the main loop, a menu, a message box,
// a dialog. The handler writes a byte into a pipe whose read end every event loop watches;
// the watcher asks the main loop to quit and closes every popup, modal box and dialog, so
// that their own loops return.
#pragma once

// Installs the handlers and the watcher (after the QApplication exists); the removal
// restores the default actions.
void quitSignalsInstall();
void quitSignalsRemove();
// Closes open menus, message boxes and dialogs; what opens afterwards while the program
// quits returns at once (see shellQuitRequested).
void quitCloseModals();
