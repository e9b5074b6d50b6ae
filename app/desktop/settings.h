// The desktop program's settings, kept between runs with QSettings (organisation "Varnel",
// application "Varnel": Varnel/Varnel.conf in the user's configuration folder). Other
// modules read and write their own keys through the small typed API below; the shell's own
// choices are applied at start and saved at exit.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// Opens the store. A damaged or unreadable file is reported with one line in the program
// log and the defaults apply; a damaged file is kept beside as "Varnel.conf.bad" and a new
// one is written. Called once at start (again by the tests, with QSettings::setPath set).
void settingsOpen();
// Closes the store, writing what changed.
void settingsClose();
// Whether the store reads and writes a file (false after an unreadable one).
bool settingsUsable();
// The file the store uses.
QString settingsFileName();

// Typed reads: a missing value, one of another type or out of range gives the default.
int settingsInt(const char* key, int fallback, int min, int max);
bool settingsBool(const char* key, bool fallback);
QString settingsString(const char* key);
QByteArray settingsBytes(const char* key);
void settingsSet(const char* key, const QVariant& value);

// File > Recent ROMs: newest first, at most SETTINGS_RECENT_MAX, each path once.
constexpr int SETTINGS_RECENT_MAX = 10;
QStringList settingsRecentRoms();
void settingsAddRecentRom(const QString& path);
void settingsClearRecentRoms();

// The shell's choices: key bindings, scale, back-end, Limit Frame Rate, Enable Video,
// Integer scaling, Status Bar and the main window's place and size. Applied at start before
// the command line, saved at exit.
void settingsApplyToShell();
void settingsSaveFromShell();
// A viewer window's place and size under `name`: restored now, saved when it closes.
void settingsTrackWindow(QWidget* window, const char* name);
void settingsSaveWindow(QWidget* window, const char* name);
