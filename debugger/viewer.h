// Pieces shared by the debugger windows: row colours, hexadecimal text, the address box's
// parser, scroll requests and dialog-unit conversion. Platform-independent; the windows
// themselves only lay out controls and draw what this logic says.
#pragma once
#include <cstdint>

// Text colours of a row by memRegionStatus of its address, as 0xRRGGBB: black for plain
// memory, grey for a mirror beyond the end of its region's buffer, red for the BIOS regions.
constexpr uint32_t VIEW_REGION_COLORS[3] = {0x000000, 0x808080, 0xFF0000};

// Every text row of the listings is this many pixels high.
constexpr int VIEW_ROW_HEIGHT = 14;
// The windows cannot be made smaller than this.
constexpr int VIEW_MIN_WIDTH = 400;
constexpr int VIEW_MIN_HEIGHT = 200;
// The address box reads at most this many characters.
constexpr int VIEW_ADDRESS_TEXT_MAX = 59;

// The region bases offered by the address boxes, in list order.
constexpr int VIEW_REGION_BASE_COUNT = 11;
extern const char* const viewRegionBases[VIEW_REGION_BASE_COUNT];

// Scroll bar requests, numbered as the classic scroll bar notifications.
enum ViewScrollRequest : int {
  VIEW_SCROLL_LINE_UP = 0,
  VIEW_SCROLL_LINE_DOWN = 1,
  VIEW_SCROLL_PAGE_UP = 2,
  VIEW_SCROLL_PAGE_DOWN = 3,
  VIEW_SCROLL_THUMB_POSITION = 4, // thumb released
  VIEW_SCROLL_THUMB_TRACK = 5,    // thumb dragged
  VIEW_SCROLL_TOP = 6,
  VIEW_SCROLL_BOTTOM = 7,
  VIEW_SCROLL_END = 8, // end of scrolling
};

// Lines moved by a page request.
constexpr int64_t VIEW_PAGE_LINES = 20;
// Highest address the scroll bars reach; addresses above it are reached only by "Go".
constexpr uint32_t VIEW_SCROLL_MAX_ADDRESS = 0x0FFFFFFF;

// The new top address for a scroll request, or -1 when the request does nothing. The view
// moves in lines of lineBytes; the scroll bar position of a thumb request is divided by
// trackPerLine (rounded toward zero) to give a line number. The result is clamped to
// 0..VIEW_SCROLL_MAX_ADDRESS.
int64_t viewScrollTarget(uint32_t top, int request, int32_t trackPosition, uint32_t lineBytes,
                         int32_t trackPerLine);

// Parses the address box: every character shifts the value left by one hexadecimal digit
// (modulo 2^32) and adds its digit value when it is one; "$", "#", "x" and "X" then clear
// the value, so "0x", "$" and "#" prefixes work. Any other character counts as the digit 0.
// Only the first VIEW_ADDRESS_TEXT_MAX characters are read.
uint32_t viewParseAddress(const char* text);
// The address of "Go": the text (spaces around it aside) when it names a function or object
// of the loaded program (NAME or NAME+OFFSET), else viewParseAddress of it. A name wins
// over hexadecimal digits of the same spelling ("add"); "0x" before the digits reaches them.
uint32_t viewGoAddress(const char* text);

// Upper-case hexadecimal with a fixed number of digits and a terminating zero.
void viewHex8(char* out, uint32_t value);
void viewHex4(char* out, uint32_t value);
void viewHex2(char* out, uint32_t value);

// Dialog units to pixels for a dialog with an 8-point "MS Shell Dlg" font at 96 dots per
// inch, whose base units are 6 x 13 pixels: x = dlu * 6 / 4, y = dlu * 13 / 8, rounded to
// the nearest pixel.
constexpr int viewDluToPixelsX(int dlu) {
  return (dlu * 6 + 2) / 4;
}
constexpr int viewDluToPixelsY(int dlu) {
  return (dlu * 13 + 4) / 8;
}

// Number of rows drawn in a client area height pixels high when the first row starts at
// firstY; a last row that is only partly visible counts.
constexpr int viewRowCount(int height, int firstY) {
  return height <= firstY ? 0 : (height - firstY + VIEW_ROW_HEIGHT - 1) / VIEW_ROW_HEIGHT;
}
