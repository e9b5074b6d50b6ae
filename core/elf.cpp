// The ELF reader. Offsets and sizes are widened to 64 bits before any sum, so no check
// can be defeated by a wrap-around.
#include "core/elf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t ELF_CLASS32 = 1;
constexpr uint8_t ELF_DATA_LSB = 1;
constexpr uint16_t ELF_TYPE_EXEC = 2;
constexpr uint16_t ELF_MACHINE_ARM = 40;
constexpr uint32_t ELF_HEADER_SIZE = 52;
constexpr uint32_t ELF_PHDR_SIZE = 32;
constexpr uint32_t ELF_SHDR_SIZE = 40;
constexpr uint32_t ELF_SYM_SIZE = 16;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint8_t STT_OBJECT = 1;
constexpr uint8_t STT_FUNC = 2;
constexpr uint8_t STT_ARM_TFUNC = 13; // older toolchains' Thumb functions
constexpr uint8_t STB_LOCAL = 0;
constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_LORESERVE = 0xFF00;
constexpr uint16_t SHN_ABS = 0xFFF1;
// All kept names together; more is a damaged symbol table.
constexpr uint64_t ELF_SYMBOL_TEXT_MAX = 64ull * 1024 * 1024;

struct Range {
  uint64_t begin, end;
  bool overlaps(const Range& o) const { return begin < o.end && o.begin < end; }
};

struct AreaInfo {
  ElfArea area;
  uint32_t base, size;
  const char* name;
};
constexpr AreaInfo areas[] = {
    {ELF_AREA_CARTRIDGE, 0x08000000, 32u * 1024 * 1024, "cartridge"},
    {ELF_AREA_EWRAM, 0x02000000, 256u * 1024, "external work RAM"},
    {ELF_AREA_IWRAM, 0x03000000, 32u * 1024, "internal work RAM"},
};

class Reader {
public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  uint64_t size() const { return data_.size(); }
  bool holds(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
  uint8_t u8(uint64_t offset) const { return data_[offset]; }
  uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8); }
  uint32_t u32(uint64_t offset) const {
    return data_[offset] | data_[offset + 1] << 8 | data_[offset + 2] << 16 |
           static_cast<uint32_t>(data_[offset + 3]) << 24;
  }
  const uint8_t* at(uint64_t offset) const { return data_.data() + offset; }

private:
  std::span<const uint8_t> data_;
};

bool fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

bool checkHeader(const Reader& r, std::string* reason) {
  if (r.size() < 16 || !elfHasMagic({r.at(0), 4})) return fail(reason, "it is no ELF file");
  if (r.u8(4) != ELF_CLASS32) return fail(reason, "it is no 32-bit ELF file");
  if (r.u8(5) != ELF_DATA_LSB) return fail(reason, "it is no little-endian ELF file");
  if (r.size() < ELF_HEADER_SIZE) return fail(reason, "the ELF header is cut short");
  if (r.u16(18) != ELF_MACHINE_ARM) return fail(reason, "it is no ARM program (machine " + std::to_string(r.u16(18)) + ")");
  if (r.u16(16) != ELF_TYPE_EXEC)
    return fail(reason, "it is no executable (ELF type " + std::to_string(r.u16(16)) + "; link the program first)");
  if (r.u16(40) < ELF_HEADER_SIZE) return fail(reason, "the ELF header size is wrong");
  return true;
}

// A table of count entries of entrySize bytes (at least minEntry) at offset, inside the
// file and clear of the ELF header.
bool checkTable(const Reader& r, uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t minEntry,
                const char* name, Range* range, std::string* reason) {
  *range = {offset, offset};
  if (count == 0) return true;
  if (entrySize < minEntry) return fail(reason, std::string("the ") + name + " has entries of a wrong size");
  if (!r.holds(offset, count * entrySize)) return fail(reason, std::string("the ") + name + " lies outside the file");
  *range = {offset, offset + count * entrySize};
  if (range->overlaps({0, ELF_HEADER_SIZE}))
    return fail(reason, std::string("the ") + name + " overlaps the ELF header");
  return true;
}

const AreaInfo* areaOf(uint64_t address, uint64_t length) {
  for (const AreaInfo& a : areas)
    if (address >= a.base && address - a.base <= a.size && length <= a.base + uint64_t(a.size) - address) return &a;
  return nullptr;
}

bool readSegments(const Reader& r, uint64_t phoff, uint32_t phnum, uint32_t phentsize, ElfImage* image,
                  std::string* reason) {
  std::vector<Range> placed;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t p = phoff + uint64_t(i) * phentsize;
    if (r.u32(p) != PT_LOAD) continue;
    const uint32_t offset = r.u32(p + 4), paddr = r.u32(p + 12), filesz = r.u32(p + 16), memsz = r.u32(p + 20);
    const std::string which = "segment " + std::to_string(i);
    if (filesz > memsz) return fail(reason, which + " holds more bytes in the file than in memory");
    if (!r.holds(offset, filesz)) return fail(reason, which + " lies outside the file");
    if (memsz == 0) continue;
    // The cartridge area gets the file's bytes only; work RAM also the zeros after them.
    const AreaInfo* area = areaOf(paddr, filesz);
    if (area && area->area != ELF_AREA_CARTRIDGE && !areaOf(paddr, memsz)) area = nullptr;
    if (!area)
      return fail(reason, which + " at " + hex(paddr) + " (" + std::to_string(memsz) +
                              " bytes) lies outside the cartridge area and work RAM");
    const uint64_t length = area->area == ELF_AREA_CARTRIDGE ? filesz : memsz;
    if (length == 0) continue;
    const Range range{paddr, uint64_t(paddr) + length};
    for (const Range& other : placed)
      if (range.overlaps(other)) return fail(reason, which + " at " + hex(paddr) + " overlaps another segment");
    placed.push_back(range);
    image->segments.push_back({paddr, offset, filesz, area->area == ELF_AREA_CARTRIDGE ? filesz : memsz, area->area});
  }
  if (image->segments.empty()) return fail(reason, "it has no loadable segment");
  return true;
}

