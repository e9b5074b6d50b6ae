// Turns a handler table into a switch: the interpreter loops switch on the number of a
// distinct handler, and every case calls its handler through a pointer known at compile
// time, which the compiler calls directly or inlines into the loop. The handler tables
// stay the one description of the decode; this only changes what the loop compiles them
// into (a jump within the loop instead of an indirect call for every instruction).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace dispatch {

// The distinct entries of a table, in the order of their first appearance.
template <typename Handler, size_t N> constexpr size_t distinctCount(const std::array<Handler, N>& table) {
  size_t count = 0;
  for (size_t i = 0; i < N; ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j)
      seen = table[j] == table[i];
    count += !seen;
  }
  return count;
}

template <size_t Count, typename Handler, size_t N>
constexpr std::array<Handler, Count> distinctHandlers(const std::array<Handler, N>& table) {
  std::array<Handler, Count> out{};
  size_t count = 0;
  for (size_t i = 0; i < N; ++i) {
    bool seen = false;
    for (size_t j = 0; j < count && !seen; ++j)
      seen = out[j] == table[i];
    if (!seen) out[count++] = table[i];
  }
  return out;
}

// For every table entry the position of its handler in the distinct list.
template <size_t Count, typename Handler, size_t N>
constexpr std::array<uint16_t, N> handlerNumbers(const std::array<Handler, N>& table,
                                                 const std::array<Handler, Count>& distinct) {
  std::array<uint16_t, N> out{};
  for (size_t i = 0; i < N; ++i)
    for (size_t k = 0; k < Count; ++k)
      if (distinct[k] == table[i]) {
        out[i] = uint16_t(k);
        break;
      }
  return out;
}

} // namespace dispatch

// Case labels 0 to 1023 for a switch on a distinct-handler number: DISPATCH_CASES_1024(F)
// expands F(k) for every k; F must make a case that does nothing for a k beyond the
// handler count (the switch never reaches it).
#define DISPATCH_CASES_4(F, k) F((k)) F((k) + 1) F((k) + 2) F((k) + 3)
#define DISPATCH_CASES_16(F, k)                                                                              \
  DISPATCH_CASES_4(F, (k))                                                                                   \
  DISPATCH_CASES_4(F, (k) + 4) DISPATCH_CASES_4(F, (k) + 8) DISPATCH_CASES_4(F, (k) + 12)
#define DISPATCH_CASES_64(F, k)                                                                              \
  DISPATCH_CASES_16(F, (k))                                                                                  \
  DISPATCH_CASES_16(F, (k) + 16) DISPATCH_CASES_16(F, (k) + 32) DISPATCH_CASES_16(F, (k) + 48)
#define DISPATCH_CASES_256(F, k)                                                                             \
  DISPATCH_CASES_64(F, (k))                                                                                  \
  DISPATCH_CASES_64(F, (k) + 64) DISPATCH_CASES_64(F, (k) + 128) DISPATCH_CASES_64(F, (k) + 192)
#define DISPATCH_CASES_1024(F)                                                                               \
  DISPATCH_CASES_256(F, 0) DISPATCH_CASES_256(F, 256) DISPATCH_CASES_256(F, 512) DISPATCH_CASES_256(F, 768)
