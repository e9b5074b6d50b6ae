// Shared logic of the debugger windows.
#include "debugger/viewer.h"
#include "debugger/symbols.h"

#include <cstring>
#include <string_view>

const char* const viewRegionBases[VIEW_REGION_BASE_COUNT] = {
    "0x00000000", "0x02000000", "0x03000000", "0x04000000", "0x05000000", "0x06000000",
    "0x07000000", "0x08000000", "0x0A000000", "0x0C000000", "0x0E000000"};

namespace {
constexpr char VIEW_HEX_DIGITS[] = "0123456789ABCDEF";

// Writes from the last digit back, one low nibble at a time, so higher digits are dropped: 0x12345
// with 4 digits gives 2345. out needs digits + 1 chars.
void writeHex(char* out, uint32_t value, int digits) {
  for (int d = digits - 1; d >= 0; --d) {
    out[d] = VIEW_HEX_DIGITS[value & 15];
    value >>= 4;
  }
  out[digits] = 0;
}
} // namespace

void viewHex8(char* out, uint32_t value) {
  writeHex(out, value, 8);
}
void viewHex4(char* out, uint32_t value) {
  writeHex(out, value, 4);
}
void viewHex2(char* out, uint32_t value) {
  writeHex(out, value, 2);
}

int64_t viewScrollTarget(uint32_t top, int request, int32_t trackPosition, uint32_t lineBytes,
                         int32_t trackPerLine) {
  int64_t line = top / lineBytes;
  switch (request) {
  case VIEW_SCROLL_LINE_UP: line -= 1; break;
  case VIEW_SCROLL_LINE_DOWN: line += 1; break;
  case VIEW_SCROLL_PAGE_UP: line -= VIEW_PAGE_LINES; break;
  case VIEW_SCROLL_PAGE_DOWN: line += VIEW_PAGE_LINES; break;
  case VIEW_SCROLL_THUMB_POSITION:
  case VIEW_SCROLL_THUMB_TRACK: line = trackPosition / trackPerLine; break;
  case VIEW_SCROLL_BOTTOM: line = VIEW_SCROLL_MAX_ADDRESS / lineBytes; break;
  // END keeps the line, so it returns top rounded down to its line rather than -1.
  case VIEW_SCROLL_END: break;
  default: return -1; // the top request and unknown codes do nothing
  }
  // Signed 64-bit, so a line up from address 0 gives -lineBytes and is clamped to 0 instead of
  // wrapping.
  int64_t target = line * lineBytes;
  if (target < 0) target = 0;
  if (target > VIEW_SCROLL_MAX_ADDRESS) target = VIEW_SCROLL_MAX_ADDRESS;
  return target;
}

uint32_t viewParseAddress(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < VIEW_ADDRESS_TEXT_MAX && text[i]; ++i) {
    char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value += static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value += static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value += static_cast<uint32_t>(c - 'A' + 10);
    // The clear comes after the shift and add, so in 0x10 the x wipes the leading 0, and 1 and 0
    // then give 0x10.
    if (c == '$' || c == '#' || c == 'x' || c == 'X') value = 0;
  }
  return value;
}

uint32_t viewGoAddress(const char* text) {
  std::string_view name(text, strnlen(text, VIEW_ADDRESS_TEXT_MAX));
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  uint32_t address;
  // The symbol lookup gets the trimmed name, but the fallback parses the text as given.
  if (!name.empty() && symbolsLoaded() && symbolParse(name, &address)) return address;
  return viewParseAddress(text);
}
