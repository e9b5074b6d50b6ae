// The memory viewer's logic.
#include "debugger/mem_view.h"
#include "core/cpu.h"
#include "core/memsystem.h"
#include "debugger/viewer.h"

uint32_t g_memViewTop = 0;
uint32_t g_memViewUnit = 0;

const char* const memViewUnitNames[MEMVIEW_UNIT_COUNT] = {"8bit", "16bit", "32bit", "64bit", "128bit"};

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
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d)
    out[d] = HEX[(value >> (4 * (digits - 1 - d))) & 15];
  return out + digits;
}
} // namespace

void memViewOpen() {
  g_memViewTop = g_cpuState.r[15] - 16;
}

int memViewBeginPaint(int height) {
  g_memViewTop &= ~15u;
  return viewRowCount(height, MEMVIEW_LIST_Y);
}

char16_t memViewChar(uint8_t byte) {
  if (byte < 0x20) return u'.';
  if (byte >= 0x80 && byte < 0xA0) return CP1252_HIGH[byte - 0x80];
  return byte;
}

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
  int64_t target = viewScrollTarget(g_memViewTop, request, trackPosition, 16, 1);
  if (target < 0 || static_cast<uint32_t>(target) == g_memViewTop) return false;
  g_memViewTop = static_cast<uint32_t>(target);
  return true;
}

void memViewGo(const char* text) {
  g_memViewTop = viewGoAddress(text) & ~15u;
}

void memViewSetUnit(uint32_t unit) {
  if (unit < MEMVIEW_UNIT_COUNT) g_memViewUnit = unit;
}
