// Exact idle skipping (see core/idle.h): the proof of a waiting loop, the turns counted at
// once, and the passes of a proven loop that the scheduler runs between its events.
#include "core/idle.h"

#include <cstdlib>
#include <cstring>

#include "core/alu.h"
#include "core/arm.h"
#include "core/cpu.h"
#include "core/debugport.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/thumb.h"

namespace {
uint32_t idleSkipFromEnvironment() {
  const char* off = std::getenv("VARNEL_NO_IDLE_SKIP");
  return off && *off && std::strcmp(off, "0") != 0 ? 0 : 1;
}
} // namespace

uint32_t g_idleSkip = idleSkipFromEnvironment();
uint64_t g_idleSkippedInstructions = 0;
uint32_t g_idleRejected[IDLE_REJECTION_SLOTS];

namespace {
uint32_t slotOf(uint32_t address) {
  return (address >> 1) % IDLE_REJECTION_SLOTS;
}
void reject(uint32_t address) {
  g_idleRejected[slotOf(address)] = address;
}
} // namespace

void idleForgetRejections() {
  // 1 is never the address of an instruction.
  for (uint32_t i = 0; i < IDLE_REJECTION_SLOTS; ++i)
    g_idleRejected[i] = 1;
}

namespace {

// r0-r15 and the CPSR: everything a loop of the accepted instructions can change.
constexpr uint32_t IDLE_WORDS = 17;

void saveRegisters(const CpuState* c, uint32_t* words) {
  std::memcpy(words, c->r, sizeof c->r);
  words[16] = c->cpsr;
}
void loadRegisters(CpuState* c, const uint32_t* words) {
  std::memcpy(c->r, words, sizeof c->r);
  c->cpsr = words[16];
}
bool sameRegisters(const CpuState* c, const uint32_t* words) {
  uint32_t differ = c->cpsr ^ words[16];
  for (int i = 0; i < 16; ++i)
    differ |= c->r[i] ^ words[i];
  return differ == 0;
}

// Bytes the loop reads or stores, as they were when it was proven: eight bytes from an
// address, of which mask selects those that count. A store may move bytes anywhere in
// the aligned eight bytes around its address (an I/O register takes the whole halfword,
// palette RAM widens a byte), so a store watches all eight; a load watches its own.
// Every buffer has eight spare bytes after its end, so eight bytes can always be read.
struct Watch {
  const uint8_t* host;
  uint64_t mask;
  uint64_t bytes;

