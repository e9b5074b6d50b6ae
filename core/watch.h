// Watchpoints: byte ranges whose loads, stores or both stop emulation after the instruction
// that touched them, with the access recorded (address, size, old and new value, the
// instruction's address).
//
// The interpreters look at them only while at least one is set (g_watchAnySet): each then
// runs a checking variant of its pass, which decodes the data access of every load and
// store instruction that passes its condition before running it and, on a hit, ends the
// pass after it. With none set the passes are exactly the unchecked ones. Only the
// processor's accesses count: DMA transfers (and the debugger's own reads and writes) do
// not trigger.
//
// Addresses are compared as locations: mirrors of a region (0x03008000 and 0x03000000,
// the three cartridge windows) are the same bytes, as for breakpoints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct CpuState;

enum WatchKind : uint8_t {
  WATCH_READ = 1,
  WATCH_WRITE = 2,
  WATCH_ACCESS = 3, // reads and writes
};

// Who set a watchpoint: each side removes only its own.
enum WatchOwner : uint8_t {
  WATCH_OWNER_USER = 0, // the emulator's own (the runner's --watch, the desktop's list)
  WATCH_OWNER_GDB = 1,  // a GDB client's
};

struct Watchpoint {
  uint32_t address;
  uint32_t length; // 1 or more bytes
  WatchKind kind;
  WatchOwner owner;
  uint32_t start; // the location of address (see watchLocation)
};

// The last hit. access is WATCH_READ or WATCH_WRITE (a swap that hits is a write when the
// watchpoint takes writes); for a read the old and new values are both the value read.
struct WatchHit {
  uint32_t address; // the access's own address (as the instruction computed it)
  uint32_t size;    // 1, 2 or 4 bytes (a block transfer: the word that hit)
  WatchKind access;
  uint32_t oldValue;
  uint32_t newValue;
  uint32_t pc;      // the address of the instruction that made the access
  uint32_t thumb;   // 1 when it was a Thumb instruction
  uint32_t watched; // the first byte of the access inside the watchpoint's range
  Watchpoint watch; // the watchpoint that was hit
};

constexpr size_t WATCH_MAX = 256;

// Nonzero while any watchpoint is set.
extern uint32_t g_watchAnySet;
extern WatchHit g_watchHit;

// Adds a watchpoint; one with the same address, length, kind and owner is not added twice.
// False for a length of 0 or when WATCH_MAX are set.
bool watchAdd(uint32_t address, uint32_t length, WatchKind kind, WatchOwner owner);
// Removes the owner's watchpoint with that address, length and kind; false when none.
bool watchRemove(uint32_t address, uint32_t length, WatchKind kind, WatchOwner owner);
// Removes all of one owner's watchpoints.
void watchClear(WatchOwner owner);
void watchClearAll();
const std::vector<Watchpoint>& watchList();

// The location an address names: mirrors of one buffer give the same value.
uint32_t watchLocation(uint32_t address);

// "r", "w" or "rw".
const char* watchKindName(WatchKind kind);

// ---- The checking passes --------------------------------------------------------------
// Called before an instruction that passed its condition, with r15 as the instruction
// sees it (its address + 8 in ARM state, + 4 in Thumb state). True when the instruction
// will touch a watched range: the hit's address, size and old value are recorded, and the
// pass calls watchAfterInstruction once the instruction has run, then ends.
bool watchCheckArmSlow(const CpuState* c, uint32_t op);
bool watchCheckThumbSlow(const CpuState* c, uint32_t op);

// Whether an opcode may be a load or store: the cheap test before the decoding.
inline bool watchCheckArm(const CpuState* c, uint32_t op) {
  uint32_t type = (op >> 25) & 7; // 2, 3: single transfers; 4: block transfers
  if (type - 2u < 3u || (type == 0 && (op & 0x90) == 0x90)) return watchCheckArmSlow(c, op);
  return false;
}
inline bool watchCheckThumb(const CpuState* c, uint32_t op) {
  uint32_t h = op >> 8; // 48-9F: the loads and stores; B4/B5/BC/BD: PUSH/POP; C0-CF: LDMIA/STMIA
  if (h - 0x48u < 0x58u || (h & 0xF6) == 0xB4 || h - 0xC0u < 0x10u) return watchCheckThumbSlow(c, op);
  return false;
}

// Records the new value and puts the machine into EMU_WATCHPOINT (unless the instruction
// itself stopped it otherwise).
void watchAfterInstruction();
