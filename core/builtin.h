// Images built into the program: Varnel's open BIOS, the BIOS area's content whenever no
// BIOS file is loaded, and the demo cartridge. Both are assembled from roms/bios/ and
// roms/demo/ at build time.
#pragma once
#include <cstdint>
#include <span>

std::span<const uint8_t> builtinBios();
std::span<const uint8_t> builtinDemoRom();