  static uint64_t read(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  void take(uint32_t address, uint32_t size) {
    host = memHostPtr(address);
    mask = size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
    bytes = read(host);
  }
  bool unchanged() const { return ((read(host) ^ bytes) & mask) == 0; }
};

enum AccessKind { ACCESS_NONE, ACCESS_LOAD, ACCESS_STORE, ACCESS_BRANCH, ACCESS_REJECT };
struct Access {
  AccessKind kind;
  uint32_t address = 0;
  uint32_t size = 0;
};

Access load(uint32_t address, uint32_t size) {
  return {ACCESS_LOAD, address, size};
}

// A store is accepted when its store routine writes bytes and nothing else.
Access store(uint32_t address, uint32_t size) {
  // The debug register block prints and ends runs: no store there is quiet.
  if (debugPortCovers(address)) return {ACCESS_REJECT};
  if (memRegionOf(address) == 4 && address < 0x08000000u && size > 1) {
    if (!ioStoreIsQuiet(address) || (size == 4 && !ioStoreIsQuiet(address + 2))) return {ACCESS_REJECT};
  }
  return {ACCESS_STORE, address, size};
}

// What an ARM instruction at address would touch, from the registers before it runs.
Access armAccess(const CpuState* c, uint32_t op, uint32_t address) {
  if ((op >> 28) == 0xF) return {ACCESS_NONE}; // never executes
  uint32_t rd = (op >> 12) & 15, rn = (op >> 16) & 15, rm = op & 15;
  auto reg = [&](uint32_t r) { return r == 15 ? address + 8 : c->r[r]; };
  switch (armDispatchRules[armDispatchIndex(op)]) {
  case 1: return {ACCESS_BRANCH};
  case 13: // MRS
  case 14:
  case 22: // data processing
  case 23: return rd == 15 ? Access{ACCESS_REJECT} : Access{ACCESS_NONE};
  case 9: // multiplies
  case 10: return rd == 15 || rn == 15 ? Access{ACCESS_REJECT} : Access{ACCESS_NONE};
  case 6: { // LDR, STR, LDRB, STRB: pre-indexed without write-back, a plain offset
    if (!(op & (1u << 24)) || (op & (1u << 21)) || rd == 15) return {ACCESS_REJECT};
    uint32_t offset = op & 0xFFF;
    if (op & (1u << 25)) {
      if (((op >> 5) & 3) != 0 || rm == 15) return {ACCESS_REJECT}; // LSL only
      offset = c->r[rm] << ((op >> 7) & 31);
    }
    uint32_t a = (op & (1u << 23)) ? reg(rn) + offset : reg(rn) - offset;
    uint32_t size = (op & (1u << 22)) ? 1 : 4;
    return (op & (1u << 20)) ? load(a, size) : store(a, size);
  }
  case 12: { // LDRH, STRH, LDRSB, LDRSH
    uint32_t sh = (op >> 5) & 3;
    bool isLoad = op & (1u << 20);
    if (!(op & (1u << 24)) || (op & (1u << 21)) || rd == 15 || (!isLoad && sh != 1)) return {ACCESS_REJECT};
    uint32_t offset = (op & (1u << 22)) ? ((op >> 4) & 0xF0) | (op & 15) : c->r[rm];
    if (!(op & (1u << 22)) && rm == 15) return {ACCESS_REJECT};
    uint32_t a = (op & (1u << 23)) ? reg(rn) + offset : reg(rn) - offset;
    uint32_t size = sh == 2 ? 1 : 2;
    return isLoad ? load(a, size) : store(a, size);
  }
  default: return {ACCESS_REJECT};
  }
}

// The same for a Thumb instruction.
Access thumbAccess(const CpuState* c, uint32_t op, uint32_t address) {
  uint32_t h = op >> 8;
  uint32_t rb = (op >> 3) & 7;
  if (h < 0x44) return {ACCESS_NONE}; // shifts, add/subtract, immediates, ALU operations
  if (h == 0x45) return {ACCESS_NONE}; // CMP with high registers
  if (h == 0x44 || h == 0x46) return ((op & 7) | ((op >> 4) & 8)) == 15 ? Access{ACCESS_REJECT} : Access{ACCESS_NONE};
  if (h < 0x48) return {ACCESS_REJECT}; // BX
  if (h < 0x50) return load((address + 4 + (op & 0xFF) * 4) & ~3u, 4);
  if (h < 0x60) {
    // STR, STRH, STRB, LDSB, LDR, LDRH, LDRB, LDSH with a register offset.
    static constexpr uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    uint32_t kind = (h >> 1) & 7;
    uint32_t a = c->r[rb] + c->r[(op >> 6) & 7];
    return kind >= 3 ? load(a, sizes[kind]) : store(a, sizes[kind]);
  }
  if (h < 0x90) {
    uint32_t size = h < 0x70 ? 4 : h < 0x80 ? 1 : 2;
    uint32_t a = c->r[rb] + ((op >> 6) & 31) * size;
    return (h & 8) ? load(a, size) : store(a, size);
  }
  if (h < 0xA0) {
    uint32_t a = c->r[13] + (op & 0xFF) * 4;
    return (h & 8) ? load(a, 4) : store(a, 4);
  }
  if (h < 0xB2) return {ACCESS_NONE}; // ADD Rd, PC/SP; ADD SP
  if ((h >= 0xD0 && h < 0xDE) || (h >= 0xE0 && h < 0xE8)) return {ACCESS_BRANCH};
  return {ACCESS_REJECT};
}

// One instruction exactly as the pass loops run it: fetch, fetch cost, condition (ARM),
// handler.
template <bool Thumb> bool step(CpuState* c) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  uint32_t pc = c->r[15] + size;
  c->r[15] = pc;
  uint32_t address = pc - 2 * size;
  uint32_t op = 0;
  std::memcpy(&op, memHostPtr(address), size); // little-endian host
  g_cycles += (Thumb ? memSeqCost16 : memSeqCost32)[memRegionOf(address)];
  if constexpr (Thumb) {
    return thumbDispatchTable[op >> 8](c, op);
  } else {
    uint32_t cond = op >> 28;
    if (cond != 0xE && !((armConditionTable[cond] >> aluConditionFlags(c->cpsr)) & 1)) return true;
    return armDispatchTable[armDispatchIndex(op)](c, op);
  }
}

// The proven loop: per position in the turn (0 = just after the closing branch, the
// target's instruction next), the registers there and the cycles of the instruction that
// runs from there.
struct Loop {
  bool ready = false;
  bool thumb = false;
  uint32_t length = 0;
  uint32_t position = 0;
  int32_t turnCycles = 0;
  int32_t costs[IDLE_MAX_BODY];
  uint32_t registers[IDLE_MAX_BODY][IDLE_WORDS];
  uint32_t watchCount = 0;
  Watch watches[IDLE_MAX_BODY];
};
Loop g_loop;

// Instructions from position until the budget is reached, as the pass loop would run
// them: whole turns at once, single instructions at either end. Returns the number.
uint32_t runTurns(Loop& l, int32_t& cycles, int32_t budget) {
  uint32_t counted = 0;
  uint32_t j = l.position;
  while (j != 0 && cycles < budget) {
    cycles += l.costs[j];
    j = j + 1 == l.length ? 0 : j + 1;
    ++counted;
  }
  if (cycles < budget) {
    int32_t turns = (budget - 1 - cycles) / l.turnCycles;
    cycles += turns * l.turnCycles;
    counted += uint32_t(turns) * l.length;
  }
  while (cycles < budget) {
    cycles += l.costs[j];
    j = j + 1 == l.length ? 0 : j + 1;
    ++counted;
  }
  l.position = j;
  return counted;
}

// TURN_STOPPED: the pass ended or the loop was left; nothing is decided.
enum TurnResult { TURN_REPEATS, TURN_CHANGED, TURN_REJECTED, TURN_STOPPED };

// Runs one turn of the loop from target with the handlers, from the start of a turn,
// recording each instruction's cycles, the registers between instructions and the bytes
// the turn reads and stores. Adds the instructions it ran to executed.
template <bool Thumb>
TurnResult stepTurn(Loop& l, uint32_t target, uint32_t length, int32_t budget, uint32_t& executed) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  CpuState* c = g_cpu;
  if (c->r[15] != target + size) return TURN_STOPPED; // the closing branch was not taken
  l.watchCount = 0;
  saveRegisters(c, l.registers[0]);
  for (uint32_t i = 0; i < length; ++i) {
    // The pass ends exactly where the loop would have ended it.
    if (g_cycles >= budget) return TURN_STOPPED;
    uint32_t address = target + i * size;
    uint32_t op = 0;
    std::memcpy(&op, memHostPtr(address), size);
    Access access = Thumb ? thumbAccess(c, op, address) : armAccess(c, op, address);
    bool last = i + 1 == length;
    if (access.kind == ACCESS_REJECT || (access.kind == ACCESS_BRANCH) != last) return TURN_REJECTED;
    Watch& watch = l.watches[l.watchCount];
    if (access.kind == ACCESS_STORE) watch.take(access.address & ~3u, 8);
    if (access.kind == ACCESS_LOAD) watch.take(access.address, access.size);
    int32_t before = g_cycles;
    bool next = step<Thumb>(c);
    ++executed;
    l.costs[i] = g_cycles - before;
    // The accepted instructions always continue the pass; should one not, the pass ends
    // after it all the same.
    if (!next) {
      g_cycles |= EMU_LEAVE_FLAG;
      return TURN_STOPPED;
    }
    if (access.kind == ACCESS_LOAD || access.kind == ACCESS_STORE) {
      if (!watch.unchanged()) return TURN_REJECTED; // a store changed a byte
      ++l.watchCount;
    }
    if (!last) {
      if (c->r[15] != address + 2 * size) return TURN_REJECTED; // cannot happen: nothing accepted jumps
      saveRegisters(c, l.registers[i + 1]);
    }
  }
  if (g_cycles & EMU_LEAVE_FLAG) return TURN_STOPPED;
  // Back at the start of the turn with the same registers: from here every turn repeats.
  return sameRegisters(c, l.registers[0]) ? TURN_REPEATS : TURN_CHANGED;
}

