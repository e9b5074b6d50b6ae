#include "app/desktop/savesettings.h"
#include "app/desktop/shell.h"

#include <cstdio>

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {
constexpr const char* SETTINGS_SAVE_TYPE_KEY = "emulation/saveType";

QSettings settingsStore() {
  return QSettings("Varnel", "Varnel");
}

struct SaveTypeItem {
  SaveType type;
  const char* text;
};
constexpr SaveTypeItem saveTypeItems[] = {
    {SAVE_AUTO, "&Automatic (from the ROM)"}, {SAVE_SRAM, "&SRAM 32 KB"},
    {SAVE_FLASH64, "&Flash 64 KB"},           {SAVE_FLASH128, "Flash &128 KB"},
    {SAVE_EEPROM512, "&EEPROM 512 B"},        {SAVE_EEPROM8K, "EEPROM &8 KB"},
    {SAVE_NONE, "&None"},
};

void showBox(SaveReportKind kind, const QString& details) {
  const bool error = kind == SAVE_REPORT_ERROR;
  g_shellMessageBox(g_hWnd, error ? QMessageBox::Critical : QMessageBox::Warning, "Save File",
                    error ? "The game cannot be saved in this run." : "The save file is kept untouched.",
                    details);
}
} // namespace

void saveDesktopReport(SaveReportKind kind, const std::string& message) {
  std::fprintf(stderr, "varnel: %s: %s\n", kind == SAVE_REPORT_ERROR ? "error" : "warning", message.c_str());
  const QString details = QString::fromStdString(message);
  // Reports come from inside emulation and loading: the box waits until that has finished.
  if (shellQuitRequested() || !g_hWnd)
    showBox(kind, details);
  else
    QTimer::singleShot(0, g_hWnd, [kind, details] { showBox(kind, details); });
}

void saveSettingsApply() {
  SaveType type = SAVE_AUTO;
  const QByteArray text = settingsStore().value(SETTINGS_SAVE_TYPE_KEY).toString().toLatin1();
  if (!saveTypeParse(text.constData(), &type) || type == SAVE_EEPROM) type = SAVE_AUTO;
  g_saveForcedType = type;
  g_saveReport = saveDesktopReport;
}

void saveSettingsStore(SaveType type) {
  g_saveForcedType = type;
  settingsStore().setValue(SETTINGS_SAVE_TYPE_KEY, saveTypeName(type));
}

void saveMenuInstall(QMenuBar* bar) {
  QMenu* options = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "O&ptions") options = a->menu();
  if (!options) return;
  QMenu* menu = options->addMenu("Save &Type");
  menu->setObjectName("saveTypeMenu");
  auto* group = new QActionGroup(menu);
  for (const SaveTypeItem& item : saveTypeItems) {
    QAction* a = menu->addAction(item.text);
    a->setCheckable(true);
    a->setChecked(item.type == g_saveForcedType);
    a->setData(static_cast<int>(item.type));
    a->setStatusTip("Takes effect at the next load or reset");
    group->addAction(a);
    const SaveType type = item.type;
    QObject::connect(a, &QAction::triggered, a, [type] { saveSettingsStore(type); });
  }
}
