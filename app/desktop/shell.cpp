#include "app/desktop/shell.h"
#include "app/desktop/audio.h"
#include "app/desktop/display.h"
#include "app/desktop/emuoptions.h"
#include "app/desktop/gamepad.h"
#include "app/desktop/icon.h"
#include "app/desktop/keydialog.h"
#include "app/desktop/keys.h"
#include "app/desktop/pacer.h"
#include "app/desktop/screenshot.h"
#include "app/desktop/settings.h"
#include "app/desktop/statusbar.h"
#include "app/desktop/viewers.h"
#include "app/desktop/viewers_gfx.h"
#include "core/cartridge.h"
#include "core/debugport.h"
#include "core/emu.h"
#include "core/profile.h"
#include "core/sched.h"
#include "core/version.h"
#include "debugger/gdb_server.h"
#include "platform/platform.h"
#include "video/framebuffer.h"
#include "video/hw_render.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

QMainWindow* g_hWnd = nullptr;
int32_t scrnwid = SCREEN_WIDTH;
int32_t scrnhei = SCREEN_HEIGHT;
int32_t g_disasmOpen = 0, g_memViewerOpen = 0, g_paletteOpen = 0, g_bpListOpen = 0;
QWidget* g_hBpListDlg = nullptr;
QWidget* g_hDisasmDlg = nullptr;
QWidget* g_hMemoryDlg = nullptr;
QWidget* g_hPaletteDlg = nullptr;
int32_t g_debugOutputOpen = 0;
QWidget* g_hDebugOutputDlg = nullptr;
int32_t g_mapViewerOpen = 0, g_oamViewerOpen = 0, g_tileViewerOpen = 0, g_ioViewerOpen = 0;
QWidget* g_hMapDlg = nullptr;
QWidget* g_hOamDlg = nullptr;
QWidget* g_hTileDlg = nullptr;
QWidget* g_hIoDlg = nullptr;
std::string g_romFileName;
int32_t g_limitFrameRate = 1;
std::string g_biosFileName;

const char* const SHELL_ROM_FILTERS =
    "Gameboy Advance Rom (*.gba *.agb *.bin);;Gameboy Advance ELF File (*.elf);;All Files (*.*)";

namespace {
// Neither opens once the program is quitting (a signal came while another was open).
QString systemOpenFileDialog(QWidget* owner, const QString& startPath, const QString& filters) {
  if (shellQuitRequested()) return QString();
  // No title of its own; the chosen file must exist.
  return QFileDialog::getOpenFileName(owner, QString(), startPath, filters);
}

QString systemSaveFileDialog(QWidget* owner, const QString& startPath, const QString& filters) {
  return QFileDialog::getSaveFileName(owner, "Save Screenshot", startPath, filters);
}

void systemMessageBox(QWidget* owner, int icon, const QString& caption, const QString& text,
                      const QString& details) {
  if (shellQuitRequested()) return;
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, text, QMessageBox::Ok, owner);
  if (!details.isEmpty()) box.setInformativeText(details);
  box.exec();
}
} // namespace

QString (*g_shellOpenFileDialog)(QWidget*, const QString&, const QString&) = systemOpenFileDialog;
void (*g_shellMessageBox)(QWidget*, int, const QString&, const QString&, const QString&) = systemMessageBox;
QString (*g_shellSaveFileDialog)(QWidget*, const QString&, const QString&) = systemSaveFileDialog;