// After the closing branch at branch was taken back to target, at the start of a turn:
// runs turns with the handlers until one repeats, and then counts the rest of the pass.
// Returns the instructions executed and counted.
template <bool Thumb> uint32_t proveLoop(uint32_t branch, uint32_t target, int32_t budget) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  Loop& l = g_loop;
  uint32_t mask = memMasks[memRegionOf(branch)];
  // One region buffer holds the whole body, without wrapping round its end.
  if (!g_idleSkip || target > branch || branch - target >= IDLE_MAX_BODY * size ||
      memRegionOf(target) != memRegionOf(branch) || (branch & mask) - (target & mask) != branch - target) {
    reject(branch);
    return 0;
  }
  uint32_t length = (branch - target) / size + 1;
  l.ready = false;
  uint32_t executed = 0;
  // The first turn may have read a value that the last scanline event had just changed:
  // a second turn decides. A loop whose registers change in two turns in a row is busy.
  TurnResult result = stepTurn<Thumb>(l, target, length, budget, executed);
  if (result == TURN_CHANGED) result = stepTurn<Thumb>(l, target, length, budget, executed);
  if (result != TURN_REPEATS) {
    if (result != TURN_STOPPED) reject(branch);
    return executed;
  }
  int32_t turn = 0;
  for (uint32_t i = 0; i < length; ++i)
    turn += l.costs[i];
  if (turn <= 0) {
    reject(branch);
    return executed;
  }
  l.thumb = Thumb;
  l.length = length;
  l.turnCycles = turn;
  l.position = 0;
  uint32_t counted = runTurns(l, g_cycles, budget);
  loadRegisters(g_cpu, l.registers[l.position]);
  l.ready = true;
  g_idleSkippedInstructions += counted;
  return executed + counted;
}

} // namespace

