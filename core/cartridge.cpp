#include "core/cartridge.h"
#include "core/builtin.h"
#include "core/emu.h"
#include "core/hostfile.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "core/memsystem.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An open descriptor of a regular file and its size. A directory, a device or a pipe is
// refused before any read: none of them has a size to load, and a pipe could wait forever.
struct ImageFile {
  int fd = -1;
  uint64_t size = 0;
  ~ImageFile() {
    if (fd >= 0) ::close(fd);
  }
};

bool fail(std::string* error, const char* what, const char* path, const std::string& reason) {
  if (error) *error = std::string(what) + " '" + path + "': " + reason;
  return false;
}

// A BIOS file that cannot serve is named in the log too.
bool failBios(std::string* error, const char* what, const char* path, const std::string& reason) {
  logMessage("%s '%s': %s", what, path, reason.c_str());
  return fail(error, what, path, reason);
}

bool openImage(const char* path, ImageFile* file, std::string* reason) {
  file->fd = fileOpenRegular(path, FILE_OPEN_READ, reason);
  if (file->fd < 0) return false;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  file->size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Reads up to size bytes; returns the count read, and the error text when a read failed.
uint64_t readAll(int fd, uint8_t* out, uint64_t size, std::string* reason) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *reason = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return done;
}

// Whatever the outcome, a load ends with no breakpoints and a machine at rest.
void finishLoad() {
  bpClearAll();
  emuReset();
}
} // namespace

bool cartLoadFile(const char* path, std::string* error) {
  logWrite("Loaded ROM file, '%s'\n", path);
  ImageFile file;
  std::string reason;
  if (!openImage(path, &file, &reason)) {
    finishLoad();
    return fail(error, "cannot open ROM file", path, reason);
  }
  romFillPattern();
  if (file.size > MEM_ROM_SIZE) {
    saveCartridgeLoaded(nullptr, 0);
    finishLoad();
    return fail(error, "cannot load ROM file", path,
                "it holds " + std::to_string(file.size) +
                    " bytes, more than the 32 MB (33554432 bytes) cartridge area");
  }
  romMarkWritten(static_cast<uint32_t>(file.size));
  uint64_t got = readAll(file.fd, memRanges[8], file.size, &reason);
  if (got != file.size) {
    // No partial image stays behind.
    romFillPattern();
    saveCartridgeLoaded(nullptr, 0);
    finishLoad();
    if (reason.empty())
      reason = "read " + std::to_string(got) + " of " + std::to_string(file.size) + " bytes";
    return fail(error, "cannot read ROM file", path, reason);
  }
  saveCartridgeLoaded(path, file.size);
  finishLoad();
  return true;
}

void cartLoadDemo() {
  logWrite("Loaded built-in demo cartridge\n");
  romFillPattern();
  std::span<const uint8_t> image = builtinDemoRom();
  memLoadCartridge(image.data(), image.size());
  saveCartridgeLoaded(nullptr, image.size());
  finishLoad();
}

bool cartLoadBios(const char* path, std::string* error) {
  ImageFile file;
  std::string reason;
  if (!openImage(path, &file, &reason)) return failBios(error, "cannot open BIOS file", path, reason);
  // An empty file is refused like an unreadable one: the BIOS area stays as it was.
  if (file.size == 0) return failBios(error, "cannot load BIOS file", path, "the file is empty");
  std::memset(memRanges[0], 0, MEM_BIOS_SIZE);
  uint64_t want = file.size < MEM_BIOS_SIZE ? file.size : MEM_BIOS_SIZE;
  if (readAll(file.fd, memRanges[0], want, &reason) != want) {
    std::memset(memRanges[0], 0, MEM_BIOS_SIZE);
    if (reason.empty()) reason = "the file ended early";
    // Nothing of the file stays: the area is empty, as the message says.
    memClearBios();
    return failBios(error, "cannot read BIOS file", path, reason);
  }
  memSetBiosFile(path);
  return true;
}
