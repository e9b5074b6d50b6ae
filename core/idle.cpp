// Exact idle skipping (see core/idle.h): the proof of a waiting loop, the turns counted at
// once, and the passes of a proven loop that the scheduler runs between its events.
#include "core/idle.h"
#include "core/idle_access.h"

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
uint32_t g_idleBusy = 1;

namespace {
uint32_t slotOf(uint32_t address) {
  return (address >> 1) % IDLE_REJECTION_SLOTS;
}
} // namespace

void idleReject(uint32_t address) {
  g_idleRejected[slotOf(address)] = address;
}

void idleForgetRejections() {
  // 1 is never the address of an instruction.
  for (uint32_t i = 0; i < IDLE_REJECTION_SLOTS; ++i)
    g_idleRejected[i] = 1;
  g_idleBusy = 1;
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

// Bytes the loop reads or stores, as they were when it was proven. A store may move bytes
// anywhere in the aligned eight bytes around its address (an I/O register takes the whole
// halfword, palette RAM widens a byte), so a store watches all eight; a load watches its
// own.
using Watch = IdleWatch;

constexpr IdleAccessKind ACCESS_LOAD = IDLE_ACCESS_LOAD;
constexpr IdleAccessKind ACCESS_STORE = IDLE_ACCESS_STORE;
constexpr IdleAccessKind ACCESS_BRANCH = IDLE_ACCESS_BRANCH;
constexpr IdleAccessKind ACCESS_REJECT = IDLE_ACCESS_REJECT;
using Access = IdleAccess;

// The classic machine takes a store when its store routine writes bytes and nothing else.
Access quietStore(Access access) {
  uint32_t address = access.address, size = access.size;
  // The debug register block prints and ends runs: no store there is quiet.
  if (debugPortCovers(address)) return {ACCESS_REJECT};
  if (memRegionOf(address) == 4 && address < 0x08000000u && size > 1) {
    if (!ioStoreIsQuiet(address) || (size == 4 && !ioStoreIsQuiet(address + 2))) return {ACCESS_REJECT};
  }
  return access;
}

} // namespace

namespace {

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
    Access access = Thumb ? idleThumbAccess(c, op, address) : idleArmAccess(c, op, address);
    if (access.kind == ACCESS_STORE) access = quietStore(access);
    bool last = i + 1 == length;
    if (access.kind == ACCESS_REJECT || (access.kind == ACCESS_BRANCH) != last) return TURN_REJECTED;
    Watch& watch = l.watches[l.watchCount];
    if (access.kind == ACCESS_STORE) watch.take(memHostPtr(access.address & ~3u), 8);
    if (access.kind == ACCESS_LOAD) watch.take(memHostPtr(access.address), access.size);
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
    idleReject(branch);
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
    if (result != TURN_STOPPED) idleReject(branch);
    return executed;
  }
  int32_t turn = 0;
  for (uint32_t i = 0; i < length; ++i)
    turn += l.costs[i];
  if (turn <= 0) {
    idleReject(branch);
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
