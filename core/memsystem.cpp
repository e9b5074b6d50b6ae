#include "core/memsystem.h"
#include "core/idle.h"
#include "core/builtin.h"
#include "core/debugport.h"
#include "core/hostfile.h"
#include "core/log.h"
#include "core/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

uint8_t* memRanges[MEM_REGION_COUNT];
uint32_t memMasks[MEM_REGION_COUNT];
uint8_t* bpRanges[MEM_REGION_COUNT];
int32_t memCost16[MEM_REGION_COUNT];
int32_t memCost32[MEM_REGION_COUNT];
int32_t memSeqCost16[MEM_REGION_COUNT];
int32_t memSeqCost32[MEM_REGION_COUNT];
uint32_t g_bpAnySet;

namespace {
struct RegionInfo {
  uint32_t mask;
  int32_t cost16, cost32, seqCost16, seqCost32;
};

constexpr RegionInfo regionInfos[MEM_REGION_COUNT] = {
    {0x3FFF, 1, 1, 1, 1},     // 0 BIOS
    {0x3FFF, 1, 1, 1, 1},     // 1 BIOS (same buffer)
    {0x3FFFF, 3, 6, 3, 6},    // 2 external work RAM
    {0x7FFF, 1, 1, 1, 1},     // 3 internal work RAM
    {0x3FF, 1, 1, 1, 1},      // 4 I/O
    {0x3FF, 1, 2, 1, 2},      // 5 palette RAM
    {0x1FFFF, 1, 2, 1, 2},    // 6 video RAM
    {0x3FF, 1, 2, 1, 2},      // 7 OAM
    {0xFFFFFF, 5, 8, 3, 6},   // 8 cartridge, wait state 0
    {0xFFFFFF, 5, 8, 3, 6},   // 9
    {0xFFFFFF, 5, 10, 5, 10}, // 10 cartridge, wait state 1
    {0xFFFFFF, 5, 10, 5, 10}, // 11
    {0xFFFFFF, 5, 14, 9, 18}, // 12 cartridge, wait state 2
    {0xFFFFFF, 5, 14, 9, 18}, // 13
    {0xFFFF, 5, 10, 5, 10},   // 14 save RAM
    {0xFFFF, 5, 10, 5, 10},   // 15 save RAM (same buffer)
};

// The distinct buffers and which regions share them (second region -1 when alone).
struct BufferInfo {
  uint32_t size;
  int regions[3];
  uint32_t offsets[3];
};

constexpr BufferInfo bufferInfos[] = {
    {MEM_BIOS_SIZE, {0, 1, -1}, {0, 0, 0}},     {MEM_EWRAM_SIZE, {2, -1, -1}, {0, 0, 0}},
    {MEM_IWRAM_SIZE, {3, -1, -1}, {0, 0, 0}},   {MEM_IO_SIZE, {4, -1, -1}, {0, 0, 0}},
    {MEM_PALETTE_SIZE, {5, -1, -1}, {0, 0, 0}}, {MEM_VRAM_SIZE, {6, -1, -1}, {0, 0, 0}},
    {MEM_OAM_SIZE, {7, -1, -1}, {0, 0, 0}},     {MEM_ROM_SIZE, {8, 10, 12}, {0, 0, 0}},
    {MEM_SRAM_SIZE, {14, 15, -1}, {0, 0, 0}},
};

constexpr uint32_t ROM_HALF = MEM_ROM_SIZE / 2;

MemBiosSource biosSource = MEM_BIOS_EMPTY;
std::string biosFileName;

// The 32 MB cartridge buffer and its breakpoint map come straight from the system as
// untouched zero pages, which cost neither time nor memory until they are written.
constexpr uint32_t LARGE_BUFFER = 1024 * 1024;

uint8_t* allocateBuffer(uint32_t size) {
  if (size < LARGE_BUFFER) return static_cast<uint8_t*>(std::calloc(size + MEM_SPARE_BYTES, 1));
  void* p = mmap(nullptr, size + MEM_SPARE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// Zeros a buffer; a large one gives its pages back instead, so that it reads as zero pages
// again.
void clearBuffer(uint8_t* p, uint32_t size) {
  if (size >= LARGE_BUFFER && madvise(p, size + MEM_SPARE_BYTES, MADV_DONTNEED) == 0) return;
  std::memset(p, 0, size + MEM_SPARE_BYTES);
}

// The fill pattern repeats every 128 KB (halfword i holds i & 0xFFFF). One copy is kept in
// a memory file, and the cartridge buffer maps it 256 times privately: a fill costs a few
// system calls and no memory, and a loaded image copies only the pages it covers.
constexpr uint32_t ROM_PATTERN_PERIOD = 0x20000;

void writePattern(uint8_t* p, uint32_t size) {
  for (uint32_t i = 0; i < size / 2; ++i) {
    p[2 * i] = static_cast<uint8_t>(i);
    p[2 * i + 1] = static_cast<uint8_t>(i >> 8);
  }
}

int patternFile() {
  static int fd = -2;
  if (fd != -2) return fd;
  fd = memfd_create("varnel-rom-pattern", MFD_CLOEXEC);
  if (fd < 0) return fd = -1;
  void* p = MAP_FAILED;
  if (ftruncate(fd, ROM_PATTERN_PERIOD) == 0)
    p = mmap(nullptr, ROM_PATTERN_PERIOD, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return fd = -1;
  }
  writePattern(static_cast<uint8_t*>(p), ROM_PATTERN_PERIOD);
  munmap(p, ROM_PATTERN_PERIOD);
  return fd;
}

bool mapPattern(uint8_t* rom) {
  int fd = patternFile();
  if (fd < 0) return false;
  for (uint32_t offset = 0; offset < MEM_ROM_SIZE; offset += ROM_PATTERN_PERIOD)
    if (mmap(rom + offset, ROM_PATTERN_PERIOD, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
        MAP_FAILED)
      return false;
  return true;
}

// Video RAM's buffer is a memory file mapped into place, so that the hardware profile can
// map its upper 32 KB onto the 32 KB below them (the handheld's mirror of sprite video RAM):
// every reader of the buffer, the debugger's included, then sees the mirror at no cost.
// Without a memory file the buffer is plain memory and has no mirror.
constexpr uint32_t VRAM_MIRROR_AT = 0x18000;
constexpr uint32_t VRAM_MIRROR_OF = 0x10000;
constexpr uint32_t VRAM_MIRROR_SIZE = 0x8000;
int vramFile = -1;
bool vramMirrored = false;

uint8_t* allocateVideoRam() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || VRAM_MIRROR_SIZE % page != 0) return allocateBuffer(MEM_VRAM_SIZE);
  // One more page holds the spare bytes after the end.
  const size_t size = MEM_VRAM_SIZE + static_cast<size_t>(page);
  int fd = memfd_create("varnel-vram", MFD_CLOEXEC);
  void* p = MAP_FAILED;
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    if (fd >= 0) close(fd);
    return allocateBuffer(MEM_VRAM_SIZE);
  }
  vramFile = fd;
  return static_cast<uint8_t*>(p);
}

// Buffers are allocated once for the whole run; a second memInit keeps them. The memory
// buffers (not the breakpoint maps) give video RAM its mappable buffer.
void allocateRanges(uint8_t** ranges, bool memory) {
  for (const BufferInfo& b : bufferInfos) {
    uint8_t* p = memory && b.regions[0] == 6 ? allocateVideoRam() : allocateBuffer(b.size);
    for (int region : b.regions)
      if (region >= 0) ranges[region] = p;
  }
  // Regions 9, 11 and 13 show the second half of the cartridge buffer.
  if (ranges[8]) {
    ranges[9] = ranges[11] = ranges[13] = ranges[8] + ROM_HALF;
  } else {
    ranges[9] = ranges[11] = ranges[13] = nullptr;
  }
}
} // namespace

