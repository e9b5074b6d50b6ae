// The symbol table of the loaded program, sorted by address and indexed by name.
#include "debugger/symbols.h"
#include "core/memsystem.h"
#include "debugger/disasm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Sorted by address, functions before objects at the same address.
std::vector<ElfSymbol> g_symbols;
// Name to index into g_symbols: a global symbol wins over a local one of the same name.
std::unordered_map<std::string_view, size_t> g_symbolNames;
// Bumped by every set, add and clear, so a changed value means the table changed; unsigned, it
// wraps around.
uint32_t g_symbolGeneration = 0;

// How far back from an address a lookup looks for a symbol whose extent holds it (a larger
// symbol that starts before smaller ones, such as a function around local objects).
constexpr size_t SYMBOL_LOOKBACK = 16;

// The map's keys view the names held in g_symbols, so it must be rebuilt after any change to the
// vector, whose growth may move the strings. A stable sort keeps the order of addition among
// symbols of equal address and kind. emplace keeps the first index for a name, and a later one
// replaces it only when it is global and the kept one local.
void rebuild() {
  ++g_symbolGeneration;
  std::stable_sort(g_symbols.begin(), g_symbols.end(), [](const ElfSymbol& a, const ElfSymbol& b) {
    if (a.address != b.address) return a.address < b.address;
    // Sorts true before false, putting functions first at the same address.
    return a.function > b.function;
  });
  g_symbolNames.clear();
  for (size_t i = 0; i < g_symbols.size(); ++i) {
    auto [it, added] = g_symbolNames.emplace(g_symbols[i].name, i);
    if (!added && g_symbols[i].global && !g_symbols[it->second].global) it->second = i;
  }
}

} // namespace

// No sign or spaces are accepted, and a bare "0x" is empty and fails. v is 64-bit and at most
// 0xFFFFFFFF before each step, so v * 16 + 15 cannot overflow before the check; "4294967296"
// fails. *value is untouched on failure.
bool symbolParseNumber(std::string_view text, uint32_t* value) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

