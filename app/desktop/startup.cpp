#include "app/desktop/startup.h"
#include "app/desktop/display.h"
#include "app/desktop/emuoptions.h"
#include "app/desktop/gamepad.h"
#include "app/desktop/keys.h"
#include "app/desktop/savesettings.h"
#include "app/desktop/quitsignal.h"
#include "app/desktop/settings.h"
#include "app/desktop/shell.h"
#include "core/cartridge.h"
#include "core/emu.h"
#include "core/log.h"
#include "debugger/gdb_server.h"
#include "video/framebuffer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QSurfaceFormat>

namespace {
// The cartridge the program starts with: the one named on the command line, or the
// built-in demo, which then starts running at once. Without either the machine waits,
// idle, for Open Rom Image.
bool loadStartupCartridge(const DesktopOptions& options) {
  if (options.rom.empty()) {
    if (!options.demo) return true;
    shellLoadDemo();
    emuStart();
    return true;
  }
  g_romFileName = options.rom;
  std::string error;
  if (!shellLoadRom(QString::fromLocal8Bit(options.rom.c_str()), &error)) {
    // A terminal or a script sees the failure too, not only the box.
    std::fprintf(stderr, "varnel: %s\n", error.c_str());
    return false;
  }
  // With a debugger to wait for, the program stays at its first instruction.
  if (options.gdbPort < 0) emuStart();
  return true;
}
// With VARNEL_PACER_STATS set in the environment, the pacer's figures on standard error
// at exit: for measuring how evenly frames are paced.
void printPacerStats() {
  if (!std::getenv("VARNEL_PACER_STATS")) return;
  const PacerStats& s = shellPacer().stats;
  if (s.intervals == 0) {
    std::fprintf(stderr, "varnel: no paced frames\n");
    return;
  }
  const double n = static_cast<double>(s.intervals);
  const double mean = s.intervalSum / n;
  const double variance = s.intervalSquares / n - mean * mean;
  std::fprintf(stderr,
               "varnel: %llu paced frames, mean frame time %.3f ms (%.2f fps), jitter (standard "
               "deviation) %.3f ms, latest wake-up %.3f ms after its time\n",
               static_cast<unsigned long long>(s.frames), mean / 1000.0, 1e6 / mean,
               std::sqrt(variance > 0 ? variance : 0) / 1000.0, static_cast<double>(s.maxLateUs) / 1000.0);
}
} // namespace

bool shellStartup(const DesktopOptions& options) {
  g_disasmOpen = 0;
  g_biosFileName = options.bios;
  keysInstallWatcher();
  QMainWindow* window = shellCreateMainWindow();
  // The settings file is checked (and a damaged one put aside) before anything reads it.
  settingsOpen();
  saveSettingsApply();
  saveMenuInstall(window->menuBar());
  scrnwid = SCREEN_WIDTH;
  scrnhei = SCREEN_HEIGHT;
  selectBackend(1);
  // The profile named on the command line is for this run; otherwise the stored choice.
  MachineProfile profile = emuOptionsStoredMachine();
  if (!options.machine.empty()) machineProfileParse(options.machine.c_str(), &profile);
  machineSetProfile(profile);
  emuPowerOn();
  if (!g_biosFileName.empty()) {
    std::string error;
    if (!cartLoadBios(g_biosFileName.c_str(), &error)) {
      std::fprintf(stderr, "varnel: %s\n", error.c_str());
      g_shellMessageBox(window, QMessageBox::Warning, "Load Error", "Error Reading File.",
                        QString::fromStdString(error));
    }
  }
  std::memset(frameBuffer, 0, SCREEN_WIDTH * SCREEN_HEIGHT * sizeof(uint16_t));
  window->showNormal();
  // The last run's settings, then the command line over them.
  settingsApplyToShell();
  shellRefreshRecentRoms();
  if (options.scale > 1 || options.scaleGiven) shellCommand(CMD_SCALE_1X + options.scale - 1);
  if (options.unthrottled && g_limitFrameRate) shellCommand(CMD_LIMIT_FRAME_RATE);
  if (options.gdbPort >= 0) {
    std::string error;
    if (gdbServerOpen(options.gdbHost.c_str(), static_cast<uint16_t>(options.gdbPort), &error)) {
      std::fprintf(stderr, "varnel: GDB server listening on %s:%u\n", options.gdbHost.c_str(),
                   unsigned(gdbServerPort()));
      if (!gdbServerLoopbackOnly()) std::fprintf(stderr, "varnel: %s\n", GDB_EXPOSED_WARNING);
    } else {
      std::fprintf(stderr, "varnel: %s\n", error.c_str());
      g_shellMessageBox(window, QMessageBox::Warning, "GDB Server", "The GDB server cannot start.",
                        QString::fromStdString(error));
    }
  }
  return loadStartupCartridge(options);
}

void shellShutdown() {
  settingsSaveFromShell();
  gdbServerClose();
  shellWatchGdbSockets();
  shellDestroyMainWindow(); // saves the open viewers' places
  settingsClose();
  keysRemoveWatcher();
}

int desktopMain(int argc, char** argv) {
  DesktopOptions options;
  std::string error;
  if (!desktopParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "varnel: %s\n", error.c_str());
    desktopPrintUsage(stderr);
    return 2;
  }
  if (options.help) {
    desktopPrintUsage(stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", DESKTOP_VERSION_TEXT);
    return 0;
  }
  // Without a ROM the program shows what it does with the demo cartridge.
  options.demo = options.rom.empty();

  logStartup();
  if (!g_logFile)
    std::fprintf(stderr, "varnel: warning: cannot open the program log '%s': %s; nothing is logged\n",
                 LOG_FILE_NAME, logOpenError().c_str());
  // Presentation is paced by the program itself; waiting for the screen's refresh in
  // every buffer swap would beat against that.
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setSwapInterval(0);
  QSurfaceFormat::setDefaultFormat(format);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  app.setQuitOnLastWindowClosed(false);
  app.setApplicationName("Varnel");
  // Ctrl+C in the terminal or a polite kill ends the program the ordinary way, with the
  // log's shutdown banner, also while a message box or a dialog is open.
  quitSignalsInstall();
  shellStartup(options);
  gamepadOpen();
  shellRunLoop();
  // Save memory the program changed goes to its file before the window closes.
  saveFlush();
  gamepadClose();
  shellShutdown();
  quitSignalsRemove();
  logShutdown();
  printPacerStats();
  return 0;
}