void memInit() {
  if (!memRanges[0]) {
    allocateRanges(memRanges, true);
    for (int i = 0; i < MEM_REGION_COUNT; ++i)
      genAssert(memRanges[i]);
    allocateRanges(bpRanges, false);
    for (int i = 0; i < MEM_REGION_COUNT; ++i)
      genAssert(bpRanges[i]);
  }
  for (int i = 0; i < MEM_REGION_COUNT; ++i)
    memMasks[i] = regionInfos[i].mask;
  memMirrorVideoRam(g_machineProfile == MACHINE_HARDWARE);
  memUseBuiltinBios();
  memReset();
  bpClearAll();
  // Whatever the buffer held before power-on is put back whole by the next fill.
  romMarkWritten(MEM_ROM_SIZE);
}

bool memMirrorVideoRam(bool mirrored) {
  if (vramFile < 0) return false;
  if (mirrored == vramMirrored) return true;
  const off_t source = mirrored ? VRAM_MIRROR_OF : VRAM_MIRROR_AT;
  if (mmap(memRanges[6] + VRAM_MIRROR_AT, VRAM_MIRROR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
           vramFile, source) == MAP_FAILED)
    return false;
  vramMirrored = mirrored;
  return true;
}

MemBiosSource memBiosSource() {
  return biosSource;
}

