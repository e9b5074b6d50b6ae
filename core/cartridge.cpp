#include "core/cartridge.h"
#include "core/builtin.h"
#include "core/elf.h"
#include "core/emu.h"
#include "core/hostfile.h"
#include "core/hw_save_file.h"
#include "core/log.h"
#include "core/memsystem.h"
#include "debugger/symbols.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>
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

// The work RAM part of a loaded ELF program: put back at every reset, which clears work
// RAM, as the cartridge area keeps its image.
struct RamSegment {
  uint32_t address;
  std::vector<uint8_t> bytes; // the file's bytes, then zeros up to the segment's size
};
std::vector<RamSegment> g_ramSegments;

// What a load replaces: the previous program's work RAM part and symbols.
void forgetProgram() {
  g_ramSegments.clear();
  symbolsClear();
}

// Whether the file starts with the ELF magic (a file shorter than it is no ELF file).
bool isElfFile(const ImageFile& file) {
  uint8_t magic[4];
  return file.size >= sizeof magic && ::pread(file.fd, magic, sizeof magic, 0) == sizeof magic &&
         elfHasMagic(magic);
}

// Reads and checks a whole ELF file.
bool readElf(const ImageFile& file, std::vector<uint8_t>* bytes, ElfImage* image, bool symbolsOnly,
             std::string* reason) {
  if (file.size > ELF_FILE_MAX) {
    *reason = "it holds " + std::to_string(file.size) + " bytes, more than an ELF file of " +
              std::to_string(ELF_FILE_MAX >> 20) + " MB may";
    return false;
  }
  bytes->resize(file.size);
  uint64_t got = readAll(file.fd, bytes->data(), file.size, reason);
  if (got != file.size) {
    if (reason->empty()) *reason = "read " + std::to_string(got) + " of " + std::to_string(file.size) + " bytes";
    return false;
  }
  return elfParse(*bytes, image, reason, symbolsOnly);
}

// The ELF branch of the load: the file is read and checked whole before the machine is
// touched, so a refused file leaves nothing of itself behind.
bool loadElf(const char* path, const ImageFile& file, std::string* error) {
  std::vector<uint8_t> bytes;
  ElfImage image;
  std::string reason;
  romFillPattern();
  if (!readElf(file, &bytes, &image, false, &reason)) {
    saveCartridgeLoaded(nullptr, 0);
    finishLoad();
    return fail(error, "cannot load ELF file", path, reason);
  }
  uint32_t cartridgeEnd = 0;
  for (const ElfSegment& s : image.segments) {
    const uint8_t* from = bytes.data() + s.fileOffset;
    if (s.area == ELF_AREA_CARTRIDGE) {
      const uint32_t offset = s.address - 0x08000000u;
      romMarkWritten(offset + s.fileSize);
      std::memcpy(memRanges[8] + offset, from, s.fileSize);
      cartridgeEnd = std::max(cartridgeEnd, offset + s.fileSize);
    } else {
      RamSegment ram{s.address, std::vector<uint8_t>(s.memSize, 0)};
      std::memcpy(ram.bytes.data(), from, s.fileSize);
      g_ramSegments.push_back(std::move(ram));
    }
  }
  symbolsSet(std::move(image.symbols));
  saveCartridgeLoaded(path, cartridgeEnd);
  finishLoad();
  return true;
}
} // namespace

void cartRestoreRam() {
  for (const RamSegment& s : g_ramSegments)
    std::memcpy(memHostPtr(s.address), s.bytes.data(), s.bytes.size());
}

bool cartLoadSymbols(const char* path, std::string* error) {
  ImageFile file;
  std::string reason;
  if (!openImage(path, &file, &reason)) return fail(error, "cannot open ELF file", path, reason);
  if (!isElfFile(file)) return fail(error, "cannot read symbols from", path, "it is no ELF file");
  std::vector<uint8_t> bytes;
  ElfImage image;
  if (!readElf(file, &bytes, &image, true, &reason)) return fail(error, "cannot read symbols from", path, reason);
  symbolsAdd(std::move(image.symbols));
  return true;
}

bool cartLoadFile(const char* path, std::string* error) {
  logWrite("Loaded ROM file, '%s'\n", path);
  ImageFile file;
  std::string reason;
  if (!openImage(path, &file, &reason)) {
    finishLoad();
    return fail(error, "cannot open ROM file", path, reason);
  }
  forgetProgram();
  if (isElfFile(file)) return loadElf(path, file, error);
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
  forgetProgram();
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
