// The palette viewer's logic.
#include "debugger/palette_view.h"
#include "core/memsystem.h"

namespace {
constexpr uint32_t PALETTE_BASE = 0x05000000;
}

// The entry is masked to 0-511, and each entry is a halfword at base + 2 * entry.
uint32_t paletteEntryRgb(int entry) {
  return paletteColorRgb(
      memRead16(PALETTE_BASE + 2 * static_cast<uint32_t>(entry & (PALETTE_ENTRY_COUNT - 1))));
}
