// The emulated 32-bit address space: sixteen table-driven regions, the I/O block with its
// interrupt controller and immediate DMA channel 3.
#pragma once
#include <cstdint>
#include <cstring>

constexpr int MEM_REGION_COUNT = 16;

constexpr uint32_t MEM_BIOS_SIZE = 16 * 1024;
constexpr uint32_t MEM_EWRAM_SIZE = 256 * 1024;
constexpr uint32_t MEM_IWRAM_SIZE = 32 * 1024;
constexpr uint32_t MEM_IO_SIZE = 1024;
constexpr uint32_t MEM_PALETTE_SIZE = 1024;
constexpr uint32_t MEM_VRAM_SIZE = 128 * 1024;
constexpr uint32_t MEM_OAM_SIZE = 1024;
constexpr uint32_t MEM_ROM_SIZE = 32 * 1024 * 1024;
constexpr uint32_t MEM_SRAM_SIZE = 64 * 1024;
// Every buffer has this many spare bytes after its end, so that an unaligned halfword or
// word access at the last offsets of a region reads and writes memory the program owns.
constexpr uint32_t MEM_SPARE_BYTES = 8;

extern uint8_t* memRanges[MEM_REGION_COUNT];
extern uint32_t memMasks[MEM_REGION_COUNT];
extern uint8_t* bpRanges[MEM_REGION_COUNT];
extern int32_t memCost16[MEM_REGION_COUNT];
extern int32_t memCost32[MEM_REGION_COUNT];
extern int32_t memSeqCost16[MEM_REGION_COUNT];
extern int32_t memSeqCost32[MEM_REGION_COUNT];

inline uint32_t memRegionOf(uint32_t address) {
  return (address >> 24) & 15;
}
// Host pointer of an emulated address (no range rule: every address is readable).
inline uint8_t* memHostPtr(uint32_t address) {
  uint32_t region = memRegionOf(address);
  return memRanges[region] + (address & memMasks[region]);
}

// Allocates the buffers on the first call, puts the built-in open BIOS into the BIOS area
// (the machine's power-on content), resets and clears all breakpoints.
void memInit();
// Reads "gba.rom" from the current directory into the BIOS area when it is a regular file
// (clearing the built-in BIOS first, so that a short file leaves zeros after it; a missing
// file leaves the area alone), zeroes work RAM, I/O, palette, video RAM and OAM, and sets
// the cost tables.
void memReset();
// Maps the upper 32 KB of video RAM (0x06018000-0x0601FFFF in each 128 KB) onto the 32 KB
// below them, as the handheld mirrors sprite video RAM, or back onto storage of their own.
// memInit chooses by the machine profile. False when the buffer cannot be mapped so (the
// hardware bus folds the addresses itself all the same).
bool memMirrorVideoRam(bool mirrored);
void bpClearAll();
void romFillPattern();
// Says that the cartridge buffer holds other bytes than the pattern up to `end` (from its
// start), so that the next romFillPattern puts that much back; loads and stores into the
// buffer made outside memLoadCartridge and memPoke8 call it.
void romMarkWritten(uint32_t end);

// Reads have no side effect anywhere, the I/O region included.
inline uint8_t memRead8(uint32_t address) {
  return *memHostPtr(address);
}
inline uint16_t memRead16(uint32_t address) {
  uint16_t v;
  std::memcpy(&v, memHostPtr(address), 2);
  return v;
}
inline uint32_t memRead32(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, memHostPtr(address), 4);
  return v;
}

// Stores return their cycle cost (0 when dropped), possibly with EMU_LEAVE_FLAG added by
// an interrupt taken inside an I/O store. The common case, a store into RAM, is inline;
// the rest (I/O, dropped stores, bytes into palette RAM, video RAM and OAM) is not.
int32_t memWrite8Slow(uint32_t address, uint8_t value);
int32_t memWrite16Slow(uint32_t address, uint16_t value);
int32_t memWrite32Slow(uint32_t address, uint32_t value);

// Work RAM; bytes into I/O take the slow path (VCOUNT stays the display's, and the debug
// register block lies there).
inline int32_t memWrite8(uint32_t address, uint8_t value) {
  uint32_t region = address >> 24; // 16 and above when bits 28-31 are set: dropped
  if (region - 2u < 2u) [[likely]] {
    memRanges[region][address & memMasks[region]] = value;
    return memCost16[region];
  }
  return memWrite8Slow(address, value);
}
// Work RAM, palette RAM, video RAM and OAM.
inline int32_t memWrite16(uint32_t address, uint16_t value) {
  uint32_t region = address >> 24;
  if (region - 2u < 6u && region != 4) [[likely]] {
    std::memcpy(memRanges[region] + (address & memMasks[region]), &value, 2);
    return memCost16[region];
  }
  return memWrite16Slow(address, value);
}
inline int32_t memWrite32(uint32_t address, uint32_t value) {
  uint32_t region = address >> 24;
  if (region - 2u < 6u && region != 4) [[likely]] {
    std::memcpy(memRanges[region] + (address & memMasks[region]), &value, 4);
    return memCost32[region];
  }
  return memWrite32Slow(address, value);
}

