// Opening files whose names come from outside (the log, the traces, screenshots, BIOS and
// ROM images) without ever waiting. A name may stand for a named pipe, a device, a socket
// or a directory: opening a pipe for reading waits for a writer, and for writing waits for
// a reader. Every such name is opened with O_NONBLOCK, what was opened is checked, and
// anything but a regular file is refused before a byte moves.
#pragma once
#include <cstdio>
#include <string>

enum FileOpenMode {
  FILE_OPEN_READ,   // read from the start
  FILE_OPEN_WRITE,  // create, or empty an existing file, and write
  FILE_OPEN_APPEND, // create when missing, write at the end
};

// Opens a regular file; returns its descriptor (close-on-exec, blocking again) or -1 with
// *reason set to a short text: the system's error text, "is a directory" or "not a regular
// file (a named pipe)" and the like. errno keeps the error, EINVAL for a refused kind.
// A file to be emptied is only emptied once it is known to be a regular file.
int fileOpenRegular(const char* path, FileOpenMode mode, std::string* reason);

// The same as a buffered stream in binary mode; null with *reason on failure.
FILE* fileOpenRegularStream(const char* path, FileOpenMode mode, std::string* reason);
