// The logic of the "Breakpoints and Watchpoints" window: one row per breakpoint address and
// per watchpoint, their texts, and adding and removing the emulator's own. Platform-
// independent; the window (app/desktop) only shows the rows and passes the user's input.
//
// Breakpoints are read from the breakpoint maps (every nonzero byte, each buffer once, so
// a breakpoint shows at its address in the first mirror); a GDB client's breakpoints and
// watchpoints are listed too, marked as the client's, and only the client removes them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/watch.h"

struct BpListRow {
  bool watchpoint;
  uint32_t address;
  uint32_t length;    // watchpoints only
  WatchKind kind;     // watchpoints only
  uint8_t bits;       // breakpoints only: the breakpoint byte
  bool removable;     // the emulator's own (a client's stays)
  std::string text;   // the row as shown
};

// The rows: breakpoints by address, then watchpoints in the order they were set. Scans the
// breakpoint maps only while a breakpoint byte is set somewhere (g_bpAnySet).
std::vector<BpListRow> bpListRows();

// What the window's Add offers.
enum BpListAddKind : int {
  BP_LIST_ADD_BREAKPOINT = 0,
  BP_LIST_ADD_WRITE = 1,  // watchpoints
  BP_LIST_ADD_READ = 2,
  BP_LIST_ADD_ACCESS = 3,
};
// Adds an emulator breakpoint at the address of addressText, or a watchpoint of lengthText
// bytes (a number, decimal or 0x hexadecimal; empty: 4) there. The address is read as the
// address boxes of the debugger windows read it. False with the reason in *error.
bool bpListAdd(BpListAddKind kind, const char* addressText, const char* lengthText, std::string* error);
// Removes a row's breakpoint (the emulator's bit of the byte) or watchpoint; false for a row
// that is not removable.
bool bpListRemove(const BpListRow& row);

// The reason of a watchpoint stop, for the status bar: "Watchpoint: write of 4 bytes at
// 0x03000004 by 0x08000068".
std::string bpListWatchStopText(const WatchHit& hit);
