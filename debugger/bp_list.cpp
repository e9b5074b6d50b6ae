#include "debugger/bp_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memsystem.h"
#include "debugger/viewer.h"

namespace {
// Each breakpoint buffer once: its first region and size (the cartridge's 32 MB buffer
// serves regions 8 to 13).
struct BpBuffer {
  uint32_t region;
  uint32_t size;
};
constexpr BpBuffer BP_BUFFERS[] = {
    {0, MEM_BIOS_SIZE},    {2, MEM_EWRAM_SIZE}, {3, MEM_IWRAM_SIZE}, {4, MEM_IO_SIZE},    {5, MEM_PALETTE_SIZE},
    {6, MEM_VRAM_SIZE},    {7, MEM_OAM_SIZE},   {8, MEM_ROM_SIZE},   {14, MEM_SRAM_SIZE},
};

std::string breakpointText(uint32_t address, uint8_t bits) {
  char text[96];
  const char* owner = (bits & BP_USER) ? ((bits & (BP_GDB | BP_GDB_HARDWARE)) ? " (also GDB)" : "") : " (GDB)";
  std::snprintf(text, sizeof text, "Breakpoint  0x%08X%s", address, owner);
  return text;
}

const char* kindText(WatchKind kind) {
  switch (kind) {
  case WATCH_READ: return "read";
  case WATCH_WRITE: return "write";
  default: return "read/write";
  }
}

std::string watchpointText(const Watchpoint& w) {
  char text[96];
  std::snprintf(text, sizeof text, "Watchpoint  0x%08X  %u byte%s  %s%s", w.address, w.length,
                w.length == 1 ? "" : "s", kindText(w.kind), w.owner == WATCH_OWNER_GDB ? " (GDB)" : "");
  return text;
}

bool parseLength(const char* text, uint32_t* length) {
  if (!text || !*text) {
    *length = 4;
    return true;
  }
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (*end || text[0] == '-' || v < 1 || v > 0x01000000) return false;
  *length = uint32_t(v);
  return true;
}
} // namespace

std::vector<BpListRow> bpListRows() {
  std::vector<BpListRow> rows;
  if (g_bpAnySet) {
    for (const BpBuffer& b : BP_BUFFERS) {
      const uint8_t* bytes = bpRanges[b.region];
      for (uint32_t offset = 0; offset < b.size; offset += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + offset, 8);
        if (!eight) continue;
        for (uint32_t i = 0; i < 8; ++i) {
          if (!bytes[offset + i]) continue;
          uint32_t address = (b.region << 24) + offset + i;
          uint8_t bits = bytes[offset + i];
          rows.push_back({false, address, 0, WATCH_ACCESS, bits, (bits & BP_USER) != 0, breakpointText(address, bits)});
        }
      }
    }
  }
  for (const Watchpoint& w : watchList())
    rows.push_back({true, w.address, w.length, w.kind, 0, w.owner == WATCH_OWNER_USER, watchpointText(w)});
  return rows;
}

bool bpListAdd(BpListAddKind kind, const char* addressText, const char* lengthText, std::string* error) {
  if (!addressText || !*addressText) {
    *error = "No address given.";
    return false;
  }
  uint32_t address = viewParseAddress(addressText);
  if (kind == BP_LIST_ADD_BREAKPOINT) {
    bpWrite8(address, uint8_t(bpRead8(address) | BP_USER));
    return true;
  }
  uint32_t length;
  if (!parseLength(lengthText, &length)) {
    *error = "The length must be a number of bytes from 1 to 0x1000000.";
    return false;
  }
  WatchKind watchKind = kind == BP_LIST_ADD_WRITE ? WATCH_WRITE : kind == BP_LIST_ADD_READ ? WATCH_READ : WATCH_ACCESS;
  if (!watchAdd(address, length, watchKind, WATCH_OWNER_USER)) {
    *error = "No more watchpoints can be set.";
    return false;
  }
  return true;
}

bool bpListRemove(const BpListRow& row) {
  if (!row.removable) return false;
  if (row.watchpoint) return watchRemove(row.address, row.length, row.kind, WATCH_OWNER_USER);
  bpWrite8(row.address, uint8_t(bpRead8(row.address) & ~BP_USER));
  return true;
}

std::string bpListWatchStopText(const WatchHit& hit) {
  char text[96];
  std::snprintf(text, sizeof text, "Watchpoint: %s of %u byte%s at 0x%08X by 0x%08X",
                hit.access == WATCH_WRITE ? "write" : "read", hit.size, hit.size == 1 ? "" : "s", hit.address,
                hit.pc);
  return text;
}
