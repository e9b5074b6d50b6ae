// The status bar under the picture: the run state, why the machine last stopped, the
// machine profile and the frame rate. Options > "Status Bar" shows or hides it.
#pragma once
#include "core/emu.h"

#include <cstdint>
#include <string>

class QMainWindow;

// "Running", "Stepping", "Tracing" or "Stopped".
const char* statusRunStateText(EmuState state);
// Why the machine rests, for a state that came to rest with the given stop reason and
// registers (r15 and CPSR as the stop left them): "Breakpoint at 0x08000004",
// "Undefined instruction at 0x08000004", "Invalid mode 0x15", "Stopped by command",
// "Step done", "Watchpoint: write of 4 bytes at 0x03000004 by 0x08000068" (the last hit's
// access); empty after a reset or a load, and while the machine runs. A reason this
// program does not name yet is shown by its state's name.
std::string statusStopText(EmuState state, EmuState reason, uint32_t r15, uint32_t cpsr);

// Adds the status bar to the main window (visible).
void statusBarCreate(QMainWindow* window);
// Brings the texts up to date with the machine; cheap when nothing changed, so the message
// loop calls it on every turn.
void statusBarUpdate();
// Forgets the last stop's reason (a reset or a load).
void statusBarClearStop();
bool statusBarVisible();
void statusBarSetVisible(bool visible);
// The height the bar takes under the picture; 0 while it is hidden.
int statusBarHeight();
// The texts shown, in order: state, reason, profile, rate (for the tests).
std::string statusBarText(int field);
