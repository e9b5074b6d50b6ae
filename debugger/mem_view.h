// The memory viewer's logic: a hexadecimal dump of 16 bytes a row in one of five units,
// with the bytes as characters, scrolling by rows and "Go". Reads memory only.
#pragma once
#include <cstdint>

// Address of the first row; every paint first rounds it down to a multiple of 16.
extern uint32_t g_memViewTop;
// Dump unit: 0 bytes, 1 halfwords, 2 words, 3 double words, 4 quad words. Kept while the
// window is closed.
extern uint32_t g_memViewUnit;

constexpr int MEMVIEW_UNIT_COUNT = 5;
extern const char* const memViewUnitNames[MEMVIEW_UNIT_COUNT]; // "8bit" .. "128bit"

// Window layout in pixels.
constexpr int MEMVIEW_AREA_Y = 18;      // top border line of the dump area
constexpr int MEMVIEW_LIST_Y = 21;      // first row
constexpr int MEMVIEW_TEXT_CLIP_Y = 20; // text is clipped above this line
constexpr int MEMVIEW_SCROLL_Y = 19;    // scroll bar: x = width - 16, height - 20 high
constexpr int MEMVIEW_SCROLL_WIDTH = 16;
constexpr int MEMVIEW_ADDRESS_X = 4;
constexpr int MEMVIEW_DUMP_X = 70;
constexpr int MEMVIEW_CHARS_X = 430;
// Scroll bar range: its position is the top row number (address / 16).
constexpr int32_t MEMVIEW_SCROLL_MAX = 0xFFFFFF;

// Dialog layout in dialog units: client size, address box, "Go", the five unit buttons.
constexpr int MEMVIEW_DLG_WIDTH = 401, MEMVIEW_DLG_HEIGHT = 193;
constexpr int MEMVIEW_DLG_COMBO_X = 0, MEMVIEW_DLG_COMBO_Y = 0, MEMVIEW_DLG_COMBO_WIDTH = 75;
constexpr int MEMVIEW_DLG_GO_X = 76, MEMVIEW_DLG_GO_Y = 2, MEMVIEW_DLG_GO_WIDTH = 23,
              MEMVIEW_DLG_GO_HEIGHT = 10;
struct MemViewDlgItem {
  int x, y, width, height;
};
extern const MemViewDlgItem memViewUnitButtons[MEMVIEW_UNIT_COUNT];

// "Find": its text box, kind list and the two buttons, right of the unit buttons.
constexpr int MEMVIEW_DLG_FIND_X = 258, MEMVIEW_DLG_FIND_Y = 1, MEMVIEW_DLG_FIND_WIDTH = 64,
              MEMVIEW_DLG_FIND_HEIGHT = 12;
constexpr int MEMVIEW_DLG_KIND_X = 323, MEMVIEW_DLG_KIND_WIDTH = 36;
constexpr int MEMVIEW_DLG_NEXT_X = 360, MEMVIEW_DLG_PREV_X = 380, MEMVIEW_DLG_FIND_BUTTON_WIDTH = 20;

constexpr int MEMVIEW_DUMP_TEXT_MAX = 48; // unit 0: 16 x "XX "

struct MemViewRow {
  uint32_t address;
  int status; // memRegionStatus of the address: index into VIEW_REGION_COLORS
  char addressText[9];
  char dumpText[MEMVIEW_DUMP_TEXT_MAX + 1];
  // The 16 bytes as characters, as UTF-16 code units: a byte below 0x20 becomes ".", every
  // other byte the character of that code in the Windows-1252 character set (the five codes
  // it leaves undefined map to the control characters of the same number, as Windows does).
  char16_t chars[16];
};

// Opening the window: the view starts at r15 - 16 (rounded down by the first paint).
void memViewOpen();
// Starts a paint of a client area height pixels high: rounds the top down to a multiple of
// 16. Returns the number of rows to draw.
int memViewBeginPaint(int height);
// The row at address (a multiple of 16 for the view) in the given unit. Reads memory only.
void memViewBuildRow(uint32_t address, uint32_t unit, MemViewRow& row);
// The UTF-16 character a byte shows as in the character column.
char16_t memViewChar(uint8_t byte);
// A scroll request (ViewScrollRequest) with the scroll bar's tracking position (a row
// number). Returns true when the top moved and the window must repaint.
bool memViewScroll(int request, int32_t trackPosition);
// "Go": the view starts at the parsed address rounded down to 16.
void memViewGo(const char* text);
// Chooses the dump unit; values outside 0..4 are ignored.
void memViewSetUnit(uint32_t unit);

// Editing: a cursor on one hexadecimal digit of the dump. Typing a digit replaces the digit
// under the cursor, writes the byte it belongs to and moves on to the next digit (the next
// row after the last). Memory takes the byte as the debugger's direct store (no effect but
// the byte), except the I/O registers, which take it through their write path.
struct MemViewCursor {
  bool active = false;
  uint32_t rowAddress = 0; // multiple of 16
  int column = 0;          // character index in the row's dump text, always on a digit
};
extern MemViewCursor g_memViewCursor;

// Length of a row's dump text in the given unit.
int memViewDumpLength(uint32_t unit);
// The byte a dump column shows and whether the column is its high digit; false for the
// spaces between units and columns past the text.
bool memViewColumnByte(uint32_t unit, int column, uint32_t& offset, bool& high);
// The column of a byte's high digit in a row's dump text (offset 0-15 in the row).
int memViewByteColumn(uint32_t unit, uint32_t offset);
// Places the cursor on the digit under (x, y) of the window (charWidth: pixels a character).
// False, and the cursor off, when no digit is there.
bool memViewEditClick(int x, int y, int charWidth);
// A typed character: a hexadecimal digit edits under the cursor; anything else is refused.
// True when memory changed.
bool memViewEditType(char c);
// Stores one byte as the editor does.
void memViewPokeByte(uint32_t address, uint8_t value);

// "Find": what to look for.
enum MemFindKind : int { MEMFIND_BYTES, MEMFIND_8, MEMFIND_16, MEMFIND_32 };
constexpr int MEMFIND_MAX = 64;
struct MemFindPattern {
  uint8_t bytes[MEMFIND_MAX];
  int length = 0;
  uint32_t align = 1; // values are looked for at multiples of their size
};
// A byte string ("DE AD BE EF", "deadbeef": pairs of digits, spaces anywhere between pairs)
// or a value (hexadecimal, "0x"/"$" allowed, "#" for decimal; little-endian as memory holds
// it). False for text that is not one.
bool memFindParse(const char* text, MemFindKind kind, MemFindPattern& pattern);
// The first match after `from` (forward) or before it (backward) within the memory region
// of `from` (its buffer's first copy: BIOS, EWRAM, IWRAM, I/O, palette, video RAM, OAM, the
// 32 MB cartridge, SRAM); a match may end at the region's last byte but never crosses it.
// With includeFrom a match at `from` itself counts. Reads the buffers directly. -1 when
// there is none.
int64_t memFind(const MemFindPattern& pattern, uint32_t from, bool forward, bool includeFrom = false);
// Finds from the cursor (or, without one, from the top row, a match there included), and on
// a match scrolls the view to it when it is not among the `rows` rows shown and puts the
// cursor on its first byte. The match's address, or -1.
int64_t memViewFind(const MemFindPattern& pattern, bool forward, int rows);
