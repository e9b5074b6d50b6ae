// The interpreters' instruction fetch: the copy of a region's buffer that the last fetch
// came from, with its host base, breakpoint map and sequential fetch cost. Code runs
// within one region until a jump leaves it, so the region tables are read only then.
#pragma once
#include <cstdint>

#include "core/memsystem.h"

struct FetchWindow {
  uint32_t start = 0;
  uint32_t size = 0; // 0 until the first fetch: every offset lies outside
  const uint8_t* host = nullptr;
  const uint8_t* breakpoints = nullptr;
  int32_t cost = 0;

  // The offset of address in the window's buffer, after moving the window there when the
  // address lies outside it. seqCosts is memSeqCost32 or memSeqCost16.
  [[gnu::always_inline]] uint32_t offsetOf(uint32_t address, const int32_t* seqCosts) {
    uint32_t offset = address - start;
    if (offset >= size) [[unlikely]] {
      uint32_t region = memRegionOf(address);
      uint32_t mask = memMasks[region];
      start = address & ~mask;
      size = mask + 1;
      host = memRanges[region];
      breakpoints = bpRanges[region];
      cost = seqCosts[region];
      offset = address & mask;
    }
    return offset;
  }
};
