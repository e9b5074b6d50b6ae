// A reader of the ELF executables the GNU ARM toolchain links for the handheld: the
// loadable segments that go into the cartridge area and work RAM, and the symbols of the
// functions and objects. Every count, offset and size is checked against the file before
// it is used, so a damaged or hostile file is refused with a reason and never read past
// its end; the reader allocates only in proportion to what the file holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The four bytes every ELF file starts with.
bool elfHasMagic(std::span<const uint8_t> data);

// Where a segment's load address lies.
enum ElfArea : int {
  ELF_AREA_CARTRIDGE, // 0x08000000-0x09FFFFFF
  ELF_AREA_EWRAM,     // 0x02000000-0x0203FFFF
  ELF_AREA_IWRAM,     // 0x03000000-0x03007FFF
};

// A loadable segment: fileSize bytes from fileOffset go to address (the load address,
// p_paddr); in work RAM the bytes up to memSize are zeros. Segments with nothing to place
// are left out.
struct ElfSegment {
  uint32_t address;
  uint32_t fileOffset;
  uint32_t fileSize;
  uint32_t memSize;
  ElfArea area;
};

// A function or object of the symbol table. A Thumb function's address has bit 0 cleared;
// thumb remembers its state.
struct ElfSymbol {
  std::string name;
  uint32_t address = 0;
  uint32_t size = 0;
  bool function = false;
  bool thumb = false;
  bool global = false; // a global or weak binding, preferred over a local of the same name
};

struct ElfImage {
  std::vector<ElfSegment> segments;
  std::vector<ElfSymbol> symbols;
  uint32_t entry = 0;
};

// Bounds on what a file may hold; more is taken as a damaged file.
constexpr uint32_t ELF_MAX_SEGMENTS = 256;
constexpr uint32_t ELF_MAX_SYMBOLS = 1u << 20;
// Longer names are not kept (their symbols are left out).
constexpr uint32_t ELF_SYMBOL_NAME_MAX = 1024;
// ELF files larger than this are refused before they are read.
constexpr uint64_t ELF_FILE_MAX = 256ull * 1024 * 1024;

// Reads a 32-bit little-endian ARM executable. On failure returns false with *reason a
// short sentence ("the program header table lies outside the file"). With symbolsOnly the
// segments are neither required nor checked (for a file that only lends its symbols).
bool elfParse(std::span<const uint8_t> data, ElfImage* image, std::string* reason, bool symbolsOnly = false);