namespace {
// The menu bar as a table: a popup opens with MENU_POPUP and closes with MENU_END.
enum MenuKind : uint8_t { MENU_POPUP, MENU_ITEM, MENU_SEPARATOR, MENU_END };
enum : uint8_t {
  MENU_GRAYED = 1,  // disabled for good
  MENU_CHECKED = 2, // carries a check mark from the start
  MENU_CHECK = 4,   // can carry a check mark
};

struct MenuEntry {
  MenuKind kind;
  int command;
  const char* text;
  uint8_t flags;
};

constexpr uint8_t MENU_ON = MENU_CHECK | MENU_CHECKED;

constexpr MenuEntry mainMenu[] = {
    {MENU_POPUP, 0, "&File", 0},
    {MENU_ITEM, CMD_OPEN_ROM, "&Open Rom Image...", 0},
    {MENU_POPUP, 0, "Recent ROMs", 0},
    {MENU_ITEM, CMD_RECENT_CLEAR, "Clear", 0},
    {MENU_END, 0, nullptr, 0},
    {MENU_ITEM, CMD_SAVE_SCREENSHOT, "Save Screenshot...", 0},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_OUTPUT_VIDEO, "Output to &Video...", MENU_GRAYED},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_EXIT, "E&xit", 0},
    {MENU_END, 0, nullptr, 0},

    {MENU_POPUP, 0, "&Emulation", 0},
    {MENU_ITEM, CMD_START, "&Start\tF9", 0},
    {MENU_ITEM, CMD_STEP_INTO, "Step Into\tF7", 0},
    {MENU_ITEM, CMD_STOP, "S&top\tESC", 0},
    {MENU_ITEM, CMD_RESET, "&Reset", 0},
    {MENU_ITEM, CMD_TRACE, "Trace", 0},
    {MENU_ITEM, CMD_LOG_TRACE, "Log Trace...", MENU_GRAYED},
    {MENU_ITEM, CMD_REGCMP_TRACE, "Register Compare Trace", MENU_GRAYED},
    {MENU_ITEM, CMD_CONTINUE_REGCMP, "Continue RegCmpTrace", MENU_GRAYED},
    {MENU_ITEM, CMD_LIMIT_FRAME_RATE, "Limit Frame Rate", MENU_ON},
    {MENU_END, 0, nullptr, 0},

    {MENU_POPUP, 0, "&Debugging", 0},
    {MENU_ITEM, CMD_DISASSEMBLER, "&Disassembler...", MENU_CHECK},
    {MENU_ITEM, CMD_MAP_VIEWER, "M&ap Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_MEMORY_VIEWER, "&Memory Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_OAM_VIEWER, "&OAM Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_PALETTE_VIEWER, "&Palette Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_TILE_VIEWER, "&Tile Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_IO_VIEWER, "I/&O Viewer...", MENU_CHECK},
    {MENU_ITEM, CMD_BREAKPOINT_LIST, "&Breakpoints and Watchpoints...", MENU_CHECK},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_DEBUG_OUTPUT, "Debug O&utput...", MENU_CHECK},
    {MENU_END, 0, nullptr, 0},

    {MENU_POPUP, 0, "O&ptions", 0},
    {MENU_ITEM, CMD_GENERAL_OPTIONS, "&General Options...", MENU_GRAYED},
    {MENU_ITEM, CMD_EMULATION_OPTIONS, "E&mulation Options...", 0},
    {MENU_POPUP, 0, "&Video Options", 0},
    {MENU_ITEM, CMD_SCALE_1X, "1x", MENU_ON},
    {MENU_ITEM, CMD_SCALE_2X, "2x", MENU_CHECK},
    {MENU_ITEM, CMD_SCALE_3X, "3x", MENU_CHECK},
    {MENU_ITEM, CMD_SCALE_4X, "4x", MENU_CHECK},
    {MENU_ITEM, CMD_INTEGER_SCALING, "Integer scaling", MENU_CHECK},
    {MENU_ITEM, CMD_FULLSCREEN, "Fullscreen\tF11", MENU_CHECK},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_GDI, "GDI", MENU_ON},
    {MENU_ITEM, CMD_GDIW, "GDI w/ software colorswap", MENU_CHECK},
    {MENU_ITEM, CMD_DIRECTDRAW, "DirectDraw", MENU_CHECK | MENU_GRAYED},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_ENABLE_VIDEO, "Enable Video", MENU_ON},
    {MENU_POPUP, 0, "Visible Layers", MENU_GRAYED},
    {MENU_ITEM, 130, "BG0", MENU_ON},
    {MENU_ITEM, 131, "BG1", MENU_ON},
    {MENU_ITEM, 132, "BG2", MENU_ON},
    {MENU_ITEM, 133, "BG3", MENU_ON},
    {MENU_ITEM, 134, "OAM", MENU_ON},
    {MENU_ITEM, 135, "Window 0", MENU_ON},
    {MENU_ITEM, 136, "Window 1", MENU_ON},
    {MENU_ITEM, 137, "OBJ Window", MENU_ON},
    {MENU_ITEM, 138, "Color Special Effects", MENU_ON},
    {MENU_END, 0, nullptr, 0},
    {MENU_END, 0, nullptr, 0},
    {MENU_POPUP, 0, "&Audio Options", MENU_GRAYED},
    {MENU_ITEM, 139, "11kHz", MENU_CHECK},
    {MENU_ITEM, 140, "22kHz", MENU_CHECK},
    {MENU_ITEM, 141, "44kHz", MENU_CHECK},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_AUDIO_MUTE, "Mute", MENU_CHECK},
    {MENU_POPUP, 0, "Active Channels", 0},
    {MENU_ITEM, 143, "DSound A", MENU_ON},
    {MENU_ITEM, 144, "DSound B", MENU_ON},
    {MENU_ITEM, 145, "GBC 1", MENU_ON},
    {MENU_ITEM, 146, "GBC 2", MENU_ON},
    {MENU_ITEM, 147, "GBC 3", MENU_ON},
    {MENU_ITEM, 148, "GBC 4", MENU_ON},
    {MENU_END, 0, nullptr, 0},
    {MENU_END, 0, nullptr, 0},
    {MENU_ITEM, CMD_CONTROLLER_OPTIONS, "&Controller Options...", 0},
    {MENU_ITEM, CMD_STATUS_BAR, "Status Bar", MENU_ON},
    {MENU_END, 0, nullptr, 0},

    {MENU_POPUP, 0, "&Help", 0},
    {MENU_ITEM, CMD_CONTENTS, "&Contents", MENU_GRAYED},
    {MENU_SEPARATOR, 0, nullptr, 0},
    {MENU_ITEM, CMD_ABOUT, "&About", 0},
    {MENU_END, 0, nullptr, 0},
};

