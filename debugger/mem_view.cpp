// The memory viewer's logic.
#include "debugger/mem_view.h"
#include "core/cpu.h"
#include "core/hw_io.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "debugger/hex.h"
#include "debugger/viewer.h"

#include <algorithm>
#include <cstring>

// First address shown; it may hold any value between paints, and memViewBeginPaint rounds it down
// to a 16-byte row.
uint32_t g_memViewTop = 0;
// Index into memViewUnitNames; a unit is 1 << g_memViewUnit bytes wide.
uint32_t g_memViewUnit = 0;

const char* const memViewUnitNames[MEMVIEW_UNIT_COUNT] = {"8bit", "16bit", "32bit", "64bit", "128bit"};

// One entry per display unit, in the order of memViewUnitNames.
const MemViewDlgItem memViewUnitButtons[MEMVIEW_UNIT_COUNT] = {
    {102, 2, 28, 10}, {130, 2, 32, 10}, {160, 2, 32, 10}, {189, 2, 32, 10}, {218, 2, 36, 10}};

namespace {
// Windows-1252 from 0x80 to 0x9F; the rest of the upper half matches Latin-1.
constexpr char16_t CP1252_HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Appends the value as digits upper-case hexadecimal digits.
char* appendHex(char* out, uint32_t value, int digits) {
  // Digits are written right to left, least significant last: 0x1A with 4 digits gives "001A";
  // higher bits are dropped and no terminator is added.
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d)
    out[d] = HEX[(value >> (4 * (digits - 1 - d))) & 15];
  return out + digits;
}
} // namespace

void memViewOpen() {
  // Starts 16 bytes before the program counter so the row before the current instruction is
  // visible; a counter below 16 wraps to the top of the address space.
  g_memViewTop = g_cpuState.r[15] - 16;
}

int memViewBeginPaint(int height) {
  // Rounded here so that scroll, go and open can leave an unaligned top and every paint still
  // starts on a row boundary.
  g_memViewTop &= ~15u;
  return viewRowCount(height, MEMVIEW_LIST_Y);
}

char16_t memViewChar(uint8_t byte) {
  // Control characters show as '.', 0x80-0x9F go through the Windows-1252 table, and every other
  // byte maps to the same code point.
  if (byte < 0x20) return u'.';
  if (byte >= 0x80 && byte < 0xA0) return CP1252_HIGH[byte - 0x80];
  return byte;
}

// The dump text per unit is 48, 40, 36, 34 and 32 characters, matching memViewDumpLength, with a
// trailing space after each group except in the 128-bit unit; the character column always covers
// all 16 bytes.
void memViewBuildRow(uint32_t address, uint32_t unit, MemViewRow& row) {
  row.address = address;
  row.status = memRegionStatus(address);
  viewHex8(row.addressText, address);
  char* p = row.dumpText;
  switch (unit) {
  case 0:
    for (uint32_t i = 0; i < 16; ++i) {
      p = appendHex(p, memRead8(address + i), 2);
      *p++ = ' ';
    }
    break;
  case 1:
    for (uint32_t i = 0; i < 16; i += 2) {
      p = appendHex(p, memRead16(address + i), 4);
      *p++ = ' ';
    }
    break;
  case 2:
    for (uint32_t i = 0; i < 16; i += 4) {
      p = appendHex(p, memRead32(address + i), 8);
      *p++ = ' ';
    }
    break;
  case 3:
    // Each double word: the word at the higher address first.
    for (uint32_t i = 0; i < 16; i += 8) {
      p = appendHex(p, memRead32(address + i + 4), 8);
      p = appendHex(p, memRead32(address + i), 8);
      *p++ = ' ';
    }
    break;
  case 4:
    // Words at +12, +8, +4 and +0 in that order, so the 16 bytes read as one 128-bit little-endian
    // number.
    for (int i = 12; i >= 0; i -= 4)
      p = appendHex(p, memRead32(address + static_cast<uint32_t>(i)), 8);
    break;
  default: break;
  }
  *p = 0;
  for (uint32_t i = 0; i < 16; ++i)
    row.chars[i] = memViewChar(memRead8(address + i));
}

