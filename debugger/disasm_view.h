// The disassembler window's logic: which instructions its rows list, how they look, the
// register panel, scrolling, breakpoint clicks, "Go" and following the program counter.
// The window itself (app/desktop) lays out the controls and draws what this says.
#pragma once
#include "debugger/disasm.h"
#include "debugger/symbols.h"

#include <cstdint>

// Address of the first row.
extern uint32_t g_disasmTop;
// Rows drawn by the last paint, a last partly visible row included.
extern int32_t g_disasmRows;
// 1 while the rows are decoded as Thumb (2 bytes a row), 0 for ARM (4 bytes a row); taken
// from the CPSR's T bit at every paint and every follow.
extern uint32_t g_disasmThumb;

// Window layout in pixels.
constexpr int DISASM_HEADER_HEIGHT = 19; // strip of the address box and "Go"; black line at y = 19
constexpr int DISASM_LIST_Y = 20;        // first row
constexpr int DISASM_BREAKPOINT_X = 1;   // red disc
constexpr int DISASM_ARROW_X = 17;       // green arrow
constexpr int DISASM_MARKER_WIDTH = 16;
constexpr int DISASM_MARKER_HEIGHT = 14;
constexpr int DISASM_ADDRESS_X = 34;
constexpr int DISASM_WORD_X = 114;
constexpr int DISASM_ARM_TEXT_X = 194;
constexpr int DISASM_THUMB_TEXT_X = 174;
constexpr int DISASM_SCROLL_RIGHT = 112; // scroll bar at x = width - 112
constexpr int DISASM_SCROLL_WIDTH = 16;
constexpr int DISASM_PANEL_RIGHT = 94;     // register panel at x = width - 94
constexpr int DISASM_LIST_CLIP_RIGHT = 96; // listing text clipped at x = width - 96
// Scroll bar range: its position is the top address.
constexpr int32_t DISASM_SCROLL_MAX = 0x0FFFFFFF;
// Lines of the register panel: R0-R15, CPSR, SPSR, then "flags" with the N, Z, C and V
// bits ("flags -Z-C") and "CPU mode" with the mode's name ("CPU mode SVC").
constexpr int DISASM_PANEL_LINES = 20;
constexpr int DISASM_PANEL_TEXT_MAX = 16;

// Dialog layout in dialog units: client size, address box, "Go".
constexpr int DISASM_DLG_WIDTH = 299, DISASM_DLG_HEIGHT = 184;
constexpr int DISASM_DLG_COMBO_X = 0, DISASM_DLG_COMBO_Y = 0, DISASM_DLG_COMBO_WIDTH = 72;
constexpr int DISASM_DLG_GO_X = 72, DISASM_DLG_GO_Y = 0, DISASM_DLG_GO_WIDTH = 20, DISASM_DLG_GO_HEIGHT = 11;

// With the program's symbols loaded, a row of its own stands before each instruction where
// a function or object starts: its label ("main:") at the address column, with no address,
// word or markers. Branch targets in symbols are followed by " <symbol+offset>". Without
// symbols every row is an instruction, as ever.
struct DisasmRow {
  uint32_t address;
  uint32_t word;   // the ARM word or the Thumb halfword at the address
  int status;      // memRegionStatus of the address: index into VIEW_REGION_COLORS
  bool arrow;      // the next instruction to execute
  bool breakpoint; // its breakpoint byte is not 0
  bool label;      // a label row: text holds the label, the other texts are empty
  int textX;       // x of the instruction text (of the label on a label row)
  char addressText[9];
  char wordText[9]; // 8 digits (ARM) or 4 (Thumb)
  char text[SYMBOL_DISASM_MAX];
};

// Opening the window: the listing starts 16 bytes before r15.
void disasmOpen();
// Starts a paint of a client area height pixels high: takes the display mode from the
// CPSR and sets g_disasmRows. Returns the number of rows to draw.
int disasmBeginPaint(int height);
// Row index of the listing (0 at the top) as the current memory and registers say.
// Reads memory and registers without changing anything.
void disasmBuildRow(int index, DisasmRow& row);
// Text of a line of the register panel ("R0=0800001C", "CPSR=0000005F", "flags").
void disasmPanelLine(int line, char* out);
// Follows the program counter (r15): moves the listing when the next instruction has left
// the rows of the last paint. Works whether the window is open or not.
void disasmFollowPc(uint32_t pc);
// A scroll request (ViewScrollRequest) with the scroll bar's tracking position. Returns
// true when the top moved and the window must repaint.
bool disasmScroll(int request, int32_t trackPosition);
// A left click at (x, y) in client coordinates: in the marker column it toggles the
// breakpoint of the row (bit 1 of its breakpoint byte). Returns true when it did.
bool disasmClick(int x, int y);
// "Go": the listing starts at the parsed address (viewGoAddress: a symbol's name, or the
// address box's hexadecimal), neither aligned nor clamped.
void disasmGo(const char* text);
// Register editing from the panel while emulation is stopped: line 0-15 sets r0-r15 as the
// panel shows them, 16 the CPSR (banking the registers of a new mode and keeping the next
// instruction when the T bit changes), 17 the SPSR of the current mode. False, with nothing
// changed, for an invalid mode, an SPSR in User or System mode or another line.
bool disasmEditRegister(int line, uint32_t value);
// The register panel's line (0-17: the registers that can be edited) under (x, y) of a
// window width pixels wide, or -1.
int disasmPanelHit(int x, int y, int width);
// Whether registers may be edited now: emulation is not running.
bool disasmCanEditRegisters();
// "USR", "FIQ", "IRQ", "SVC", "ABT", "UND", "SYS", or "???" for an invalid mode.
const char* disasmModeName(uint32_t cpsr);