// The run keys, active in every window of the program but not under a modal dialog.
struct Accelerator {
  Qt::Key key;
  int command;
};
constexpr Accelerator accelerators[] = {
    {Qt::Key_F9, CMD_START}, {Qt::Key_F7, CMD_STEP_INTO}, {Qt::Key_Escape, CMD_STOP}, {Qt::Key_F11, CMD_FULLSCREEN}};

QPointer<QAction> g_actions[CMD_COUNT];
// Bounds the loop's waits for events, so that a quit signal is seen soon.
QPointer<QTimer> g_wakeTimer;
constexpr int SHELL_WAIT_MS = 50;
// Set by Exit, the close box, or SIGINT/SIGTERM (hence a signal-safe type).
volatile std::sig_atomic_t g_quit = 0;
Pacer g_pacer;
PacerClock g_pacerClock = pacerSystemClock();

// The "Visible Layers" popup: the menu its items were added to.
QMenu* layerMenu() {
  QAction* bg0 = g_actions[CMD_LAYER_BG0];
  return bg0 ? qobject_cast<QMenu*>(bg0->parent()) : nullptr;
}

void buildMenu(QMenuBar* bar) {
  std::vector<QMenu*> stack;
  for (const MenuEntry& e : mainMenu) {
    switch (e.kind) {
    case MENU_POPUP: {
      QMenu* menu = stack.empty() ? bar->addMenu(e.text) : stack.back()->addMenu(e.text);
      if (e.flags & MENU_GRAYED) menu->menuAction()->setEnabled(false);
      stack.push_back(menu);
      break;
    }
    case MENU_ITEM: {
      QAction* a = stack.back()->addAction(e.text);
      a->setData(e.command);
      a->setEnabled(!(e.flags & MENU_GRAYED));
      a->setCheckable(e.flags & MENU_CHECK);
      a->setChecked(e.flags & MENU_CHECKED);
      const int command = e.command;
      QObject::connect(a, &QAction::triggered, a, [command] { shellCommand(command); });
      g_actions[command] = a;
      break;
    }
    case MENU_SEPARATOR: stack.back()->addSeparator(); break;
    case MENU_END: stack.pop_back(); break;
    }
  }
  for (const Accelerator& acc : accelerators) {
    QAction* a = g_actions[acc.command];
    a->setShortcut(QKeySequence(acc.key));
    a->setShortcutContext(Qt::ApplicationShortcut);
  }
  // Video Options follows the machine profile each time it opens: the profile can change
  // while the window lives.
  if (QMenu* videoOptions = layerMenu() ? qobject_cast<QMenu*>(layerMenu()->parent()) : nullptr)
    QObject::connect(videoOptions, &QMenu::aboutToShow, videoOptions, [] { shellUpdateLayerMenu(); });
  shellUpdateLayerMenu();
}

