// The desktop's side of save memory: the Options > "Save Type" menu that forces a type
// (remembered across runs), the message boxes for save file warnings and errors, and the
// last write at exit.
#pragma once
#include "core/hw_save_file.h"

#include <string>

class QMenuBar;

// Adds Options > "Save Type" to the main window's menu bar, checked at the current setting.
// A choice takes effect at the next load or reset.
void saveMenuInstall(QMenuBar* bar);
// The stored setting (SAVE_AUTO when there is none) into the save memory's settings, and
// the desktop's reporter in place of the default one.
void saveSettingsApply();
void saveSettingsStore(SaveType type);
// The reporter: standard error and the log, and a "Save File" box once the current event
// has been served (at once while the program is quitting).
void saveDesktopReport(SaveReportKind kind, const std::string& message);
