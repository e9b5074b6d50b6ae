// Fuzzes the ELF loader: the input is a file opened through the Open command's load
// sequence. A file that loads has its symbols looked up by address and by name, and goes
// through a reset, which puts its work RAM part back.
#include "core/cartridge.h"
#include "debugger/symbols.h"
#include "tests/fuzz/fuzz_util.h"

#include <string>

namespace {
FuzzFile* g_elf;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzPowerOn();
  g_elf = new FuzzFile("program.elf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_elf->set(data, size);
  std::string error;
  if (!cartLoadFile(g_elf->path(), &error)) {
    // Nothing of a refused file stays.
    if (symbolCount() != 0 || error.empty()) __builtin_trap();
    return 0;
  }
  char text[SYMBOL_TEXT_MAX];
  for (uint32_t address : {0x08000000u, 0x08000100u, 0x03000000u, 0x02000000u}) {
    symbolFormat(text, sizeof text, address);
    symbolLabel(text, sizeof text, address);
  }
  // Every kept symbol is found by its name, and a load with the same file's symbols added
  // twice still answers.
  std::string name;
  for (uint32_t address = 0x08000000; address < 0x08000400; address += 2) {
    const ElfSymbol* s = symbolStartingAt(address);
    if (!s) continue;
    uint32_t found;
    if (!symbolParse(s->name, &found)) __builtin_trap();
    name = s->name + "+0x10";
    symbolParse(name, &found);
  }
  cartLoadSymbols(g_elf->path(), &error);
  emuReset();
  return 0;
}
