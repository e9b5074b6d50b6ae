// Loading images from files: the cartridge load sequence of the Open command (shared by
// the desktop program and the runner) and a BIOS image other than "gba.rom".
#pragma once
#include <string>

// Logs "Loaded ROM file, '<path>'", fills the cartridge area with its open-bus pattern and
// reads the file into it from the start, then clears all breakpoints and resets the
// machine, which leaves it idle. Breakpoints are cleared and the machine reset also when
// the load fails. A file that cannot be opened leaves the previous cartridge in place; a
// file that cannot be read whole, or that is larger than the 32 MB cartridge area, leaves
// only the pattern. A file of 0 bytes loads. On failure returns false and sets *error to a
// sentence naming the file and the reason.
//
// An ELF executable (known by its magic, whatever its name) loads as its start-up code
// expects to find it: each loadable segment's bytes at its load address, in the cartridge
// area or in work RAM (there followed by zeros up to the segment's size); its symbols become
// the debugger's. The work RAM part is put back at every reset. A file that is no valid
// ELF executable for the handheld is refused whole: the cartridge area then holds only its
// pattern, and no work RAM part or symbol of it stays.
bool cartLoadFile(const char* path, std::string* error);

// Adds the symbols of an ELF file to those of the loaded program, loading nothing else
// (for a binary image linked from that file). False with *error set when the file cannot be
// read or is no valid ELF executable.
bool cartLoadSymbols(const char* path, std::string* error);

// Puts the work RAM part of a loaded ELF program back (emuReset calls it after clearing
// work RAM); nothing for any other cartridge.
void cartRestoreRam();

// Loads the built-in demo cartridge through the same sequence as a file (pattern, image,
// breakpoints cleared, reset) and logs "Loaded built-in demo cartridge".
void cartLoadDemo();

// Replaces the BIOS image with the first 16 KB of a file (a shorter file leaves zeros
// after it). Resets read "gba.rom" again: call this after the reset that should use it.
bool cartLoadBios(const char* path, std::string* error);