bool readSymbols(const Reader& r, uint64_t shoff, uint32_t shnum, uint32_t shentsize, ElfImage* image,
                 std::string* reason) {
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint64_t s = shoff + uint64_t(i) * shentsize;
    if (r.u32(s + 4) != SHT_SYMTAB) continue;
    const uint32_t offset = r.u32(s + 16), size = r.u32(s + 20), link = r.u32(s + 24), entsize = r.u32(s + 36);
    if (entsize != ELF_SYM_SIZE || size % ELF_SYM_SIZE) return fail(reason, "the symbol table has entries of a wrong size");
    if (!r.holds(offset, size)) return fail(reason, "the symbol table lies outside the file");
    if (size / ELF_SYM_SIZE > ELF_MAX_SYMBOLS)
      return fail(reason, "the symbol table holds " + std::to_string(size / ELF_SYM_SIZE) + " symbols, more than " +
                              std::to_string(ELF_MAX_SYMBOLS));
    if (link >= shnum || link == i) return fail(reason, "the symbol table names no string table");
    const uint64_t t = shoff + uint64_t(link) * shentsize;
    const uint32_t strOffset = r.u32(t + 16), strSize = r.u32(t + 20);
    if (r.u32(t + 4) != SHT_STRTAB) return fail(reason, "the symbol table names no string table");
    if (!r.holds(strOffset, strSize)) return fail(reason, "the string table lies outside the file");
    uint64_t text = 0;
    for (uint64_t e = offset; e < uint64_t(offset) + size; e += ELF_SYM_SIZE) {
      const uint32_t nameOffset = r.u32(e), value = r.u32(e + 4), symSize = r.u32(e + 8);
      const uint8_t info = r.u8(e + 12);
      const uint16_t shndx = r.u16(e + 14);
      const uint8_t type = info & 15, bind = info >> 4;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_ARM_TFUNC) continue;
      if (shndx == SHN_UNDEF || (shndx >= SHN_LORESERVE && shndx != SHN_ABS)) continue;
      if (nameOffset >= strSize) return fail(reason, "a symbol's name lies outside the string table");
      const char* name = reinterpret_cast<const char*>(r.at(uint64_t(strOffset) + nameOffset));
      const size_t room = strSize - nameOffset;
      const size_t length = strnlen(name, room);
      if (length == room) return fail(reason, "a symbol's name runs past the end of the string table");
      if (length == 0 || length > ELF_SYMBOL_NAME_MAX) continue;
      text += length;
      if (text > ELF_SYMBOL_TEXT_MAX) return fail(reason, "the symbol names are too long");
      ElfSymbol sym;
      sym.name.assign(name, length);
      sym.function = type != STT_OBJECT;
      sym.thumb = type == STT_ARM_TFUNC || (sym.function && (value & 1));
      sym.address = sym.thumb ? value & ~1u : value;
      sym.size = symSize;
      sym.global = bind != STB_LOCAL;
      image->symbols.push_back(std::move(sym));
    }
    return true; // one symbol table is all an executable has
  }
  return true;
}

} // namespace

bool elfHasMagic(std::span<const uint8_t> data) {
  return data.size() >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F';
}

bool elfParse(std::span<const uint8_t> data, ElfImage* image, std::string* reason, bool symbolsOnly) {
  *image = ElfImage{};
  const Reader r(data);
  if (!checkHeader(r, reason)) return false;
  image->entry = r.u32(24);
  const uint32_t phoff = r.u32(28), shoff = r.u32(32);
  const uint32_t phentsize = r.u16(42), phnum = r.u16(44), shentsize = r.u16(46), shnum = r.u16(48);
  if (phnum > ELF_MAX_SEGMENTS)
    return fail(reason, "it declares " + std::to_string(phnum) + " program headers, more than " +
                            std::to_string(ELF_MAX_SEGMENTS));
  Range programTable, sectionTable;
  // A section count of 0 with a table offset is the extended numbering no program for the
  // handheld needs: such a file is taken as having no sections.
  const uint32_t sections = shoff ? shnum : 0;
  if (!checkTable(r, phoff, phnum, phentsize, ELF_PHDR_SIZE, "program header table", &programTable, reason) ||
      !checkTable(r, shoff, sections, shentsize, ELF_SHDR_SIZE, "section header table", &sectionTable, reason))
    return false;
  if (programTable.overlaps(sectionTable))
    return fail(reason, "the program header table overlaps the section header table");
  if (!symbolsOnly && !readSegments(r, phoff, phnum, phentsize, image, reason)) return false;
  if (!readSymbols(r, shoff, sections, shentsize, image, reason)) {
    *image = ElfImage{};
    return false;
  }
  return true;
}