const char* memBiosName() {
  switch (biosSource) {
  case MEM_BIOS_BUILTIN: return "built-in open BIOS";
  case MEM_BIOS_FILE: return biosFileName.c_str();
  default: return "empty";
  }
}

void memUseBuiltinBios() {
  std::span<const uint8_t> image = builtinBios();
  size_t n = image.size() < MEM_BIOS_SIZE ? image.size() : MEM_BIOS_SIZE;
  std::memset(memRanges[0], 0, MEM_BIOS_SIZE);
  std::memcpy(memRanges[0], image.data(), n);
  biosSource = MEM_BIOS_BUILTIN;
}

void memClearBios() {
  std::memset(memRanges[0], 0, MEM_BIOS_SIZE);
  biosSource = MEM_BIOS_EMPTY;
}

void memSetBiosFile(const char* name) {
  biosFileName = name;
  biosSource = MEM_BIOS_FILE;
}

namespace {
// Says once, on the error stream and in the log, why a "gba.rom" that is there cannot
// serve (the same reason again at the next reset stays unsaid).
std::string g_biosWarning;
void warnCurrentDirBios(const std::string& reason) {
  if (reason == g_biosWarning) return;
  g_biosWarning = reason;
  const char* stays = biosSource == MEM_BIOS_BUILTIN ? "the built-in open BIOS runs" : "the BIOS area stays as it was";
  std::fprintf(stderr, "%s: warning: cannot use BIOS file 'gba.rom': %s; %s\n", program_invocation_short_name,
               reason.c_str(), stays);
  logMessage("Cannot use BIOS file 'gba.rom': %s; %s", reason.c_str(), stays);
}

// "gba.rom" in the current directory replaces the BIOS area at every reset. Only a
// regular file is read, opened without waiting: a named pipe there could block. A missing
// file is the common case and says nothing; an unreadable or empty one leaves the BIOS
// area as it is and says why.
void loadCurrentDirBios() {
  std::string reason;
  FILE* f = fileOpenRegularStream("gba.rom", FILE_OPEN_READ, &reason);
  if (!f) {
    if (errno == ENOENT)
      g_biosWarning.clear();
    else
      warnCurrentDirBios(reason);
    return;
  }
  struct stat st {};
  if (::fstat(fileno(f), &st) != 0 || st.st_size == 0) {
    std::fclose(f);
    return warnCurrentDirBios("the file is empty");
  }
  // A short file leaves zeros after it, not the rest of the built-in BIOS.
  if (biosSource == MEM_BIOS_BUILTIN) std::memset(memRanges[0], 0, MEM_BIOS_SIZE);
  size_t n = std::fread(memRanges[0], 1, MEM_BIOS_SIZE, f);
  const bool failed = n == 0 && std::ferror(f);
  std::fclose(f);
  if (failed) {
    // Nothing of the file came: the built-in BIOS is put back.
    memUseBuiltinBios();
    return warnCurrentDirBios(std::strerror(EIO));
  }
  memSetBiosFile("gba.rom");
  g_biosWarning.clear();
}
} // namespace

void memReset() {
  idleForgetRejections();
  loadCurrentDirBios();
  for (int i = 2; i <= 7; ++i)
    std::memset(memRanges[i], 0, memMasks[i] + 1 + MEM_SPARE_BYTES);
  for (int i = 0; i < MEM_REGION_COUNT; ++i) {
    memCost16[i] = regionInfos[i].cost16;
    memCost32[i] = regionInfos[i].cost32;
    memSeqCost16[i] = regionInfos[i].seqCost16;
    memSeqCost32[i] = regionInfos[i].seqCost32;
  }
}