uint32_t idleArmLoop(uint32_t address, uint32_t op, int32_t budget) {
  uint32_t target = address + 8 + (uint32_t(int32_t(op << 8) >> 6));
  return proveLoop<false>(address, target, budget);
}

uint32_t idleThumbLoop(uint32_t address, uint32_t target, int32_t budget) {
  return proveLoop<true>(address, target, budget);
}

bool idleWaiting() {
  return g_loop.ready;
}

void idleForget() {
  g_loop.ready = false;
}

int32_t idleWaitPass(int32_t budget) {
  Loop& l = g_loop;
  CpuState* c = g_cpu;
  // What the interpreters do with the step-over permission at the start of a pass; no
  // breakpoint is set while a loop waits.
  if (!l.thumb || g_thumbBreakpointsEnabled) g_stepOverBreakpoint = 0;
  int32_t cycles = 0;
  if (budget > 0) {
    uint32_t counted = runTurns(l, cycles, budget);
    loadRegisters(c, l.registers[l.position]);
    g_instructionCount += counted;
    g_idleSkippedInstructions += counted;
  }
  g_cycles = cycles;
  return cycles;
}

bool idleStillWaiting() {
  const Loop& l = g_loop;
  if (!l.ready || !g_idleSkip || g_bpAnySet || g_emuState != EMU_RUN) return false;
  if (!sameRegisters(g_cpu, l.registers[l.position])) return false;
  for (uint32_t i = 0; i < l.watchCount; ++i)
    if (!l.watches[i].unchanged()) return false;
  return true;
}