bool memViewScroll(int request, int32_t trackPosition) {
  // A negative target means no move; false also when the top would not change, so the caller can
  // skip a repaint.
  int64_t target = viewScrollTarget(g_memViewTop, request, trackPosition, 16, 1);
  if (target < 0 || static_cast<uint32_t>(target) == g_memViewTop) return false;
  g_memViewTop = static_cast<uint32_t>(target);
  return true;
}

void memViewGo(const char* text) {
  // Any address typed is rounded down to the start of its row.
  g_memViewTop = viewGoAddress(text) & ~15u;
}

void memViewSetUnit(uint32_t unit) {
  // Units outside 0-4 are ignored and the current unit stays.
  if (unit < MEMVIEW_UNIT_COUNT) g_memViewUnit = unit;
}

MemViewCursor g_memViewCursor;

int memViewDumpLength(uint32_t unit) {
  // Characters of dump text per unit, the same counts memViewBuildRow produces.
  static constexpr int lengths[MEMVIEW_UNIT_COUNT] = {48, 40, 36, 34, 32};
  return unit < MEMVIEW_UNIT_COUNT ? lengths[unit] : 0;
}

bool memViewColumnByte(uint32_t unit, int column, uint32_t& offset, bool& high) {
  if (unit >= MEMVIEW_UNIT_COUNT || column < 0 || column >= memViewDumpLength(unit)) return false;
  // Example, unit 1 (width 5): column 7 is digit 2 of the second halfword, so offset 2 * 1 + 2 - 1
  // - 1 = 2 with high set; column 4 is a space and returns false.
  const int unitBytes = 1 << unit;
  // Each unit's digits, most significant byte first, then a space (none between the
  // digits of the single 128-bit unit).
  const int width = 2 * unitBytes + (unit < 4 ? 1 : 0);
  const int digit = column % width;
  if (digit >= 2 * unitBytes) return false;
  offset = static_cast<uint32_t>((column / width) * unitBytes + unitBytes - 1 - digit / 2);
  high = digit % 2 == 0;
  return true;
}

// The inverse of memViewColumnByte, giving the column of the byte's high-nibble digit: unit 2,
// offset 6 gives 1 * 9 + 2 * (4 - 1 - 2) = 11.
int memViewByteColumn(uint32_t unit, uint32_t offset) {
  if (unit >= MEMVIEW_UNIT_COUNT) return 0;
  const uint32_t unitBytes = 1u << unit;
  const uint32_t width = 2 * unitBytes + (unit < 4 ? 1 : 0);
  const uint32_t inUnit = (offset & 15) % unitBytes;
  return static_cast<int>(((offset & 15) / unitBytes) * width + 2 * (unitBytes - 1 - inUnit));
}

bool memViewEditClick(int x, int y, int charWidth) {
  // A click always clears the cursor first, so a click outside the digits leaves no cursor.
  g_memViewCursor.active = false;
  if (charWidth <= 0 || y < MEMVIEW_LIST_Y || x < MEMVIEW_DUMP_X) return false;
  const int column = (x - MEMVIEW_DUMP_X) / charWidth;
  uint32_t offset;
  bool high;
  if (!memViewColumnByte(g_memViewUnit, column, offset, high)) return false;
  g_memViewCursor.active = true;
  // The row is counted from the aligned top in VIEW_ROW_HEIGHT steps, 16 bytes per row.
  g_memViewCursor.rowAddress = (g_memViewTop & ~15u) + 16u * static_cast<uint32_t>((y - MEMVIEW_LIST_Y) / VIEW_ROW_HEIGHT);
  g_memViewCursor.column = column;
  return true;
}