namespace {
// Whether the symbol at index i covers the address.
bool covers(size_t i, uint32_t address) {
  const ElfSymbol& s = g_symbols[i];
  // Callers pass symbols that start at or before the address, so the unsigned offset is the
  // distance into the symbol.
  const uint32_t offset = address - s.address;
  if (s.size) return offset < s.size;
  // Of unknown size: up to the next symbol that starts further on, in the same region.
  if ((s.address >> 24) != (address >> 24)) return false;
  // Skips symbols that share the start and stops at the first that starts later: one of size 0 at
  // 0x08000100 with the next at 0x08000200 covers 0x080001FF but not 0x08000200. With none later,
  // it reaches the region's end.
  for (size_t j = i + 1; j < g_symbols.size(); ++j)
    if (g_symbols[j].address != s.address) return address < g_symbols[j].address;
  return true;
}

// The precision argument cuts the name to SYMBOL_TEXT_NAME_MAX. The return is what was actually
// written, size - 1 when snprintf truncated and 0 on its error.
int writeText(char* out, size_t size, const char* format, const std::string& name, uint32_t offset) {
  if (size == 0) return 0;
  const int shown = static_cast<int>(std::min(name.size(), SYMBOL_TEXT_NAME_MAX));
  int n = std::snprintf(out, size, format, shown, name.c_str(), offset);
  if (n < 0) n = 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

} // namespace

void symbolsSet(std::vector<ElfSymbol> symbols) {
  g_symbols = std::move(symbols);
  rebuild();
}

// The map is cleared before the vector, so no key outlives the string it views; shrink_to_fit
// releases the storage.
void symbolsClear() {
  ++g_symbolGeneration;
  g_symbolNames.clear();
  g_symbols.clear();
  g_symbols.shrink_to_fit();
}

// New symbols go after the old, so at equal address and kind the old ones stay first after the
// stable sort.
void symbolsAdd(std::vector<ElfSymbol> symbols) {
  g_symbols.insert(g_symbols.end(), std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
  rebuild();
}

size_t symbolCount() {
  return g_symbols.size();
}

uint32_t symbolGeneration() {
  return g_symbolGeneration;
}

// The pointer points into g_symbols and holds until the next set, add or clear.
const ElfSymbol* symbolFind(std::string_view name) {
  auto it = g_symbolNames.find(name);
  return it == g_symbolNames.end() ? nullptr : &g_symbols[it->second];
}

// upper_bound finds the first symbol starting past the address. The loop then steps back one group
// of equal starts at a time, at most SYMBOL_LOOKBACK groups, trying each group's members in order.
// With a function at 0x100 of size 0x80 and an object at 0x120 of size 4, address 0x140 misses the
// object (0x20 >= 4), then hits the function at offset 0x40.
const ElfSymbol* symbolAt(uint32_t address, uint32_t* offset) {
  auto upper = std::upper_bound(g_symbols.begin(), g_symbols.end(), address,
                                [](uint32_t a, const ElfSymbol& s) { return a < s.address; });
  size_t end = static_cast<size_t>(upper - g_symbols.begin());
  // Among those that start at the same address the first (a function) is preferred.
  for (size_t back = 0; back < SYMBOL_LOOKBACK && end > 0; ++back) {
    size_t i = end - 1;
    while (i > 0 && g_symbols[i - 1].address == g_symbols[i].address) --i;
    for (size_t j = i; j < end; ++j)
      if (covers(j, address)) {
        if (offset) *offset = address - g_symbols[j].address;
        return &g_symbols[j];
      }
    end = i;
  }
  return nullptr;
}

const ElfSymbol* symbolStartingAt(uint32_t address) {
  auto it = std::lower_bound(g_symbols.begin(), g_symbols.end(), address,
                             [](const ElfSymbol& s, uint32_t a) { return s.address < a; });
  // lower_bound lands on the first symbol of that address, a function when there is one.
  return it != g_symbols.end() && it->address == address ? &*it : nullptr;
}

// The whole text is tried as a name first, so names holding '+' still resolve. After that, the
// last '+' splits name from offset, and a leading '+' is refused.
bool symbolParse(std::string_view text, uint32_t* address) {
  if (const ElfSymbol* s = symbolFind(text)) {
    *address = s->address;
    return true;
  }
  const size_t plus = text.rfind('+');
  if (plus == std::string_view::npos || plus == 0) return false;
  const ElfSymbol* s = symbolFind(text.substr(0, plus));
  uint32_t offset;
  if (!s || !symbolParseNumber(text.substr(plus + 1), &offset)) return false;
  *address = s->address + offset;
  return true;
}

int symbolFormat(char* out, size_t size, uint32_t address) {
  if (size) out[0] = 0;
  uint32_t offset = 0;
  const ElfSymbol* s = g_symbols.empty() ? nullptr : symbolAt(address, &offset);
  if (!s) return 0;
  // An offset of 0 drops the "+0x" part.
  return writeText(out, size, offset ? "<%.*s+0x%X>" : "<%.*s>", s->name, offset);
}

int symbolLabel(char* out, size_t size, uint32_t address) {
  if (size) out[0] = 0;
  const ElfSymbol* s = g_symbols.empty() ? nullptr : symbolStartingAt(address);
  if (!s) return 0;
  return writeText(out, size, "%.*s:", s->name, 0);
}

// Bits 27-25 of 101 select ARM B and BL under any condition. Shifting left 8 drops the condition
// and opcode, and the arithmetic shift right 6 sign-extends the 24-bit field times 4. The PC reads
// 8 ahead, so 0xEAFFFFFE branches to itself.
bool symbolBranchTarget(uint32_t instruction, uint32_t address, bool thumb, uint32_t* target) {
  if (!thumb) {
    if ((instruction & 0x0E000000) != 0x0A000000) return false;
    *target = address + 8 + static_cast<uint32_t>(static_cast<int32_t>(instruction << 8) >> 6);
    return true;
  }
  const uint32_t h = instruction & 0xFFFF;
  auto signExtend = [](uint32_t v, int bits) {
    return static_cast<uint32_t>(static_cast<int32_t>(v << (32 - bits)) >> (32 - bits));
  };
  // Bits 15-11 of 1101x are conditional branches (condition 15 is SWI), 11100 is B and 11110 is
  // the first half of BL. The Thumb PC reads 4 ahead.
  switch (h >> 11) {
  case 0x1A:
  case 0x1B:
    if (((h >> 8) & 15) == 15) return false; // SWI
    *target = address + 4 + 2 * signExtend(h & 0xFF, 8);
    return true;
  case 0x1C: *target = address + 4 + 2 * signExtend(h & 0x7FF, 11); return true;
  case 0x1E:
    *target = address + 4 + (signExtend(h & 0x7FF, 11) << 12) + 2 * (memRead16(address + 2) & 0x7FF);
    return true;
  default: return false;
  }
}

// length must be below size. The line is left unchanged when there are no symbols, the instruction
// is no branch, no symbol holds the target or snprintf fails; a truncated suffix clamps the length
// to size - 1.
int symbolAnnotateBranch(char* text, int length, size_t size, uint32_t instruction, uint32_t address, bool thumb) {
  uint32_t target;
  if (g_symbols.empty() || !symbolBranchTarget(instruction, address, thumb, &target)) return length;
  char suffix[SYMBOL_TEXT_MAX];
  if (!symbolFormat(suffix, sizeof suffix, target)) return length;
  int n = std::snprintf(text + length, size - static_cast<size_t>(length), " %s", suffix);
  if (n < 0) return length;
  return std::min(length + n, static_cast<int>(size) - 1);
}

int symbolDisasm(char* text, uint32_t code, uint32_t address, bool thumb) {
  int length;
  // disasmThumb's result is not used here, so the length comes from strlen. On the ARM side
  // disasmArm's returned length is used, and the terminator is written here.
  if (thumb) {
    disasmThumb(text, code, address);
    length = static_cast<int>(std::strlen(text));
  } else {
    length = disasmArm(text, code, address);
    text[length] = 0;
  }
  return symbolAnnotateBranch(text, length, SYMBOL_DISASM_MAX, code, address, thumb);
}