// The main window: its client area is the display back-end's view.
class MainWindow : public QMainWindow {
public:
  MainWindow() {
    setWindowTitle("Varnel");
    setObjectName("Varnel_cls");
    setAcceptDrops(true);
  }

protected:
  void closeEvent(QCloseEvent* e) override {
    shellQuit();
    e->accept();
  }

  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
      shellClientResized(0, 0);
    } else if (QWidget* view = centralWidget()) {
      shellClientResized(view->width(), view->height());
    }
  }

  void dragEnterEvent(QDragEnterEvent* e) override {
    if (!droppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
  }

  void dropEvent(QDropEvent* e) override {
    const QString path = droppedFile(e->mimeData());
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    // Load after the drop has ended, so that the source is not kept waiting by an error box.
    QTimer::singleShot(0, this, [path] {
      g_romFileName = path.toStdString();
      shellLoadRom(path);
    });
  }

private:
  static QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return QString();
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) return url.toLocalFile();
    return QString();
  }
};

int menuBarHeight(QMainWindow* window, int width) {
  QMenuBar* bar = window->menuBar();
  int h = bar->heightForWidth(width);
  if (h < 0) h = bar->sizeHint().height();
  return h;
}

// The window's height around a picture area of the given size: menu bar and status bar.
int frameHeightFor(QMainWindow* window, int width) {
  return menuBarHeight(window, width) + statusBarHeight();
}

// The debugger windows: menu command, open flag, window handle, constructor.
struct ViewerSlot {
  int command;
  int32_t* flag;
  QWidget** handle;
  QWidget* (*create)(QWidget* owner);
  const char* name; // its place and size in the settings
};

ViewerSlot viewerSlots[] = {
    {CMD_DISASSEMBLER, &g_disasmOpen, &g_hDisasmDlg, disasmWindowCreate, "disassembler"},
    {CMD_MEMORY_VIEWER, &g_memViewerOpen, &g_hMemoryDlg, memViewWindowCreate, "memory"},
    {CMD_PALETTE_VIEWER, &g_paletteOpen, &g_hPaletteDlg, paletteWindowCreate, "palette"},
    {CMD_TILE_VIEWER, &g_tileViewerOpen, &g_hTileDlg, tileWindowCreate, "tiles"},
    {CMD_MAP_VIEWER, &g_mapViewerOpen, &g_hMapDlg, mapWindowCreate, "map"},
    {CMD_OAM_VIEWER, &g_oamViewerOpen, &g_hOamDlg, oamWindowCreate, "oam"},
    {CMD_IO_VIEWER, &g_ioViewerOpen, &g_hIoDlg, ioWindowCreate, "io"},
    {CMD_BREAKPOINT_LIST, &g_bpListOpen, &g_hBpListDlg, bpListWindowCreate, "breakpoints"},
    {CMD_DEBUG_OUTPUT, &g_debugOutputOpen, &g_hDebugOutputDlg, debugOutputWindowCreate, "debugoutput"},
};

void closeViewer(ViewerSlot& v) {
  QWidget* w = *v.handle;
  settingsSaveWindow(w, v.name);
  *v.flag = 0;
  *v.handle = nullptr;
  delete w;
}

void toggleViewer(ViewerSlot& v) {
  if (*v.flag) {
    closeViewer(v);
  } else if (QWidget* w = v.create(g_hWnd)) {
    // The window deletes itself when its close box closes it; whichever way it goes, its
    // end clears the flag and the check mark.
    w->setAttribute(Qt::WA_DeleteOnClose);
    ViewerSlot* slot = &v;
    QObject::connect(w, &QObject::destroyed, [slot, w] {
      if (*slot->handle != w) return;
      *slot->flag = 0;
      *slot->handle = nullptr;
      updateViewerChecks();
    });
    *v.handle = w;
    *v.flag = 1;
    settingsTrackWindow(w, v.name);
    w->show();
  }
  updateViewerChecks();
}

// Read notifiers on the GDB server's sockets: data from a client (or a new client) is an
// event that ends the wait of an idle loop. Made anew whenever a socket changes.
struct GdbSocketWatch {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  void follow(int newFd) {
    if (newFd == fd) return;
    notifier.reset();
    fd = newFd;
    if (fd >= 0) notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  }
};
GdbSocketWatch g_gdbListenWatch;
GdbSocketWatch g_gdbClientWatch;

void waitForEvents() {
  if (g_wakeTimer) g_wakeTimer->start(SHELL_WAIT_MS);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (g_wakeTimer) g_wakeTimer->stop();
}

// The cartridge last loaded, for loading it again after a change of machine profile:
// a file's path, or the demo.
QString g_loadedRom;
bool g_demoLoaded = false;
QPointer<QMenu> g_recentMenu;