void memViewPokeByte(uint32_t address, uint8_t value) {
  // Bytes in the I/O registers go through the machine's I/O write path, so the poke has the
  // effects a store would have.
  if (memRegionOf(address) == 4 && (address & 0x00FFFFFF) < MEM_IO_SIZE) {
    const uint32_t offset = address & 0x3FF;
    if (g_machineProfile == MACHINE_HARDWARE) {
      hwIoWrite8(offset, value);
      return;
    }
    // The classic registers take halfwords: the other byte goes with it as stored, except
    // in IF, where a stored 1 would acknowledge that byte's interrupts too.
    const uint16_t other = (offset & ~1u) == IO_IF ? 0 : ioGet16(offset);
    // Example: 0xAB poked at offset 0x009 while 0x008 holds 0x1234 writes 0xAB34 to 0x04000008.
    const uint16_t half = offset & 1 ? static_cast<uint16_t>((other & 0x00FF) | value << 8)
                                     : static_cast<uint16_t>((other & 0xFF00) | value);
    memWrite16(0x04000000u | (offset & ~1u), half);
    return;
  }
  memPoke8(address, value);
}

bool memViewEditType(char c) {
  MemViewCursor& cur = g_memViewCursor;
  // Characters that are not hex digits return false and leave the cursor where it is.
  const int digit = hexDigitValue(c);
  if (digit < 0) return false;
  uint32_t offset;
  bool high;
  if (!cur.active || !memViewColumnByte(g_memViewUnit, cur.column, offset, high)) return false;
  const uint32_t address = cur.rowAddress + offset;
  const uint8_t old = memRead8(address);
  // The typed digit replaces one nibble: old 0x5C with 7 on the high digit becomes 0x7C, on the
  // low digit 0x57.
  memViewPokeByte(address, high ? static_cast<uint8_t>((old & 0x0F) | digit << 4)
                                : static_cast<uint8_t>((old & 0xF0) | digit));
  // On to the next digit, over the spaces, and to the next row after the last.
  const int length = memViewDumpLength(g_memViewUnit);
  // Steps past space columns; column 0 is always a digit, so the loop ends, at the latest on the
  // next row.
  do {
    if (++cur.column >= length) {
      cur.column = 0;
      cur.rowAddress += 16;
    }
  } while (!memViewColumnByte(g_memViewUnit, cur.column, offset, high));
  return true;
}

namespace {
constexpr int hexDigit(char c) {
  return hexDigitValue(c);
}

struct FindRegion {
  uint32_t base, size;
};
// The searchable first copy of each region's buffer.
FindRegion findRegionOf(uint32_t address) {
  switch (memRegionOf(address)) {
  case 0x0: return {0x00000000, MEM_BIOS_SIZE};
  case 0x2: return {0x02000000, MEM_EWRAM_SIZE};
  case 0x3: return {0x03000000, MEM_IWRAM_SIZE};
  case 0x4: return {0x04000000, MEM_IO_SIZE};
  case 0x5: return {0x05000000, MEM_PALETTE_SIZE};
  case 0x6: return {0x06000000, 0x18000};
  case 0x7: return {0x07000000, MEM_OAM_SIZE};
  case 0x8:
  case 0x9:
  case 0xA:
  case 0xB:
  case 0xC:
  case 0xD: return {address & 0x0E000000u, MEM_ROM_SIZE};
  case 0xE:
  case 0xF: return {0x0E000000, MEM_SRAM_SIZE};
  default: return {0, 0};
  }
}
} // namespace

bool memFindParse(const char* text, MemFindKind kind, MemFindPattern& pattern) {
  // Reset first, so a failed parse leaves an empty pattern.
  pattern = MemFindPattern();
  if (kind == MEMFIND_BYTES) {
    // pending holds the first digit of a byte: "12 34" gives two bytes, while "1 2" and "123"
    // fail.
    int pending = -1;
    for (const char* p = text; *p; ++p) {
      if (*p == ' ') {
        if (pending >= 0) return false; // a lone digit
        continue;
      }
      const int d = hexDigit(*p);
      if (d < 0) return false;
      if (pending < 0) {
        pending = d;
      } else {
        // A pattern longer than MEMFIND_MAX bytes fails rather than being cut.
        if (pattern.length == MEMFIND_MAX) return false;
        pattern.bytes[pattern.length++] = static_cast<uint8_t>(pending << 4 | d);
        pending = -1;
      }
    }
    return pending < 0 && pattern.length > 0;
  }
  // Any kind other than bytes, 8 or 16 is taken as a 32-bit value.
  const int size = kind == MEMFIND_8 ? 1 : kind == MEMFIND_16 ? 2 : 4;
  while (*text == ' ') ++text;
  bool decimal = false;
  if (*text == '#') decimal = true, ++text;
  else if (*text == '$') ++text;
  else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t value = 0;
  int digits = 0;
  for (; *text && *text != ' '; ++text, ++digits) {
    const int d = hexDigit(*text);
    // In decimal mode hex letters fail, so "#1F" is rejected.
    if (d < 0 || (decimal && d > 9)) return false;
    value = value * (decimal ? 10 : 16) + static_cast<uint64_t>(d);
    // The value must fit in size bytes: MEMFIND_16 with "#70000" fails, 70000 being over 0xFFFF.
    if (value >> (8 * size)) return false;
  }
  while (*text == ' ') ++text;
  if (!digits || *text) return false;
  // Stored little-endian (0x1234 becomes 34 12), and align = size makes matches count only at
  // multiples of the size.
  for (int i = 0; i < size; ++i) pattern.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  pattern.length = size;
  pattern.align = static_cast<uint32_t>(size);
  return true;
}

