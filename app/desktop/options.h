// The desktop program's command line:
//   varnel [ROM] [--bios FILE] [--machine classic|hardware] [--scale N] [--unthrottled] [--gdb PORT [--gdb-host ADDRESS]]
//          [--help] [--version]
#pragma once
#include "core/version.h"

#include <cstdio>
#include <string>

struct DesktopOptions {
  std::string rom;   // empty: no cartridge given
  bool demo = false; // start the built-in demo cartridge (the program does without a ROM)
  std::string bios;  // empty: "gba.rom" in the current directory
  std::string machine; // "classic" or "hardware"; empty: the profile stored by Emulation Options
  int scale = 1;     // 1-4
  bool scaleGiven = false; // --scale named: it goes over the saved scale
  bool unthrottled = false;
  int gdbPort = -1;                  // the GDB server's port; -1: no server
  std::string gdbHost = "127.0.0.1"; // the address it listens on
  bool help = false;
  bool version = false;
};

// Parses argv[1..argc-1]. Returns false with a one-line reason in *error for an unknown
// option, a missing or bad value, or a second ROM.
bool desktopParseOptions(int argc, const char* const* argv, DesktopOptions* options, std::string* error);
void desktopPrintUsage(FILE* out);
constexpr const char* DESKTOP_VERSION_TEXT = "varnel " VARNEL_VERSION " (" VARNEL_BUILD_NAME ")";
