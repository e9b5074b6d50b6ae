// The host services the emulator asks for, served by Qt for the desktop program.
#include "app/desktop/keys.h"
#include "app/desktop/shell.h"
#include "app/desktop/viewers_gfx.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWidget>

uint32_t platTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void platSleep1ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void platSetTitle(const char* title) {
  if (g_hWnd) g_hWnd->setWindowTitle(QString::fromUtf8(title ? title : ""));
}

void platMessageBox(const char* caption, const char* text) {
  if (!qApp) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return;
  }
  // No owner, as the fatal assertions need: the main window may be what failed.
  g_shellMessageBox(nullptr, QMessageBox::Information, QString::fromUtf8(caption ? caption : ""),
                    QString::fromUtf8(text ? text : ""), QString());
}

bool platKeyDown(uint32_t virtualKey) {
  return virtualKey < g_keysDown.size() && g_keysDown[virtualKey];
}

void platRequestRepaint(PlatWindow window) {
  QWidget* w = nullptr;
  switch (window) {
  case PLAT_WINDOW_DISASM: w = g_disasmOpen ? g_hDisasmDlg : nullptr; break;
  case PLAT_WINDOW_MEMORY: w = g_memViewerOpen ? g_hMemoryDlg : nullptr; break;
  case PLAT_WINDOW_PALETTE: w = g_paletteOpen ? g_hPaletteDlg : nullptr; break;
  case PLAT_WINDOW_GRAPHICS:
    for (QWidget* g : {g_hTileDlg, g_hMapDlg, g_hOamDlg, g_hIoDlg}) viewerRefresh(g);
    return;
  }
  if (w) w->update();
}
