// Start-up and shutdown of the desktop program.
#pragma once
#include "app/desktop/options.h"

// With a QApplication in place: creates the main window, selects the first display
// back-end, powers the emulator on, shows the window, then applies the command line
// (cartridge, scale, pacing). Returns false when a cartridge was given and failed to load
// (the program goes on without it).
bool shellStartup(const DesktopOptions& options);
// Destroys the windows and the back-end.
void shellShutdown();

// The whole program: command line, log, start-up, message loop, shutdown. Returns the exit
// status: 0, or 2 for a bad command line (usage on standard error, no window opened).
int desktopMain(int argc, char** argv);