// File > Recent ROMs from the settings: "&1 path" ... then Clear.
void rebuildRecentMenu() {
  if (!g_recentMenu) return;
  for (int i = 0; i < SETTINGS_RECENT_MAX; ++i)
    if (QAction* a = g_actions[CMD_RECENT_FIRST + i]) {
      delete a;
      g_actions[CMD_RECENT_FIRST + i] = nullptr;
    }
  QAction* clear = g_actions[CMD_RECENT_CLEAR];
  for (QAction* a : g_recentMenu->actions())
    if (a->isSeparator()) delete a;
  const QStringList recent = settingsRecentRoms();
  for (int i = 0; i < recent.size(); ++i) {
    QString path = recent[i];
    auto* a = new QAction(QStringLiteral("&%1 ").arg((i + 1) % 10) + path.replace("&", "&&"), g_recentMenu);
    a->setData(CMD_RECENT_FIRST + i);
    const int command = CMD_RECENT_FIRST + i;
    QObject::connect(a, &QAction::triggered, a, [command] { shellCommand(command); });
    g_recentMenu->insertAction(clear, a);
    g_actions[command] = a;
  }
  if (!recent.isEmpty()) g_recentMenu->insertSeparator(clear);
  if (clear) clear->setEnabled(!recent.isEmpty());
}

// File > Save Screenshot...: the picture as PNG, offered as ROMNAME-N.png beside the ROM.
void saveScreenshot() {
  const QString offered = QString::fromStdString(screenshotDefaultPath(g_romFileName));
  QString path = g_shellSaveFileDialog(g_hWnd, offered, "PNG Image (*.png)");
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  std::string error;
  if (!screenshotSave(path.toStdString(), &error))
    g_shellMessageBox(g_hWnd, QMessageBox::Warning, "Save Screenshot", "The screenshot could not be saved.",
                      QString::fromStdString(error));
}

// A BIOS named on the command line replaces the one the reset has just read.
void reapplyBios() {
  if (g_biosFileName.empty()) return;
  std::string error;
  if (!cartLoadBios(g_biosFileName.c_str(), &error))
    g_shellMessageBox(g_hWnd, QMessageBox::Warning, "Load Error", "Error Reading File.",
                      QString::fromStdString(error));
}
} // namespace

QMainWindow* shellCreateMainWindow() {
  g_quit = 0;
  g_loadedRom.clear();
  g_demoLoaded = false;
  auto* window = new MainWindow;
  g_hWnd = window;
  window->setWindowIcon(shellIcon());
  buildMenu(window->menuBar());
  // The cartridge's debug messages go to the program log and the Debug Output window.
  g_debugPrintSink = debugOutputMessage;
  // The keys keep working while fullscreen hides the menu bar.
  for (const Accelerator& acc : accelerators)
    window->addAction(g_actions[acc.command]);
  statusBarCreate(window);
  shellSetChecked(CMD_STATUS_BAR, statusBarVisible());
  if (QAction* clear = g_actions[CMD_RECENT_CLEAR]) g_recentMenu = qobject_cast<QMenu*>(clear->parent());
  g_wakeTimer = new QTimer(window);
  g_wakeTimer->setSingleShot(true);
  window->resize(SCREEN_WIDTH, SCREEN_HEIGHT + frameHeightFor(window, SCREEN_WIDTH));
  window->move(100, 100);
  return window;
}

void shellDestroyMainWindow() {
  for (ViewerSlot& v : viewerSlots)
    if (*v.flag) closeViewer(v);
  displayShutdown();
  QMainWindow* window = g_hWnd;
  g_hWnd = nullptr;
  delete window;
  for (auto& a : g_actions)
    a = nullptr;
}

QAction* shellAction(int command) {
  if (command < 0 || command >= CMD_COUNT) return nullptr;
  return g_actions[command];
}

void shellSetChecked(int command, bool checked) {
  if (QAction* a = shellAction(command)) a->setChecked(checked);
}

