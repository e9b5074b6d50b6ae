// The debugger windows. Each function creates its window, owned by the main window, and
// returns it unshown; the shell shows it, destroys it to close it, and learns of its
// closing from its close box through the widget's destroyed signal (the windows delete
// themselves when closed). An open window is repainted on the emulator's repaint requests.
#pragma once

class QWidget;

QWidget* disasmWindowCreate(QWidget* owner);
QWidget* memViewWindowCreate(QWidget* owner);
QWidget* paletteWindowCreate(QWidget* owner);
// "Breakpoints and Watchpoints": lists both, adds and removes the emulator's own.
QWidget* bpListWindowCreate(QWidget* owner);
// The "Debug Output" window (no repaint requests: it follows the messages themselves).
QWidget* debugOutputWindowCreate(QWidget* owner);
// The debug port's sink in the desktop program: keeps the message for the window and shows
// it there when the window is open.
void debugOutputMessage(int level, const char* text);
