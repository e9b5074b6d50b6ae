#include "app/desktop/settings.h"
#include "app/desktop/display.h"
#include "app/desktop/padmap.h"
#include "app/desktop/shell.h"
#include "core/keypad.h"
#include "core/log.h"
#include "core/sched.h"
#include "video/framebuffer.h"

#include <memory>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QWidget>

namespace {
std::unique_ptr<QSettings> g_settings;
bool g_settingsUsable = false;

constexpr const char* keyNamesForSettings[KEYPAD_BUTTONS] = {"A",    "B",  "Select", "Start", "Right",
                                                             "Left", "Up", "Down",   "R",     "L"};

// Saves a window's geometry when it closes (its close box included).
class GeometryKeeper : public QObject {
public:
  GeometryKeeper(QWidget* window, const char* name) : QObject(window), name_(name) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) settingsSaveWindow(static_cast<QWidget*>(watched), name_);
    return false;
  }

private:
  const char* name_;
};

QString windowKey(const char* name) {
  return QStringLiteral("windows/%1").arg(QLatin1String(name));
}
} // namespace

void settingsOpen() {
  g_settings = std::make_unique<QSettings>("Varnel", "Varnel");
  g_settingsUsable = true;
  const QSettings::Status status = g_settings->status();
  if (status == QSettings::NoError) return;
  const QString file = g_settings->fileName();
  const QByteArray name = file.toLocal8Bit();
  if (status == QSettings::FormatError) {
    // Keep the damaged file for the user and start a new one.
    const QString aside = file + ".bad";
    QFile::remove(aside);
    const bool moved = QFile::rename(file, aside);
    logMessage("Settings file '%s' is damaged: the default settings apply%s", name.constData(),
               moved ? (", the file is kept as '" + aside.toLocal8Bit() + "'").constData() : "");
    g_settings = std::make_unique<QSettings>("Varnel", "Varnel");
    g_settings->clear();
    g_settingsUsable = moved && g_settings->status() == QSettings::NoError;
  } else {
    logMessage("Settings file '%s' cannot be read: the default settings apply and nothing is saved",
               name.constData());
    g_settingsUsable = false;
  }
  if (!g_settingsUsable) g_settings->clear();
}

void settingsClose() {
  if (g_settings && g_settingsUsable) g_settings->sync();
  g_settings.reset();
  g_settingsUsable = false;
}

bool settingsUsable() {
  return g_settings && g_settingsUsable;
}

QString settingsFileName() {
  return g_settings ? g_settings->fileName() : QString();
}

int settingsInt(const char* key, int fallback, int min, int max) {
  if (!settingsUsable()) return fallback;
  bool ok = false;
  const int v = g_settings->value(key).toInt(&ok);
  return ok && v >= min && v <= max ? v : fallback;
}

bool settingsBool(const char* key, bool fallback) {
  if (!settingsUsable()) return fallback;
  const QString v = g_settings->value(key).toString();
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  return fallback;
}

QString settingsString(const char* key) {
  return settingsUsable() ? g_settings->value(key).toString() : QString();
}

QByteArray settingsBytes(const char* key) {
  return settingsUsable() ? g_settings->value(key).toByteArray() : QByteArray();
}

void settingsSet(const char* key, const QVariant& value) {
  if (settingsUsable()) g_settings->setValue(key, value);
}

QStringList settingsRecentRoms() {
  if (!settingsUsable()) return {};
  QStringList list = g_settings->value("files/recent").toStringList();
  list.removeAll(QString());
  list.removeDuplicates();
  while (list.size() > SETTINGS_RECENT_MAX)
    list.removeLast();
  return list;
}

void settingsAddRecentRom(const QString& path) {
  if (!settingsUsable() || path.isEmpty()) return;
  const QString full = QFileInfo(path).absoluteFilePath();
  QStringList list = settingsRecentRoms();
  list.removeAll(full);
  list.prepend(full);
  while (list.size() > SETTINGS_RECENT_MAX)
    list.removeLast();
  g_settings->setValue("files/recent", list);
  g_settings->sync();
}

void settingsClearRecentRoms() {
  if (!settingsUsable()) return;
  g_settings->remove("files/recent");
  g_settings->sync();
}