void shellCommand(int command) {
  switch (command) {
  case CMD_OPEN_ROM: openRomImage(g_hWnd); break;
  case CMD_SAVE_SCREENSHOT: saveScreenshot(); break;
  case CMD_EXIT: shellQuit(); break;
  case CMD_START:
    emuStart();
    schedRestartFrameRate();
    break;
  case CMD_STEP_INTO: emuStepInto(1); break;
  case CMD_STOP: emuStop(); break;
  case CMD_RESET:
    emuReset();
    reapplyBios();
    statusBarClearStop();
    break;
  case CMD_TRACE: emuTrace(); break;
  case CMD_LOG_TRACE: emuLogTrace(); break;
  case CMD_REGCMP_TRACE: emuRegCompareTrace(); break;
  case CMD_CONTINUE_REGCMP: emuContinueRegCompareTrace(); break;
  case CMD_DISASSEMBLER: toggleViewer(viewerSlots[0]); break;
  case CMD_MEMORY_VIEWER: toggleViewer(viewerSlots[1]); break;
  case CMD_PALETTE_VIEWER: toggleViewer(viewerSlots[2]); break;
  case CMD_TILE_VIEWER: toggleViewer(viewerSlots[3]); break;
  case CMD_MAP_VIEWER: toggleViewer(viewerSlots[4]); break;
  case CMD_OAM_VIEWER: toggleViewer(viewerSlots[5]); break;
  case CMD_IO_VIEWER: toggleViewer(viewerSlots[6]); break;
  case CMD_BREAKPOINT_LIST: toggleViewer(viewerSlots[7]); break;
  case CMD_DEBUG_OUTPUT: toggleViewer(viewerSlots[8]); break;
  case CMD_SCALE_1X:
  case CMD_SCALE_2X:
  case CMD_SCALE_3X:
  case CMD_SCALE_4X: {
    const int n = command - CMD_SCALE_1X + 1;
    setWindowScale(g_hWnd, SCREEN_WIDTH * n, SCREEN_HEIGHT * n);
    break;
  }
  case CMD_INTEGER_SCALING:
    g_displayIntegerScaling = !g_displayIntegerScaling;
    shellSetChecked(CMD_INTEGER_SCALING, g_displayIntegerScaling);
    if (g_hWnd && g_hWnd->centralWidget()) g_hWnd->centralWidget()->update();
    break;
  case CMD_FULLSCREEN: shellSetFullscreen(!(g_hWnd && g_hWnd->isFullScreen())); break;
  case CMD_GDI: selectBackend(0); break;
  case CMD_GDIW: selectBackend(1); break;
  case CMD_DIRECTDRAW: selectBackend(2); break;
  case CMD_ENABLE_VIDEO:
    g_videoEnabled ^= 1;
    shellSetChecked(CMD_ENABLE_VIDEO, g_videoEnabled != 0);
    break;
  case CMD_LIMIT_FRAME_RATE:
    g_limitFrameRate ^= 1;
    shellSetChecked(CMD_LIMIT_FRAME_RATE, g_limitFrameRate != 0);
    break;
  case CMD_EMULATION_OPTIONS: emuOptionsRun(g_hWnd); break;
  case CMD_LAYER_BG0:
  case CMD_LAYER_BG0 + 1:
  case CMD_LAYER_BG0 + 2:
  case CMD_LAYER_BG0 + 3:
  case CMD_LAYER_BG0 + 4:
  case CMD_LAYER_BG0 + 5:
  case CMD_LAYER_BG0 + 6:
  case CMD_LAYER_BG0 + 7:
  case CMD_LAYER_EFFECTS:
    g_hwLayerMask ^= 1u << (command - CMD_LAYER_BG0);
    shellUpdateLayerMenu();
    break;
  case CMD_AUDIO_11KHZ:
  case CMD_AUDIO_22KHZ:
  case CMD_AUDIO_44KHZ:
  case CMD_AUDIO_MUTE:
  case CMD_CHANNEL_DSOUND_A:
  case CMD_CHANNEL_DSOUND_A + 1:
  case CMD_CHANNEL_DSOUND_A + 2:
  case CMD_CHANNEL_DSOUND_A + 3:
  case CMD_CHANNEL_DSOUND_A + 4:
  case CMD_CHANNEL_GBC4: audioCommand(command); break;
  case CMD_CONTROLLER_OPTIONS: keyDialogRun(g_hWnd); break;
  case CMD_RECENT_CLEAR:
    settingsClearRecentRoms();
    rebuildRecentMenu();
    break;
  case CMD_STATUS_BAR: {
    // The picture keeps its size: the window grows or shrinks by the bar.
    const int w = scrnwid, h = scrnhei;
    const bool keepSize = g_hWnd && !g_hWnd->isMaximized() && !g_hWnd->isFullScreen() && w > 0 && h > 0;
    statusBarSetVisible(!statusBarVisible());
    shellSetChecked(CMD_STATUS_BAR, statusBarVisible());
    if (g_hWnd && g_hWnd->isFullScreen()) g_hWnd->statusBar()->hide(); // shown when fullscreen ends
    if (keepSize) setWindowScale(g_hWnd, w, h);
    break;
  }
  case CMD_ABOUT:
    g_shellMessageBox(g_hWnd, QMessageBox::NoIcon, "Varnel - Gameboy Advance Emulator",
                      VARNEL_BUILD_NAME ", a Game Boy Advance emulator and debugger\n"
                      "Version " VARNEL_VERSION ", for the Linux desktop",
                      QString());
    break;
  default:
    if (command >= CMD_RECENT_FIRST && command < CMD_RECENT_FIRST + SETTINGS_RECENT_MAX) {
      const QStringList recent = settingsRecentRoms();
      const int i = command - CMD_RECENT_FIRST;
      if (i < recent.size()) {
        g_romFileName = recent[i].toStdString();
        shellLoadRom(recent[i]);
      }
    }
    break;
  }
}