void bpClearAll() {
  // Maps that were never written since the last clear are zero already.
  if (!g_bpAnySet) return;
  for (const BufferInfo& b : bufferInfos)
    clearBuffer(bpRanges[b.regions[0]], b.size);
  g_bpAnySet = 0;
}

namespace {
// How much of the cartridge buffer, from its start, may differ from the fill pattern:
// images loaded since the last fill, or all of it (at start, after a debugger's store).
uint32_t g_romWrittenEnd = MEM_ROM_SIZE;
// Up to this much is put back by rewriting the pattern; more by mapping it anew.
constexpr uint32_t ROM_REWRITE_MAX = 1u << 20;
} // namespace

void romMarkWritten(uint32_t end) {
  g_romWrittenEnd = std::max(g_romWrittenEnd, std::min(end, MEM_ROM_SIZE));
}

void romFillPattern() {
  // Only what was written since the last fill is put back, so that loading one small image
  // after another (as fuzzing does) costs no more than the images.
  if (g_romWrittenEnd <= ROM_REWRITE_MAX)
    writePattern(memRanges[8], (g_romWrittenEnd + 1) & ~1u);
  else if (!mapPattern(memRanges[8]))
    writePattern(memRanges[8], MEM_ROM_SIZE);
  g_romWrittenEnd = 0;
}

uint32_t memLoadCartridge(const uint8_t* data, size_t size) {
  uint32_t n = size > MEM_ROM_SIZE ? MEM_ROM_SIZE : static_cast<uint32_t>(size);
  romMarkWritten(n);
  if (n) std::memcpy(memRanges[8], data, n);
  return n;
}

int32_t memWrite16Slow(uint32_t address, uint16_t value) {
  if (address < 0x02000000u || address >= 0x08000000u) return 0;
  uint32_t region = memRegionOf(address);
  if (region == 4) return address < 0x04000400u ? ioWrite16(address, value) : debugPortWrite(address, value, 2);
  std::memcpy(memRanges[region] + (address & memMasks[region]), &value, 2);
  return memCost16[region];
}

int32_t memWrite32Slow(uint32_t address, uint32_t value) {
  if (address < 0x02000000u || address >= 0x08000000u) return 0;
  uint32_t region = memRegionOf(address);
  if (region == 4) {
    if (address >= 0x04000400u) return debugPortWrite(address, value, 4);
    int32_t low = ioWrite16(address, static_cast<uint16_t>(value));
    return low + ioWrite16(address + 2, static_cast<uint16_t>(value >> 16));
  }
  std::memcpy(memRanges[region] + (address & memMasks[region]), &value, 4);
  return memCost32[region];
}

int32_t memWrite8Slow(uint32_t address, uint8_t value) {
  if (address < 0x02000000u || address >= 0x08000000u) return 0;
  if (address < 0x05000000u) {
    if (debugPortCovers(address)) return debugPortWrite(address, value, 1);
    // I/O included: a byte goes straight into the buffer with no register effect, except
    // into VCOUNT, which the display controller alone moves on (as for wider stores).
    uint32_t region = memRegionOf(address);
    uint32_t offset = address & memMasks[region];
    if (region == 4 && (offset & ~1u) == IO_VCOUNT) return memCost16[region];
    memRanges[region][offset] = value;
    return memCost16[region];
  }
  // Palette RAM, video RAM and OAM take no single bytes: the byte fills both halves of
  // the halfword that holds it.
  return memWrite16(address & ~1u, static_cast<uint16_t>(value * 0x0101));
}

void memPoke8(uint32_t address, uint8_t value) {
  if (memRegionOf(address) >= 8 && memRegionOf(address) <= 13) romMarkWritten(MEM_ROM_SIZE);
  *memHostPtr(address) = value;
}

uint8_t bpRead8(uint32_t address) {
  uint32_t region = memRegionOf(address);
  return bpRanges[region][address & memMasks[region]];
}

void bpWrite8(uint32_t address, uint8_t value) {
  // Clearing a byte of a clean map changes nothing (and touches no page).
  if (!value && !g_bpAnySet) return;
  if (value) g_bpAnySet = 1;
  uint32_t region = memRegionOf(address);
  bpRanges[region][address & memMasks[region]] = value;
}

int memRegionStatus(uint32_t address) {
  uint32_t region = memRegionOf(address);
  if (region <= 1) return 2;
  return (address & 0x00FFFFFFu) > memMasks[region] ? 1 : 0;
}
