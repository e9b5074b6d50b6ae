// The desktop program's shell: the main window with its menu, the command handler, the
// cartridge loading, the viewer windows' open/closed state and the message loop.
#pragma once
#include "app/desktop/pacer.h"
#include "core/profile.h"

#include <cstdint>
#include <string>

#include <QString>

class QAction;
class QMainWindow;
class QWidget;

// Menu commands; each menu item's action carries its number, and shellCommand carries a
// command out by number.
enum ShellCommand : int {
  CMD_OPEN_ROM = 102,
  CMD_EXIT = 103,
  CMD_START = 104,
  CMD_STOP = 105,
  CMD_RESET = 106,
  CMD_GENERAL_OPTIONS = 109,
  CMD_EMULATION_OPTIONS = 110,
  CMD_CONTROLLER_OPTIONS = 113,
  CMD_PALETTE_VIEWER = 114,
  CMD_TILE_VIEWER = 115,
  CMD_MEMORY_VIEWER = 116,
  CMD_DISASSEMBLER = 117,
  CMD_OAM_VIEWER = 118,
  CMD_MAP_VIEWER = 119,
  CMD_ABOUT = 120,
  CMD_CONTENTS = 121,
  CMD_OUTPUT_VIDEO = 122,
  CMD_SCALE_1X = 123,
  CMD_SCALE_2X = 124,
  CMD_SCALE_3X = 125,
  CMD_SCALE_4X = 126,
  CMD_GDI = 127,
  CMD_DIRECTDRAW = 128,
  CMD_LAYER_BG0 = 130, // 130-138: the nine visible-layer items
  CMD_LAYER_EFFECTS = 138,
  CMD_AUDIO_11KHZ = 139, // 139-141: sample rates
  CMD_AUDIO_22KHZ = 140,
  CMD_AUDIO_44KHZ = 141,
  CMD_CHANNEL_DSOUND_A = 143, // 143-148: the six sound channels
  CMD_CHANNEL_GBC4 = 148,
  CMD_STEP_INTO = 152,
  CMD_ENABLE_VIDEO = 155,
  CMD_TRACE = 161,
  CMD_LOG_TRACE = 162,
  CMD_GDIW = 163,
  CMD_REGCMP_TRACE = 164,
  CMD_CONTINUE_REGCMP = 165,
  CMD_LIMIT_FRAME_RATE = 166,
  // The desktop's own commands, apart from the rest so that new ones above stay free.
  CMD_STATUS_BAR = 200,
  CMD_INTEGER_SCALING = 201,
  CMD_FULLSCREEN = 202,
  CMD_SAVE_SCREENSHOT = 203,
  CMD_RECENT_CLEAR = 204,
  CMD_AUDIO_MUTE = 205,
  CMD_BREAKPOINT_LIST = 207,
  CMD_DEBUG_OUTPUT = 208,
  CMD_IO_VIEWER = 209,
  CMD_RECENT_FIRST = 210, // 210-219: File > Recent ROMs, newest first
  CMD_COUNT = 220,
};

// Windows virtual-key codes the program itself looks at.
constexpr uint32_t VK_TAB_KEY = 0x09;

// The main window and the size of its client area below the menu bar, which the display
// back-ends fill. 0x0 while the window is minimised.
extern QMainWindow* g_hWnd;
extern int32_t scrnwid;
extern int32_t scrnhei;

// Open viewer windows: the flag is 1 and the handle valid exactly while the window exists.
extern int32_t g_disasmOpen, g_memViewerOpen, g_paletteOpen, g_bpListOpen;
extern QWidget* g_hBpListDlg;
extern QWidget* g_hDisasmDlg;
extern QWidget* g_hMemoryDlg;
extern QWidget* g_hPaletteDlg;
// The tile, map, sprite and I/O viewers, the same way.
extern int32_t g_mapViewerOpen, g_oamViewerOpen, g_tileViewerOpen, g_ioViewerOpen;
extern QWidget* g_hMapDlg;
extern QWidget* g_hOamDlg;
extern QWidget* g_hTileDlg;
extern QWidget* g_hIoDlg;
// The "Debug Output" window, in the same way.
extern int32_t g_debugOutputOpen;
extern QWidget* g_hDebugOutputDlg;

// Path of the last chosen cartridge image; the open dialog starts from it.
extern std::string g_romFileName;
// 1 while presented frames are paced to the handheld's rate ("Limit Frame Rate").
extern int32_t g_limitFrameRate;
// A BIOS image chosen on the command line, read again after every reset; empty for "gba.rom".
extern std::string g_biosFileName;

// Creates the main window "Varnel" with its menu and accelerators, its client area
// 240x160. Does not show it.
QMainWindow* shellCreateMainWindow();
// Destroys the main window, its viewers and the display back-end.
void shellDestroyMainWindow();

// Carries out one menu command by number; numbers without an action do nothing.
void shellCommand(int command);
// The menu item of a command; null for a number without one.
QAction* shellAction(int command);
void shellSetChecked(int command, bool checked);

// Makes the client area width x height pixels.
void setWindowScale(QWidget* window, int width, int height);
void updateScaleChecks();
void updateViewerChecks();
// Options > Video Options > Visible Layers: enabled in the hardware profile only (the
// classic renderer has no layer switches), its check marks from g_hwLayerMask. Its items
// hide layers in the picture; the emulated registers stay as the program set them.
void shellUpdateLayerMenu();
// Fullscreen shows the picture alone (no menu bar, no status bar); F11 toggles it.
void shellSetFullscreen(bool on);
// The client area has a new size (0x0 when minimised).
void shellClientResized(int width, int height);

// The Open Rom Image command: the file dialog, then shellLoadRom.
void openRomImage(QWidget* owner);
// The cartridge load sequence for a chosen path, with the "Load Error" box on failure.
// The reason of a failure also goes to *error when given.
bool shellLoadRom(const QString& path, std::string* error = nullptr);
// Fills File > Recent ROMs from the settings.
void shellRefreshRecentRoms();
// The same sequence for the built-in demo cartridge.
void shellLoadDemo();
// Chooses the machine profile: when it differs from the current one, the choice is stored
// in the settings, the machine is powered on again with it and the cartridge last loaded
// (file or demo) is loaded again, as Open Rom Image does.
void shellChangeMachine(MachineProfile profile);

// One turn of the message loop: serves the pending window events, then gives one slice to
// the emulator unless a menu is open, then paces the frame. Returns false once the program
// is to quit.
// Follows the GDB server's sockets with read notifiers, so that an idle loop wakes for a
// client; called by the loop, and after the server closes.
void shellWatchGdbSockets();
bool shellLoopOnce();
// Runs the message loop until the program quits.
void shellRunLoop();
// Ends the message loop (Exit, or the main window closed).
void shellQuit();
bool shellQuitRequested();

// The pacer of the loop, and the clock it uses (the system's unless a test gives another).
Pacer& shellPacer();
void shellSetPacerClock(const PacerClock& clock);

// Replaceable for the tests: the open-file dialog (returns an empty string when cancelled)
// and the message boxes of the shell (icon as QMessageBox::Icon).
extern QString (*g_shellOpenFileDialog)(QWidget* owner, const QString& startPath, const QString& filters);
// The save-file dialog of Save Screenshot (returns an empty string when cancelled).
extern QString (*g_shellSaveFileDialog)(QWidget* owner, const QString& startPath, const QString& filters);
extern void (*g_shellMessageBox)(QWidget* owner, int icon, const QString& caption, const QString& text,
                                 const QString& details);
// The three filters of the open dialog, in order.
extern const char* const SHELL_ROM_FILTERS;