void shellRefreshRecentRoms() {
  rebuildRecentMenu();
}

void setWindowScale(QWidget* window, int width, int height) {
  scrnwid = width;
  scrnhei = height;
  auto* main = qobject_cast<QMainWindow*>(window);
  if (window) {
    if (window == g_hWnd && window->isFullScreen()) shellSetFullscreen(false);
    if (window->isMinimized() || window->isMaximized() || window->isFullScreen()) window->showNormal();
    window->resize(width, height + (main ? frameHeightFor(main, width) : 0));
  }
  updateScaleChecks();
}

void shellSetFullscreen(bool on) {
  if (!g_hWnd) return;
  g_hWnd->menuBar()->setVisible(!on);
  g_hWnd->statusBar()->setVisible(!on && statusBarVisible());
  if (on)
    g_hWnd->showFullScreen();
  else
    g_hWnd->showNormal();
  shellSetChecked(CMD_FULLSCREEN, on);
}

void updateScaleChecks() {
  for (int n = 1; n <= 4; ++n)
    shellSetChecked(CMD_SCALE_1X + n - 1, scrnwid == SCREEN_WIDTH * n && scrnhei == SCREEN_HEIGHT * n);
}

void shellUpdateLayerMenu() {
  if (QMenu* menu = layerMenu()) menu->menuAction()->setEnabled(g_machineProfile == MACHINE_HARDWARE);
  for (int command = CMD_LAYER_BG0; command <= CMD_LAYER_EFFECTS; ++command)
    shellSetChecked(command, (g_hwLayerMask >> (command - CMD_LAYER_BG0)) & 1);
}

void updateViewerChecks() {
  shellSetChecked(CMD_DISASSEMBLER, g_disasmOpen != 0);
  shellSetChecked(CMD_MAP_VIEWER, g_mapViewerOpen != 0);
  shellSetChecked(CMD_MEMORY_VIEWER, g_memViewerOpen != 0);
  shellSetChecked(CMD_OAM_VIEWER, g_oamViewerOpen != 0);
  shellSetChecked(CMD_PALETTE_VIEWER, g_paletteOpen != 0);
  shellSetChecked(CMD_BREAKPOINT_LIST, g_bpListOpen != 0);
  shellSetChecked(CMD_TILE_VIEWER, g_tileViewerOpen != 0);
  shellSetChecked(CMD_IO_VIEWER, g_ioViewerOpen != 0);
  shellSetChecked(CMD_DEBUG_OUTPUT, g_debugOutputOpen != 0);
}

void shellClientResized(int width, int height) {
  if (g_hWnd && g_hWnd->isMinimized()) width = height = 0;
  scrnwid = width;
  scrnhei = height;
  if (g_hWnd && g_hWnd->centralWidget()) g_hWnd->centralWidget()->update();
  updateScaleChecks();
}

void openRomImage(QWidget* owner) {
  // The dialog starts from the last choice, or in the folder of the last run's.
  QString start = QString::fromStdString(g_romFileName);
  if (start.isEmpty()) start = settingsString("files/lastFolder");
  const QString path = g_shellOpenFileDialog(owner, start, SHELL_ROM_FILTERS);
  if (path.isEmpty()) return; // cancelled: nothing changes
  settingsSet("files/lastFolder", QFileInfo(path).absolutePath());
  g_romFileName = path.toStdString();
  shellLoadRom(path);
}

