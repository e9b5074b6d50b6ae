#include "core/watch.h"

#include <algorithm>
#include <bit>

#include "core/alu.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/profile.h"

uint32_t g_watchAnySet = 0;
WatchHit g_watchHit{};

namespace {
std::vector<Watchpoint> g_watchpoints;

// The regions that show another region's buffer name it by that region's number.
constexpr uint32_t LOCATION_REGIONS[MEM_REGION_COUNT] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 8, 9, 14, 14};

void updateAnySet() {
  g_watchAnySet = g_watchpoints.empty() ? 0 : 1;
}

// The data access of one instruction: count units of unit bytes from address on (count
// is above 1 for block transfers only, whose units are words).
struct Access {
  uint32_t address;
  uint32_t unit;
  uint32_t count;
  uint8_t kind; // WATCH_READ, WATCH_WRITE, or both for a swap
};

bool hardware() {
  return g_machineProfile == MACHINE_HARDWARE;
}

// The hardware bus uses addresses aligned to the access width.
uint32_t alignFor(uint32_t address, uint32_t size) {
  return hardware() ? address & ~(size - 1) : address;
}

uint32_t shifted(uint32_t rm, uint32_t type, uint32_t amount, uint32_t carry) {
  switch (type) {
  case ALU_LSL: return aluShiftImm<ALU_LSL>(rm, amount, carry);
  case ALU_LSR: return aluShiftImm<ALU_LSR>(rm, amount, carry);
  case ALU_ASR: return aluShiftImm<ALU_ASR>(rm, amount, carry);
  default: return aluShiftImm<ALU_ROR>(rm, amount, carry);
  }
}

// Base Rn with the offset added (U) or subtracted, before (P) or after the access.
uint32_t indexed(const CpuState* c, uint32_t op, uint32_t offset) {
  uint32_t base = c->r[(op >> 16) & 15];
  if (!(op & (1u << 24))) return base;
  return (op & (1u << 23)) ? base + offset : base - offset;
}

// Block transfers: the lowest address and the number of words. An empty list transfers
// nothing on the classic machine and r15 alone (the base moving by 0x40) on the hardware.
bool blockOf(uint32_t base, uint32_t list, bool up, bool preIndexed, Access* a) {
  uint32_t count = uint32_t(std::popcount(list));
  uint32_t bytes = count * 4;
  if (!count) {
    if (!hardware()) return false;
    count = 1;
    bytes = 0x40;
  }
  if (up)
    a->address = preIndexed ? base + 4 : base;
  else
    a->address = preIndexed ? base - bytes : base - bytes + 4;
  a->address = alignFor(a->address, 4);
  a->unit = 4;
  a->count = count;
  return true;
}

bool decodeArm(const CpuState* c, uint32_t op, Access* a) {
  uint32_t type = (op >> 25) & 7;
  bool load = op & (1u << 20);
  a->kind = load ? WATCH_READ : WATCH_WRITE;
  a->count = 1;
  if (type == 2 || type == 3) { // LDR, STR, LDRB, STRB
    uint32_t offset;
    if (type == 3) {
      if (op & 0x10) return false; // undefined
      offset = shifted(c->r[op & 15], (op >> 5) & 3, (op >> 7) & 31, aluCarryOf(c->cpsr));
    } else {
      offset = op & 0xFFF;
    }
    a->unit = (op & (1u << 22)) ? 1 : 4;
    a->address = alignFor(indexed(c, op, offset), a->unit);
    return true;
  }
  if (type == 4) { // LDM, STM
    if ((op & (1u << 22)) && !hardware()) return false; // with S: undefined on the classic machine
    return blockOf(c->r[(op >> 16) & 15], op & 0xFFFF, op & (1u << 23), op & (1u << 24), a);
  }
  uint32_t lo = (op >> 4) & 15;
  if (lo == 9) { // SWP, SWPB (the hardware profile's), or a multiply
    if (!hardware() || ((op >> 20) & 0xFB) != 0x10) return false;
    a->kind = WATCH_ACCESS;
    a->unit = (op & (1u << 22)) ? 1 : 4;
    a->address = alignFor(c->r[(op >> 16) & 15], a->unit);
    return true;
  }
  // LDRH, STRH, LDRSB, LDRSH; a store with bits 6-5 of 2 stores a byte, else a halfword.
  uint32_t sh = (lo >> 1) & 3;
  uint32_t offset = (op & (1u << 22)) ? ((op >> 4) & 0xF0) | (op & 0xF) : c->r[op & 15];
  uint32_t address = indexed(c, op, offset);
  a->unit = sh == 2 ? 1 : 2;
  if (load && sh == 3 && (address & 1) && hardware()) a->unit = 1; // a signed halfword at an odd address: its byte
  a->address = alignFor(address, a->unit);
  return true;
}