void settingsApplyToShell() {
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    const QString key = QStringLiteral("keys/%1").arg(QLatin1String(keyNamesForSettings[i]));
    g_keyMap[i] = static_cast<uint32_t>(settingsInt(key.toLatin1().constData(), static_cast<int>(g_keyMap[i]), 1, 0xFF));
    // A gamepad binding in its text form; "" is a button left without one.
    const QString pad = QStringLiteral("pad/%1").arg(QLatin1String(keyNamesForSettings[i]));
    if (settingsUsable() && g_settings->contains(pad))
      padBindingParse(g_settings->value(pad).toString().toStdString(), &g_padMap[i]);
  }
  g_padDeadZone = settingsInt("pad/deadZone", g_padDeadZone, PAD_DEAD_ZONE_MIN, PAD_DEAD_ZONE_MAX);
  // The OpenGL back-end only where OpenGL works, without a box at every start.
  const int backend = settingsInt("video/backend", 1, 0, 1);
  if (backend != displayBackendKind() && (backend == 1 || displayOpenGlAvailable())) selectBackend(backend);
  if (settingsBool("video/limitFrameRate", true) != (g_limitFrameRate != 0)) shellCommand(CMD_LIMIT_FRAME_RATE);
  if (settingsBool("video/enableVideo", true) != (g_videoEnabled != 0)) shellCommand(CMD_ENABLE_VIDEO);
  if (settingsBool("video/integerScaling", false) != g_displayIntegerScaling) shellCommand(CMD_INTEGER_SCALING);
  if (!settingsBool("video/statusBar", true) && shellAction(CMD_STATUS_BAR) &&
      shellAction(CMD_STATUS_BAR)->isChecked())
    shellCommand(CMD_STATUS_BAR);
  if (g_hWnd) {
    const QByteArray geometry = settingsBytes("windows/main");
    if (!geometry.isEmpty()) g_hWnd->restoreGeometry(geometry);
    // A scale item chosen last gives the exact picture size again.
    if (const int scale = settingsInt("video/scale", 0, 0, 4)) shellCommand(CMD_SCALE_1X + scale - 1);
  }
}

void settingsSaveFromShell() {
  if (!settingsUsable()) return;
  for (int i = 0; i < KEYPAD_BUTTONS; ++i) {
    g_settings->setValue(QStringLiteral("keys/%1").arg(QLatin1String(keyNamesForSettings[i])),
                         static_cast<int>(g_keyMap[i]));
    g_settings->setValue(QStringLiteral("pad/%1").arg(QLatin1String(keyNamesForSettings[i])),
                         QString::fromStdString(padBindingText(g_padMap[i])));
  }
  g_settings->setValue("pad/deadZone", g_padDeadZone);
  g_settings->setValue("video/backend", displayBackendKind() < 0 ? 1 : displayBackendKind());
  g_settings->setValue("video/limitFrameRate", g_limitFrameRate != 0);
  g_settings->setValue("video/enableVideo", g_videoEnabled != 0);
  g_settings->setValue("video/integerScaling", g_displayIntegerScaling);
  if (QAction* a = shellAction(CMD_STATUS_BAR)) g_settings->setValue("video/statusBar", a->isChecked());
  int scale = 0;
  for (int n = 1; n <= 4; ++n)
    if (QAction* a = shellAction(CMD_SCALE_1X + n - 1); a && a->isChecked()) scale = n;
  g_settings->setValue("video/scale", scale);
  if (g_hWnd) g_settings->setValue("windows/main", g_hWnd->saveGeometry());
  g_settings->sync();
}

void settingsTrackWindow(QWidget* window, const char* name) {
  if (!window) return;
  const QByteArray geometry = settingsBytes(windowKey(name).toLatin1().constData());
  if (!geometry.isEmpty()) window->restoreGeometry(geometry);
  window->installEventFilter(new GeometryKeeper(window, name));
}

void settingsSaveWindow(QWidget* window, const char* name) {
  if (!window || !settingsUsable()) return;
  g_settings->setValue(windowKey(name), window->saveGeometry());
}