// Breakpoint bytes are set and cleared only through bpWrite8 and bpClearAll.

// A breakpoint byte holds independent bits, so that each owner sets and clears only its
// own and the others' breakpoints at the same address survive: BP_USER for the emulator's
// own breakpoints (the bit a click in the disassembler window toggles, and the runner's
// --break), BP_GDB and BP_GDB_HARDWARE for the GDB stub's software and hardware
// breakpoints. The interpreters stop on any nonzero byte.
constexpr uint8_t BP_USER = 0x02;
constexpr uint8_t BP_GDB = 0x10;
constexpr uint8_t BP_GDB_HARDWARE = 0x20;

// The debugger's store: one byte into the buffer of any region, BIOS and cartridge
// included, with no I/O effect and no cost. The region mask keeps it inside the buffer.
void memPoke8(uint32_t address, uint8_t value);

uint8_t bpRead8(uint32_t address);
void bpWrite8(uint32_t address, uint8_t value);
// Nonzero once a breakpoint byte has been set since the maps were last cleared: while it is
// 0 every breakpoint byte is 0, so the interpreters need not look at them.
extern uint32_t g_bpAnySet;
// 2 for the BIOS regions, 1 for a mirror beyond the first copy of a buffer, else 0.
int memRegionStatus(uint32_t address);

// What the BIOS area holds, for the texts that say which BIOS runs.
enum MemBiosSource : int {
  MEM_BIOS_BUILTIN, // the built-in open BIOS
  MEM_BIOS_FILE,    // a BIOS image file ("gba.rom" or one named by the user)
  MEM_BIOS_EMPTY,   // zeros
};
MemBiosSource memBiosSource();
// "built-in open BIOS", "empty", or the name of the file the BIOS area was read from.
const char* memBiosName();
// Puts the built-in open BIOS into the BIOS area.
void memUseBuiltinBios();
// Empties the BIOS area (zeros), for programs that bring no BIOS and want none.
void memClearBios();
// Records that the BIOS area now holds the named file (the file loaders call this).
void memSetBiosFile(const char* name);

// Copies a cartridge image into the cartridge buffer from offset 0; at most 32 MB are taken.
// Returns the number of bytes copied.
uint32_t memLoadCartridge(const uint8_t* data, size_t size);

// ---- I/O registers --------------------------------------------------------------------

enum IoRegister : uint32_t {
  IO_DISPCNT = 0x000,
  IO_DISPSTAT = 0x004,
  IO_VCOUNT = 0x006,
  IO_BG0CNT = 0x008,
  IO_BG1CNT = 0x00A,
  IO_BG2CNT = 0x00C,
  IO_BG3CNT = 0x00E,
  IO_BG0HOFS = 0x010,
  IO_BG0VOFS = 0x012,
  IO_BG2PA = 0x020,
  IO_BG2PB = 0x022,
  IO_BG2PC = 0x024,
  IO_BG2PD = 0x026,
  IO_BG2X = 0x028,
  IO_BG2Y = 0x02C,
  IO_BG3PA = 0x030,
  IO_BG3PB = 0x032,
  IO_BG3PC = 0x034,
  IO_BG3PD = 0x036,
  IO_BG3X = 0x038,
  IO_BG3Y = 0x03C,
  IO_MOSAIC = 0x04C,
  IO_DMA3SAD = 0x0D4,
  IO_DMA3DAD = 0x0D8,
  IO_DMA3CNT_L = 0x0DC,
  IO_DMA3CNT_H = 0x0DE,
  IO_KEYINPUT = 0x130,
  IO_KEYCNT = 0x132,
  IO_IE = 0x200,
  IO_IF = 0x202,
  IO_WAITCNT = 0x204,
  IO_IME = 0x208,
};

constexpr uint16_t IRQ_VBLANK = 0x0001;
constexpr uint16_t IRQ_HBLANK = 0x0002;
constexpr uint16_t IRQ_VCOUNT = 0x0004;

// Direct access to an I/O register in the I/O buffer, without any write effect.
inline uint16_t ioGet16(uint32_t offset) {
  uint16_t v;
  std::memcpy(&v, memRanges[4] + (offset & 0x3FE), 2);
  return v;
}
inline void ioSet16(uint32_t offset, uint16_t value) {
  std::memcpy(memRanges[4] + (offset & 0x3FE), &value, 2);
}
inline uint32_t ioGet32(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, memRanges[4] + (offset & 0x3FC), 4);
  return v;
}

extern const int32_t dmaStepTable[4];

int32_t ioWrite16(uint32_t address, uint16_t value);
// Whether a halfword store at address has no effect besides the bytes it stores (no log
// line, no transfer started); a store into IE or IME may still take an interrupt.
bool ioStoreIsQuiet(uint32_t address);
int32_t irqRequest(uint16_t bits);
int32_t irqCheck();
int32_t dma3Copy16(uint32_t source, uint32_t destination, uint16_t count, int32_t sourceStep,
                   int32_t destinationStep);
int32_t dma3Copy32(uint32_t source, uint32_t destination, uint16_t count, int32_t sourceStep,
                   int32_t destinationStep);
void ioReset();