void shellLoadDemo() {
  g_demoLoaded = true;
  g_loadedRom.clear();
  cartLoadDemo();
  reapplyBios();
  statusBarClearStop();
}

bool shellLoadRom(const QString& path, std::string* errorOut) {
  std::string error;
  const QByteArray name = path.toLocal8Bit();
  const bool ok = cartLoadFile(name.constData(), &error);
  if (ok) {
    g_loadedRom = path;
    g_demoLoaded = false;
  }
  reapplyBios();
  statusBarClearStop();
  if (ok) {
    settingsAddRecentRom(path);
    rebuildRecentMenu();
  } else {
    if (errorOut) *errorOut = error;
    g_shellMessageBox(g_hWnd, QMessageBox::Warning, "Load Error", "Error Reading File.",
                      QString::fromStdString(error));
  }
  return ok;
}

void shellChangeMachine(MachineProfile profile) {
  if (profile == g_machineProfile) return;
  machineSetProfile(profile);
  emuOptionsStoreMachine(profile);
  emuPowerOn();
  audioProfileChanged();
  if (g_demoLoaded)
    shellLoadDemo();
  else if (!g_loadedRom.isEmpty())
    shellLoadRom(g_loadedRom);
  else
    reapplyBios();
}

void shellWatchGdbSockets() {
  int listenFd, clientFd;
  gdbServerSockets(&listenFd, &clientFd);
  g_gdbListenWatch.follow(listenFd);
  g_gdbClientWatch.follow(clientFd);
}

bool shellLoopOnce() {
  const int64_t eventsFrom = g_pacerClock.nowUs(g_pacerClock.context);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Windows closed from their close box are deleted here: this loop is no event loop of
  // Qt's, which would otherwise do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (g_quit) return false;
  // The gamepad's buttons join the keyboard's while the program has the focus.
  gamepadUpdateKeypad(platTickCount(), QGuiApplication::applicationState() == Qt::ApplicationActive);
  statusBarUpdate();
  // A dialog that ran from an event, or a menu that is open, held the loop: the sound
  // device running dry meanwhile is no fault of the pacing.
  if (g_pacerClock.nowUs(g_pacerClock.context) - eventsFrom > AUDIO_HELD_US) audioLoopHeld();
  if (QApplication::activePopupWidget()) {
    // A menu is open: emulation waits, and so does the loop, until something happens.
    audioLoopHeld();
    waitForEvents();
    return !g_quit;
  }
  // A GDB client is served between slices and while the machine rests; without a server
  // this returns at once.
  gdbServerPoll(0);
  shellWatchGdbSockets();
  if (g_emuState == EMU_IDLE || g_emuState == EMU_HALTED || g_emuState == EMU_BAD_MODE) {
    // Nothing runs until a command changes the state, and commands arrive as events (the
    // GDB server's sockets included): wait for one rather than turning a millisecond
    // slice a thousand times a second.
    audioLoopHeld();
    waitForEvents();
    return !g_quit;
  }
  const EmuState before = g_emuState;
  emuRunSlice();
  statusBarUpdate();
  if (before != EMU_IDLE && g_emuState == EMU_IDLE && g_emuStopReason == EMU_EXIT) {
    // The cartridge ended itself through the exit register (the program log has it too).
    char text[64];
    std::snprintf(text, sizeof text, "The cartridge exited with value %u.", g_emuExitValue);
    platMessageBox("Varnel", text);
  }
  const bool running = g_emuState == EMU_RUN || g_emuState == EMU_RUN_CYCLES;
  const bool limited = g_limitFrameRate && running && !platKeyDown(VK_TAB_KEY);
  // The sound goes to the device before the pacer sleeps, and sets the pacer's rate.
  audioAfterSlice(limited);
  pacerAfterSlice(g_pacer, g_pacerClock, g_frameCount, limited);
  return !g_quit;
}

void shellRunLoop() {
  while (shellLoopOnce()) {
  }
}

Pacer& shellPacer() {
  return g_pacer;
}

void shellSetPacerClock(const PacerClock& clock) {
  g_pacerClock = clock;
  // A fresh schedule, from the frame count as it stands: the next frame to begin is the
  // first it sees.
  g_pacer = Pacer{};
  g_pacer.lastFrame = g_frameCount;
}

void shellQuit() {
  g_quit = 1;
}

bool shellQuitRequested() {
  return g_quit != 0;
}
