// Save files: the cartridge's save memory kept between runs in a file beside the ROM
// ("game.gba" saves to "game.sav"), the memory's raw bytes with no header. The file is
// read at load and reset, and written when the program has changed the memory and then
// left it alone for SAVE_FLUSH_FRAMES frames, and at stop, load, reset and exit. Every
// write replaces the file atomically, so a kill at any moment leaves the old or the new
// content. Only the hardware profile has save memory; the classic profile writes no file.
#pragma once
#include "core/hw_save.h"

#include <cstddef>
#include <cstdint>
#include <string>

// About a second of emulated time.
constexpr uint32_t SAVE_FLUSH_FRAMES = 60;
// A program that never stops changing its save memory still has it written every this many
// frames (about ten seconds), so that a crash or a kill loses no more.
constexpr uint32_t SAVE_FLUSH_MAX_FRAMES = 600;

// ---- Files ----------------------------------------------------------------------------

// Writes data to a temporary file in the folder of path ("NAME.tmp-PID-N"), flushes it to
// the disk, renames it over path and flushes the folder. A symbolic link at path is
// followed: the file it names is replaced. On failure the old file is untouched, the temporary file removed, and
// *reason says why ("not a regular file (a named pipe)", the system's error text...).
bool saveFileWriteAtomic(const char* path, const uint8_t* data, size_t size, std::string* reason);

enum SaveFileStatus {
  SAVE_FILE_LOADED,   // read whole into the memory
  SAVE_FILE_MISSING,  // no such file: the memory starts blank
  SAVE_FILE_MISMATCH, // a file of another size: left alone, the memory starts blank
  SAVE_FILE_ERROR,    // cannot be read (not a regular file, no permission...)
};
// Reads a save file of exactly `size` bytes into out. *fileSize gets the file's size when
// it could be found out. Never waits (a named pipe is refused) and never writes out on
// anything but success.
SaveFileStatus saveFileRead(const char* path, uint8_t* out, size_t size, uint64_t* fileSize,
                            std::string* reason);

// "dir/game.gba" -> "dir/game.sav"; a name without an extension gets ".sav" added.
std::string saveFileNameFor(const std::string& romPath);

// ---- Settings (the runner's options, the desktop's settings) ---------------------------

// The save type to use instead of the ROM's ID string; SAVE_AUTO detects.
extern SaveType g_saveForcedType;
// The save file instead of the one beside the ROM; empty for that one.
extern std::string g_saveFileOverride;
// False: no save file is read or written (the memory starts blank).
extern bool g_saveFilesEnabled;

// ---- The running machine -------------------------------------------------------------

// The cartridge loader: the image now in the cartridge area (its first imageSize bytes) came
// from romPath (null for the built-in demo or after a failed load). Takes effect at the
// next reset, after the previous cartridge's memory has been written.
void saveCartridgeLoaded(const char* romPath, size_t imageSize);
// The hardware profile's reset: writes pending changes to the current file, then chooses
// the type (forced or detected), powers the memory on blank and reads the save file.
void saveReset();
// Writes the memory to its file when the program changed it. False when a write failed
// (reported; saving then stays off for this cartridge).
bool saveFlush();
// Between slices: writes once the memory has rested SAVE_FLUSH_FRAMES frames or has been
// changing for SAVE_FLUSH_MAX_FRAMES, or at once when emulation has come to rest.
void saveTick();
// The file in use ("" when none) and whether changes are written to it.
const std::string& saveFilePath();
bool saveFileWritable();

// Warnings and errors about save files. Each goes to the program log, then to this
// reporter: the default prints "varnel: warning: ..." or "varnel: error: ..." on stderr;
// the programs install their own (the desktop adds a message box).
enum SaveReportKind { SAVE_REPORT_WARNING, SAVE_REPORT_ERROR };
extern void (*g_saveReport)(SaveReportKind kind, const std::string& message);
