// Translation of host arithmetic flags into the CPSR's top byte.
// Index: sign in bit 7, zero in bit 6, overflow in bit 3, carry (borrow) in bit 0.
// Value: N bit 7, Z bit 6, C bit 5 (the inverted host carry: ARM's C after a subtraction is
// NOT borrow), V bit 4. Additions store the value with bit 5 inverted.
#pragma once
#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 256> makeFlagTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    if (i & 0x80) v |= 0x80;
    if (i & 0x40) v |= 0x40;
    if (!(i & 0x01)) v |= 0x20;
    if (i & 0x08) v |= 0x10;
    t[i] = static_cast<uint8_t>(v);
  }
  return t;
}

inline constexpr std::array<uint8_t, 256> flagTable = makeFlagTable();
