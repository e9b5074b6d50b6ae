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

// An output file that appears whole or not at all: the bytes go to a temporary file in the
// same folder, which replaces the named file (by a rename) only once everything has been
// written and synced. A failure, or an output abandoned or destroyed before commit,
// removes the temporary file and leaves the named one as it was: never a partial or an
// empty file in its place. As with fileOpenRegular, a name that stands for something other
// than a regular file (a pipe, a device, a directory) is refused; a symbolic link is
// followed, so the file it names is the one replaced.
class AtomicOutput {
public:
  AtomicOutput() = default;
  ~AtomicOutput() { abandon(); }
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Creates the temporary file; false with *reason (and errno) set when it cannot.
  bool open(const char* path, std::string* reason);
  // The buffered stream to write to (binary); null when not open.
  FILE* stream() const { return stream_; }
  // Flushes, syncs and closes the stream and puts the file in place. False with *reason
  // when any write failed or the file cannot be put in place; nothing is left behind then.
  bool commit(std::string* reason);
  // Closes the stream and removes the temporary file.
  void abandon();

private:
  FILE* stream_ = nullptr;
  std::string target_;
  std::string temp_;
};