int64_t memFind(const MemFindPattern& pattern, uint32_t from, bool forward, bool includeFrom) {
  const FindRegion region = findRegionOf(from);
  const uint32_t length = static_cast<uint32_t>(pattern.length);
  // An empty pattern or one longer than the region's buffer never matches.
  if (region.size < length || length == 0) return -1;
  // The search reads the host buffer from memHostPtr directly, not through memRead8.
  const uint8_t* data = memHostPtr(region.base);
  const uint32_t last = region.size - length; // last offset a match may start at
  const uint32_t align = pattern.align ? pattern.align : 1;
  int64_t offset = static_cast<int64_t>(from - region.base);
  // A from beyond the first copy of the buffer, such as in a mirror, is clamped to the buffer's
  // end.
  if (offset >= static_cast<int64_t>(region.size)) offset = region.size;
  if (forward) {
    // The first aligned offset after `from` (or at it).
    const int64_t first = includeFrom ? (offset + align - 1) / align * align : (offset / align + 1) * align;
    for (int64_t o = first; o <= static_cast<int64_t>(last); o += align)
      if (data[o] == pattern.bytes[0] && std::memcmp(data + o, pattern.bytes, length) == 0)
        return region.base + static_cast<uint32_t>(o);
  } else {
    // Example, align 4: offset 8 gives 4 without includeFrom and 8 with it; an unaligned 6 gives 4
    // either way, since the aligned start before it is already behind from.
    int64_t o = offset % align || includeFrom ? offset / align * align : offset - align;
    // Starts at the last aligned offset where the whole pattern still fits.
    if (o > static_cast<int64_t>(last)) o = last / align * align;
    for (; o >= 0; o -= align)
      if (data[o] == pattern.bytes[0] && std::memcmp(data + o, pattern.bytes, length) == 0)
        return region.base + static_cast<uint32_t>(o);
  }
  return -1;
}

int64_t memViewFind(const MemFindPattern& pattern, bool forward, int rows) {
  MemViewCursor& cur = g_memViewCursor;
  int64_t hit;
  uint32_t offset;
  bool high;
  // With a cursor on a digit, the search starts at the cursor's byte; otherwise it starts at the
  // top row with includeFrom set, so a match on the first shown byte counts.
  if (cur.active && memViewColumnByte(g_memViewUnit, cur.column, offset, high))
    hit = memFind(pattern, cur.rowAddress + offset, forward);
  else
    hit = memFind(pattern, g_memViewTop & ~15u, forward, true);
  if (hit < 0) return -1;
  const uint32_t address = static_cast<uint32_t>(hit);
  const uint32_t top = g_memViewTop & ~15u;
  // The view only moves when the hit is off screen: with top 0x02000000 and 10 rows, 0x02000094
  // stays, while 0x020000A4 moves top to 0x020000A0; rows below 1 count as 1.
  if (address < top || address - top >= 16u * static_cast<uint32_t>(std::max(rows, 1))) g_memViewTop = address & ~15u;
  cur.active = true;
  cur.rowAddress = address & ~15u;
  // The cursor lands on the high-nibble digit of the first matched byte.
  cur.column = memViewByteColumn(g_memViewUnit, address & 15);
  return hit;
}