bool decodeThumb(const CpuState* c, uint32_t op, Access* a) {
  uint32_t h = op >> 8;
  bool load = op & 0x800;
  a->count = 1;
  a->kind = load ? WATCH_READ : WATCH_WRITE;
  uint32_t address;
  if (h < 0x50) { // LDR Rd, [PC, #imm]
    a->kind = WATCH_READ;
    a->unit = 4;
    a->address = (c->r[15] + (op & 0xFF) * 4) & ~3u;
    return true;
  }
  if (h < 0x60) { // register offset: STR, STRH, STRB, LDSB, LDR, LDRH, LDRB, LDSH
    static constexpr uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    uint32_t opcode = (op >> 9) & 7;
    a->kind = opcode >= 3 ? WATCH_READ : WATCH_WRITE;
    a->unit = sizes[opcode];
    address = c->r[(op >> 3) & 7] + c->r[(op >> 6) & 7];
    if (opcode == 7 && (address & 1) && hardware()) a->unit = 1;
  } else if (h < 0x80) { // immediate offset, words then bytes
    a->unit = h < 0x70 ? 4 : 1;
    address = c->r[(op >> 3) & 7] + ((op >> 6) & 31) * a->unit;
  } else if (h < 0x90) { // halfwords, immediate offset
    a->unit = 2;
    address = c->r[(op >> 3) & 7] + ((op >> 6) & 31) * 2;
  } else if (h < 0xA0) { // SP-relative
    a->unit = 4;
    address = c->r[13] + (op & 0xFF) * 4;
  } else if (h < 0xC0) { // PUSH (B4, B5), POP (BC, BD); bit 8 adds LR or PC
    uint32_t list = (op & 0xFF) | ((op & 0x100) ? 0x100 : 0);
    bool push = !load;
    return blockOf(c->r[13], list, !push, push, a);
  } else { // STMIA, LDMIA
    return blockOf(c->r[h & 7], op & 0xFF, true, false, a);
  }
  a->address = alignFor(address, a->unit);
  return true;
}

uint32_t valueAt(uint32_t address, uint32_t size) {
  switch (size) {
  case 1: return memRead8(address);
  case 2: return memRead16(address);
  default: return memRead32(address);
  }
}

// The first watchpoint the access of size bytes at address touches, with the kind
// wanted; records the hit.
bool matchUnit(uint32_t address, uint32_t size, uint8_t kind) {
  uint32_t location = watchLocation(address);
  for (const Watchpoint& w : g_watchpoints) {
    uint8_t k = w.kind & kind;
    if (!k) continue;
    if (location - w.start >= w.length && w.start - location >= size) continue;
    WatchHit& hit = g_watchHit;
    hit.address = address;
    hit.size = size;
    hit.access = (k & WATCH_WRITE) ? WATCH_WRITE : WATCH_READ;
    hit.oldValue = valueAt(address, size);
    hit.newValue = hit.oldValue;
    hit.watched = location >= w.start ? address : address + (w.start - location);
    hit.watch = w;
    return true;
  }
  return false;
}

bool matchAccess(const CpuState* c, const Access& a, bool thumb) {
  for (uint32_t i = 0; i < a.count; ++i) {
    if (matchUnit(a.address + i * a.unit, a.unit, a.kind)) {
      g_watchHit.thumb = thumb;
      g_watchHit.pc = c->r[15] - (thumb ? 4 : 8);
      return true;
    }
  }
  return false;
}
} // namespace

uint32_t watchLocation(uint32_t address) {
  uint32_t region = memRegionOf(address);
  return (LOCATION_REGIONS[region] << 24) | (address & memMasks[region]);
}

bool watchAdd(uint32_t address, uint32_t length, WatchKind kind, WatchOwner owner) {
  if (!length || !(kind & WATCH_ACCESS)) return false;
  for (const Watchpoint& w : g_watchpoints)
    if (w.address == address && w.length == length && w.kind == kind && w.owner == owner) return true;
  if (g_watchpoints.size() >= WATCH_MAX) return false;
  g_watchpoints.push_back({address, length, kind, owner, watchLocation(address)});
  updateAnySet();
  return true;
}

bool watchRemove(uint32_t address, uint32_t length, WatchKind kind, WatchOwner owner) {
  size_t removed = std::erase_if(g_watchpoints, [&](const Watchpoint& w) {
    return w.address == address && w.length == length && w.kind == kind && w.owner == owner;
  });
  updateAnySet();
  return removed > 0;
}

void watchClear(WatchOwner owner) {
  std::erase_if(g_watchpoints, [&](const Watchpoint& w) { return w.owner == owner; });
  updateAnySet();
}

void watchClearAll() {
  g_watchpoints.clear();
  updateAnySet();
}

const std::vector<Watchpoint>& watchList() {
  return g_watchpoints;
}

const char* watchKindName(WatchKind kind) {
  switch (kind) {
  case WATCH_READ: return "r";
  case WATCH_WRITE: return "w";
  default: return "rw";
  }
}

bool watchCheckArmSlow(const CpuState* c, uint32_t op) {
  Access a;
  return decodeArm(c, op, &a) && matchAccess(c, a, false);
}

bool watchCheckThumbSlow(const CpuState* c, uint32_t op) {
  Access a;
  return decodeThumb(c, op, &a) && matchAccess(c, a, true);
}

void watchAfterInstruction() {
  if (g_watchHit.access == WATCH_WRITE) g_watchHit.newValue = valueAt(g_watchHit.address, g_watchHit.size);
  EmuState s = g_emuState;
  if (s == EMU_RUN || s == EMU_RUN_CYCLES || s == EMU_TRACE || s == EMU_LOG_TRACE || s == EMU_REGCMP_TRACE)
    g_emuState = EMU_WATCHPOINT;
}
