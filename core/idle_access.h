// What one instruction of a waiting loop's body touches, decoded from the registers before
// it runs; shared by both machines' idle skipping (core/idle.h, core/hw_idle.h), each of
// which decides which loads and stores it takes. Inline: the proofs decode every
// instruction of every turn they run.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/arm.h"
#include "core/cpu.h"

// Nothing beyond r0-r15 and the flags, a load or a store of size bytes at address, the
// closing branch, or anything else (rejected: the loop is not looked at further).
enum IdleAccessKind : uint32_t {
  IDLE_ACCESS_NONE,
  IDLE_ACCESS_LOAD,
  IDLE_ACCESS_STORE,
  IDLE_ACCESS_BRANCH,
  IDLE_ACCESS_REJECT,
};
struct IdleAccess {
  IdleAccessKind kind;
  uint32_t address = 0;
  uint32_t size = 0;
};

// Bytes a proven turn reads or stores, as they were when it was proven: eight bytes from a
// host address, of which mask selects those that count. Every memory buffer has eight
// spare bytes after its end, so eight bytes can always be read.
struct IdleWatch {
  const uint8_t* host;
  uint64_t mask;
  uint64_t bytes;

  static uint64_t read(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  void take(const uint8_t* at, uint32_t size) {
    host = at;
    mask = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
    bytes = read(at);
  }
  bool unchanged() const { return ((read(host) ^ bytes) & mask) == 0; }
};

inline IdleAccess idleLoad(uint32_t address, uint32_t size) {
  return {IDLE_ACCESS_LOAD, address, size};
}
inline IdleAccess idleStore(uint32_t address, uint32_t size) {
  return {IDLE_ACCESS_STORE, address, size};
}

// What an ARM instruction at address would touch, from the registers before it runs.
inline IdleAccess idleArmAccess(const CpuState* c, uint32_t op, uint32_t address) {
  if ((op >> 28) == 0xF) return {IDLE_ACCESS_NONE}; // never executes
  uint32_t rd = (op >> 12) & 15, rn = (op >> 16) & 15, rm = op & 15;
  auto reg = [&](uint32_t r) { return r == 15 ? address + 8 : c->r[r]; };
  switch (armDispatchRules[armDispatchIndex(op)]) {
  case 1: return {IDLE_ACCESS_BRANCH};
  case 13: // MRS
  case 14:
  case 22: // data processing
  case 23: return rd == 15 ? IdleAccess{IDLE_ACCESS_REJECT} : IdleAccess{IDLE_ACCESS_NONE};
  case 9: // multiplies
  case 10: return rd == 15 || rn == 15 ? IdleAccess{IDLE_ACCESS_REJECT} : IdleAccess{IDLE_ACCESS_NONE};
  case 6: { // LDR, STR, LDRB, STRB: pre-indexed without write-back, a plain offset
    if (!(op & (1u << 24)) || (op & (1u << 21)) || rd == 15) return {IDLE_ACCESS_REJECT};
    uint32_t offset = op & 0xFFF;
    if (op & (1u << 25)) {
      if (((op >> 5) & 3) != 0 || rm == 15) return {IDLE_ACCESS_REJECT}; // LSL only
      offset = c->r[rm] << ((op >> 7) & 31);
    }
    uint32_t a = (op & (1u << 23)) ? reg(rn) + offset : reg(rn) - offset;
    uint32_t size = (op & (1u << 22)) ? 1 : 4;
    return (op & (1u << 20)) ? idleLoad(a, size) : idleStore(a, size);
  }
  case 12: { // LDRH, STRH, LDRSB, LDRSH
    uint32_t sh = (op >> 5) & 3;
    bool isLoad = op & (1u << 20);
    if (!(op & (1u << 24)) || (op & (1u << 21)) || rd == 15 || (!isLoad && sh != 1))
      return {IDLE_ACCESS_REJECT};
    uint32_t offset = (op & (1u << 22)) ? ((op >> 4) & 0xF0) | (op & 15) : c->r[rm];
    if (!(op & (1u << 22)) && rm == 15) return {IDLE_ACCESS_REJECT};
    uint32_t a = (op & (1u << 23)) ? reg(rn) + offset : reg(rn) - offset;
    uint32_t size = sh == 2 ? 1 : 2;
    return isLoad ? idleLoad(a, size) : idleStore(a, size);
  }
  default: return {IDLE_ACCESS_REJECT};
  }
}

// The same for a Thumb instruction.
inline IdleAccess idleThumbAccess(const CpuState* c, uint32_t op, uint32_t address) {
  uint32_t h = op >> 8;
  uint32_t rb = (op >> 3) & 7;
  if (h < 0x44) return {IDLE_ACCESS_NONE};  // shifts, add/subtract, immediates, ALU operations
  if (h == 0x45) return {IDLE_ACCESS_NONE}; // CMP with high registers
  if (h == 0x44 || h == 0x46)
    return ((op & 7) | ((op >> 4) & 8)) == 15 ? IdleAccess{IDLE_ACCESS_REJECT} : IdleAccess{IDLE_ACCESS_NONE};
  if (h < 0x48) return {IDLE_ACCESS_REJECT}; // BX
  if (h < 0x50) return idleLoad((address + 4 + (op & 0xFF) * 4) & ~3u, 4);
  if (h < 0x60) {
    // STR, STRH, STRB, LDSB, LDR, LDRH, LDRB, LDSH with a register offset.
    static constexpr uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    uint32_t kind = (h >> 1) & 7;
    uint32_t a = c->r[rb] + c->r[(op >> 6) & 7];
    return kind >= 3 ? idleLoad(a, sizes[kind]) : idleStore(a, sizes[kind]);
  }
  if (h < 0x90) {
    uint32_t size = h < 0x70 ? 4 : h < 0x80 ? 1 : 2;
    uint32_t a = c->r[rb] + ((op >> 6) & 31) * size;
    return (h & 8) ? idleLoad(a, size) : idleStore(a, size);
  }
  if (h < 0xA0) {
    uint32_t a = c->r[13] + (op & 0xFF) * 4;
    return (h & 8) ? idleLoad(a, 4) : idleStore(a, 4);
  }
  if (h < 0xB2) return {IDLE_ACCESS_NONE}; // ADD Rd, PC/SP; ADD SP
  if ((h >= 0xD0 && h < 0xDE) || (h >= 0xE0 && h < 0xE8)) return {IDLE_ACCESS_BRANCH};
  return {IDLE_ACCESS_REJECT};
}
