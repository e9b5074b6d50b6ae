// Exact idle skipping in the hardware profile (see core/hw_idle.h): the proof of a waiting
// loop with the interpreter itself, and the turns counted at once.
#include "core/hw_idle.h"

#include <bit>
#include <cstring>

#include "core/arm.h"
#include "core/cpu.h"
#include "core/debugport.h"
#include "core/emu.h"
#include "core/hw_bus.h"
#include "core/hw_io.h"
#include "core/hw_pipeline.h"
#include "core/hw_sched.h"
#include "core/idle.h"
#include "core/idle_access.h"
#include "core/memsystem.h"

bool g_hwIdleWaiting = false;
uint32_t g_hwIdleCandidate = 0;
int32_t g_hwPassEnd = 0;

namespace {

// Everything a turn of an accepted loop depends on besides memory: r0-r15, the CPSR and
// the SPSR (MRS reads it), the pipeline and the bus. Compared byte for byte.
struct TurnState {
  uint32_t registers[18];
  HwPipeline pipeline;
  uint32_t unused; // 0: no padding byte escapes the comparison
  HwBusState bus;
};
static_assert(sizeof(TurnState) == 18 * 4 + sizeof(HwPipeline) + 4 + sizeof(HwBusState), "no padding");

void capture(TurnState* s) {
  s->unused = 0;
  const CpuState* c = g_cpu;
  std::memcpy(s->registers, c->r, sizeof c->r);
  s->registers[16] = c->cpsr;
  s->registers[17] = c->spsr;
  s->pipeline = g_hwPipeline;
  hwBusCapture(&s->bus);
}

bool same(const TurnState& a, const TurnState& b) {
  // Word by word, without a library call: a proof compares a state at every instruction.
  static_assert(sizeof(TurnState) % 8 == 0);
  uint64_t differ = 0;
  for (size_t i = 0; i < sizeof a; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&a) + i, 8);
    std::memcpy(&y, reinterpret_cast<const uint8_t*>(&b) + i, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

using Watch = IdleWatch;

// How a load or a store of the loop is taken: its value or effect is fixed by the state
// compared between turns (ROM, BIOS, open bus, stores that go nowhere), it involves bytes
// that are watched, or the loop is not one that can be skipped.
enum Verdict { VERDICT_FIXED, VERDICT_WATCH, VERDICT_REJECT };

bool isWatchableMemory(uint32_t region) {
  return region == 2 || region == 3 || region == 5 || region == 7;
}

// Whether every I/O halfword from address to address + size - 1 passes the test.
template <bool (*Pure)(uint32_t)> bool ioHalfwordsPure(uint32_t address, uint32_t size) {
  for (uint32_t a = address & ~1u; a < address + size; a += 2)
    if (!Pure(a & 0x3FF)) return false;
  return true;
}

Verdict loadVerdict(uint32_t address, uint32_t size, const uint8_t** host) {
  uint32_t region = address >> 24;
  address &= ~(size - 1);
  if (isWatchableMemory(region)) {
    *host = memRanges[region] + (address & memMasks[region]);
    return VERDICT_WATCH;
  }
  if (region == 4) {
    if (address >= 0x04000400u) return debugPortCovers(address) ? VERDICT_REJECT : VERDICT_FIXED;
    if (!ioHalfwordsPure<hwIoLoadIsPure>(address, size)) return VERDICT_REJECT;
    *host = memRanges[4] + (address & 0x3FF);
    return VERDICT_WATCH;
  }
  // Video RAM (its mirror) and the save memory chips (their state machines) are left out.
  if (region == 6 || (region >= 13 && region < MEM_REGION_COUNT)) return VERDICT_REJECT;
  return VERDICT_FIXED; // BIOS, cartridge ROM, unmapped: fixed by the bus's state
}

Verdict storeVerdict(uint32_t address, uint32_t size, const uint8_t** host) {
  uint32_t region = address >> 24;
  // A store may move bytes anywhere in the eight bytes from its aligned word (palette RAM
  // widens a byte to a halfword): all of them are watched.
  address &= ~3u;
  if (isWatchableMemory(region)) {
    *host = memRanges[region] + (address & memMasks[region]);
    return VERDICT_WATCH;
  }
  if (region == 4) {
    if (address >= 0x04000400u || !ioHalfwordsPure<hwIoStoreIsPure>(address, size < 4 ? 2 : 4))
      return VERDICT_REJECT;
    *host = memRanges[4] + (address & 0x3FC);
    return VERDICT_WATCH;
  }
  if (region == 0 || region == 1 || (region >= 8 && region < 13) || region >= MEM_REGION_COUNT)
    return VERDICT_FIXED; // stores there change nothing
  return VERDICT_REJECT;
}

// The commonest waiting loop, a poll: a load of an I/O register or a word of memory, a
// compare of it with a constant and a conditional branch back to the load (VCOUNT polls,
// compiled C's while (REG_VCOUNT < 160);). What the poll loads and compares with.
struct Poll {
  bool valid = false;
  uint32_t rd = 0;      // the loaded register
  uint32_t address = 0; // what it loads: size bytes at an aligned address
  uint32_t size = 0;
  uint32_t value = 0;   // the compare's constant
  uint32_t cond = 0;    // the closing branch's condition
};

// The loop last proven: per position in its turn (0: just after the closing branch, the
// target's instruction next) the state there and the cycles of the instruction that runs
// from there; the bytes the turn reads and stores, and its code. position: where the last
// pass left the loop.
struct Loop {
  bool valid = false;
  bool thumb = false;
  uint32_t branch = 0;
  uint32_t length = 0;
  uint32_t position = 0;
  int32_t turnCycles = 0;
  TurnState states[IDLE_MAX_BODY];
  int32_t costs[IDLE_MAX_BODY];
  uint32_t watched = 0; // bit i: the instruction at position i reads or stores watched bytes
  Watch watches[IDLE_MAX_BODY];
  uint8_t code[4 * IDLE_MAX_BODY];
  Poll poll; // when the loop is a poll
};
Loop g_loop;
// A proof is running: the instructions it runs do not start another.
bool g_proving = false;

bool watchesUnchanged(const Loop& l) {
  for (uint32_t i = 0; i < l.length; ++i)
    if (((l.watched >> i) & 1) && !l.watches[i].unchanged()) return false;
  return true;
}

// The host bytes of the loop's code from target to branch, when they lie in one memory
// buffer that code runs from; null otherwise.
const uint8_t* codeOf(uint32_t target, uint32_t branch) {
  uint32_t region = target >> 24;
  if (region != branch >> 24 || region >= MEM_REGION_COUNT) return nullptr;
  bool fromBios = region == 0 && branch < MEM_BIOS_SIZE;
  if (!fromBios && !isWatchableMemory(region) && !(region >= 8 && region < 14)) return nullptr;
  uint32_t mask = memMasks[region];
  if ((branch & mask) < (target & mask) || (branch & mask) - (target & mask) != branch - target)
    return nullptr;
  return memRanges[region] + (target & mask);
}

// The state recorded at a position, at the current time: the processor, its pipeline and
// the bus, the prefetch buffer's times from the clock as it now stands.
void restore(const TurnState& s) {
  CpuState* c = g_cpu;
  std::memcpy(c->r, s.registers, sizeof c->r);
  c->cpsr = s.registers[16];
  c->spsr = s.registers[17];
  g_hwPipeline = s.pipeline;
  hwBusRestore(s.bus);
}

// From the loop's position, counts the instructions until the budget as the pass loop
// would run them (whole turns at once, single instructions at either end) and leaves the
// machine as they would: the pass ends inside the loop, which waits there. SETTLE false:
// the processor, pipeline and bus are left as they were; the caller restores the state of
// the position reached (l.states[l.position]) before anything looks at them.
template <bool SETTLE = true> void runOut(Loop& l, int32_t budget) {
  if (g_cycles & EMU_LEAVE_FLAG) return;
  int32_t cycles = g_cycles;
  uint32_t j = l.position;
  uint64_t counted = 0;
  auto single = [&] {
    cycles += l.costs[j];
    j = j + 1 == l.length ? 0 : j + 1;
    ++counted;
  };
  while (j != 0 && cycles < budget)
    single();
  if (cycles < budget) {
    int32_t turns = (budget - 1 - cycles) / l.turnCycles;
    cycles += turns * l.turnCycles;
    counted += static_cast<uint64_t>(turns) * l.length;
  }
  while (cycles < budget)
    single();
  g_cycles = cycles;
  if constexpr (SETTLE) restore(l.states[j]);
  l.position = j;
  g_hwIdleWaiting = true;
  g_instructionCount += counted;
  g_idleSkippedInstructions += counted;
}

// The poll a proven loop is, if it is one: three instructions, the load (of watched
// bytes, unsigned, aligned, its base register other than the loaded one and r15), the
// compare of the loaded register with a constant (executed always) and the closing
// conditional branch. The address comes from the registers at the start of the turn.
template <bool Thumb> Poll pollOf(const Loop& l) {
  Poll poll;
  if (l.length != 3 || !(l.watched & 1)) return poll;
  const uint32_t* r = l.states[0].registers;
  uint32_t rd, size, address, value, cond;
  if constexpr (Thumb) {
    uint16_t load, cmp, branch;
    std::memcpy(&load, l.code, 2);
    std::memcpy(&cmp, l.code + 2, 2);
    std::memcpy(&branch, l.code + 4, 2);
    uint32_t kind = load & 0xF800;
    size = kind == 0x6800 ? 4 : kind == 0x7800 ? 1 : kind == 0x8800 ? 2 : 0; // LDR, LDRB, LDRH
    rd = load & 7;
    uint32_t rb = (load >> 3) & 7;
    if (!size || rb == rd || (cmp & 0xF800) != 0x2800 || ((cmp >> 8) & 7) != rd) return poll;
    if ((branch & 0xF000) != 0xD000 || ((branch >> 8) & 15) >= 14) return poll;
    address = r[rb] + ((load >> 6) & 31) * size;
    value = cmp & 0xFF;
    cond = (branch >> 8) & 15;
  } else {
    uint32_t load, cmp, branch;
    std::memcpy(&load, l.code, 4);
    std::memcpy(&cmp, l.code + 4, 4);
    std::memcpy(&branch, l.code + 8, 4);
    if ((load >> 28) != 0xE || (cmp >> 28) != 0xE) return poll;
    rd = (load >> 12) & 15;
    uint32_t rn = (load >> 16) & 15, offset;
    if ((load & 0x0F300000) == 0x05100000) { // LDR, LDRB: immediate offset, pre-indexed
      size = (load & (1u << 22)) ? 1 : 4;
      offset = load & 0xFFF;
    } else if ((load & 0x0F7000F0) == 0x015000B0) { // LDRH: immediate offset, pre-indexed
      size = 2;
      offset = ((load >> 4) & 0xF0) | (load & 15);
    } else {
      return poll;
    }
    if (rd == 15 || rn == 15 || rn == rd) return poll;
    if ((cmp & 0x0FF00000) != 0x03500000 || ((cmp >> 16) & 15) != rd) return poll; // CMP Rd, #imm
    if ((branch & 0x0F000000) != 0x0A000000 || (branch >> 28) >= 14) return poll;  // B<cond>
    address = (load & (1u << 23)) ? r[rn] + offset : r[rn] - offset;
    value = std::rotr(cmp & 0xFF, int((cmp >> 8) & 15) * 2);
    cond = branch >> 28;
  }
  if (address & (size - 1)) return poll;
  poll = {true, rd, address, size, value, cond};
  return poll;
}

// What the poll's load reads now, as the bus gives it to the processor.
uint32_t pollValue(const Poll& q) {
  uint32_t region = q.address >> 24;
  if (region == 4) { // the proof took I/O loads only of registers read without effects
    uint32_t offset = q.address & 0x3FF;
    if (q.size == 4) return hwIoRead16(offset) | static_cast<uint32_t>(hwIoRead16(offset + 2)) << 16;
    uint32_t half = hwIoRead16(offset & 0x3FE);
    return q.size == 2 ? half : (half >> ((offset & 1) * 8)) & 0xFF;
  }
  uint32_t v = 0;
  std::memcpy(&v, memRanges[region] + (q.address & memMasks[region]), q.size);
  return v;
}

// N, Z, C and V (bits 31-28) of CMP a, b.
uint32_t compareFlags(uint32_t a, uint32_t b) {
  uint32_t result = a - b;
  return (result & CPSR_N) | (result == 0 ? CPSR_Z : 0) | (a >= b ? CPSR_C : 0) |
         (((a ^ b) & (a ^ result)) >> 31 ? CPSR_V : 0);
}

// A pass that starts where the last one left the poll l, in the state recorded there, after
// an event changed the bytes it loads. Its turns stay what they were but for the loaded
// register and the flags: every access and its time, the pipeline and the bus repeat. So
// the instructions are worked out on those two values alone, from where the loop waits up
// to the first position where they are those of every turn from now on; from there the
// turns are counted as before. Returns what hwIdleResume returns.
HwResume pollAdvance(Loop& l, int32_t budget) {
  const Poll& q = l.poll;
  const uint32_t value = pollValue(q);
  const uint32_t steady = compareFlags(value, q.value);
  auto taken = [&q](uint32_t flags) { return ((armConditionTable[q.cond] >> (flags >> 28)) & 1) != 0; };
  const bool waits = taken(steady);
  uint32_t j = l.position;
  uint32_t reg = l.states[j].registers[q.rd];
  uint32_t flags = l.states[j].registers[16] & 0xF0000000;
  int32_t cycles = g_cycles;
  uint64_t counted = 0;
  // Leaves the processor at position j with the values worked out.
  auto settle = [&] {
    TurnState s = l.states[j];
    s.registers[q.rd] = reg;
    s.registers[16] = (s.registers[16] & 0x0FFFFFFF) | flags;
    g_cycles = cycles;
    restore(s);
    g_instructionCount += counted;
    g_idleSkippedInstructions += counted;
    l.valid = false; // the recorded turn is no longer the loop's
  };
  while (!(waits && reg == value && flags == steady)) {
    if (cycles >= budget) { // the pass ends before the loop settles
      settle();
      return HW_RESUME_DONE;
    }
    if (j == 0) {
      reg = value;
    } else if (j == 1) {
      flags = compareFlags(reg, q.value);
    } else if (!taken(flags)) { // the wait is over: the interpreter takes the branch
      settle();
      return HW_RESUME_PARTIAL;
    }
    cycles += l.costs[j];
    ++counted;
    j = j == 2 ? 0 : j + 1;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    l.states[i].registers[q.rd] = value;
    l.states[i].registers[16] = (l.states[i].registers[16] & 0x0FFFFFFF) | steady;
  }
  l.watches[0].take(l.watches[0].host, q.size);
  l.position = j;
  g_cycles = cycles;
  g_instructionCount += counted;
  g_idleSkippedInstructions += counted;
  runOut(l, budget);
  return HW_RESUME_DONE;
}

// A pass that ran out inside the loop at its budget, while running freely: the events due
// there that touch neither the processor nor the bus run inside the pass
// (hwSchedRunQuiet), and while the loop still waits (what it reads unchanged, or a poll's
// turns worked out from its new value) the pass goes on to the next event, instead of
// ending at each: a program waiting for a line waits through hundreds of events a frame.
// Stops where the running slice would end, so that slices end where they do with a pass
// per event. Returns what hwIdleResume returns; budget: the pass's budget now.
HwResume waitThroughEvents(Loop& l, int32_t& budget) {
  // Such events look neither at the processor nor at the bus: the state of the position
  // the turns reach is put in place once, when the pass ends.
  bool settled = true;
  while (l.valid && g_hwIdleWaiting && g_emuState == EMU_RUN && !(g_cycles & EMU_LEAVE_FLAG) &&
         g_sliceUsed + g_cycles < SLICE_CYCLES) {
    int32_t next = hwSchedRunQuiet();
    if (!next) break;
    budget = next;
    if (watchesUnchanged(l)) {
      runOut<false>(l, budget);
      settled = false;
      continue;
    }
    // What the loop reads changed: the next pass looks at it, unless a poll's turns come
    // from the new value (the wait may end in this pass: the interpreter then goes on).
    // Either way the state is put in place from the recorded one.
    if (!l.poll.valid) break;
    g_hwIdleWaiting = false;
    settled = true;
    HwResume resumed = pollAdvance(l, budget);
    if (resumed != HW_RESUME_DONE) return resumed;
  }
  if (!settled) restore(l.states[l.position]);
  return HW_RESUME_DONE;
}

// PROOF_DONE: the loop is proven and the pass ran out inside it. PROOF_STOPPED: the budget
// was reached or the loop left; nothing is decided. PROOF_ENDED: an instruction ended the
// pass. PROOF_REJECTED: the loop cannot be skipped.
enum ProofResult { PROOF_DONE, PROOF_STOPPED, PROOF_ENDED, PROOF_REJECTED };

// Runs the loop with the interpreter, instruction by instruction from the start of a turn,
// recording before each instruction the state and after it the cycles it took and the
// bytes it read or stored. The loop is proven at the first position whose state repeats
// the one recorded there a turn before: from then on every turn repeats that last one.
// (A first turn that read a value the last event had just changed, or a prefetch buffer
// still filling, only delays that by an instruction or a turn; three turns decide.)
template <bool Thumb> ProofResult proveTurns(Loop& l, uint32_t target, int32_t budget) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  CpuState* c = g_cpu;
  const HwPipeline& p = g_hwPipeline;
  const uint32_t length = l.length;
  int32_t cyclesAt[IDLE_MAX_BODY];
  uint32_t seen = 0;
  l.watched = 0;
  TurnState now;
  for (uint32_t n = 0, i = 0; n < 3 * length; ++n, i = i + 1 == length ? 0 : i + 1) {
    // The pass ends exactly where the loop would have ended it.
    if (g_cycles >= budget || (g_cycles & EMU_LEAVE_FLAG)) return PROOF_STOPPED;
    uint32_t address = target + i * size;
    if (c->r[15] != address + size || p.r15 != c->r[15] || p.state != (Thumb ? CPSR_T : 0u))
      return PROOF_STOPPED;
    if ((seen >> i) & 1) {
      capture(&now);
      if (same(now, l.states[i])) {
        l.valid = true;
        l.poll = pollOf<Thumb>(l);
        l.turnCycles = g_cycles - cyclesAt[i];
        l.position = i;
        runOut(l, budget);
        return PROOF_DONE;
      }
      l.states[i] = now;
    } else {
      capture(&l.states[i]);
      seen |= 1u << i;
    }
    cyclesAt[i] = g_cycles;
    // The opcode that runs is the pipeline's copy.
    uint32_t op = p.op[0];
    IdleAccess access = Thumb ? idleThumbAccess(c, op, address) : idleArmAccess(c, op, address);
    bool last = i + 1 == length;
    if (access.kind == IDLE_ACCESS_REJECT || (access.kind == IDLE_ACCESS_BRANCH) != last)
      return PROOF_REJECTED;
    Watch* watch = nullptr;
    l.watched &= ~(1u << i);
    if (access.kind == IDLE_ACCESS_LOAD || access.kind == IDLE_ACCESS_STORE) {
      bool isLoad = access.kind == IDLE_ACCESS_LOAD;
      const uint8_t* host = nullptr;
      Verdict verdict = isLoad ? loadVerdict(access.address, access.size, &host)
                               : storeVerdict(access.address, access.size, &host);
      if (verdict == VERDICT_REJECT) return PROOF_REJECTED;
      if (verdict == VERDICT_WATCH) {
        watch = &l.watches[i];
        watch->take(host, isLoad ? access.size : 8);
        l.watched |= 1u << i;
      }
    }
    EmuState state = g_emuState;
    if constexpr (Thumb)
      hwThumbStep();
    else
      hwArmStep();
    // The instructions taken here end a pass only by taking an interrupt in a store (which
    // flags the cycles) or by leaving the pipeline to the next pass.
    if ((g_cycles & EMU_LEAVE_FLAG) || p.r15 != c->r[15] || g_emuState != state) return PROOF_ENDED;
    l.costs[i] = g_cycles - cyclesAt[i];
    if (watch && !watch->unchanged()) return PROOF_REJECTED;                       // a store changed a byte
    if (c->r[15] != (last ? target : address + size) + size) return PROOF_STOPPED; // the loop was left
  }
  return PROOF_REJECTED;
}

template <bool Thumb> bool prove(uint32_t branch, uint32_t target, int32_t budget) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  if (g_cycles & EMU_LEAVE_FLAG) return true; // the pass ends at this instruction anyway
  const uint8_t* code = codeOf(target, branch);
  if (!code || target > branch || branch - target >= IDLE_MAX_BODY * size) {
    idleReject(branch);
    return true;
  }
  uint32_t length = (branch - target) / size + 1;
  Loop& l = g_loop;
  if (l.valid && l.branch == branch && l.thumb == Thumb && std::memcmp(code, l.code, length * size) == 0 &&
      watchesUnchanged(l)) {
    TurnState start;
    capture(&start);
    if (same(start, l.states[0])) {
      l.position = 0;
      runOut(l, budget);
      return true;
    }
  }
  l.valid = false;
  l.thumb = Thumb;
  l.branch = branch;
  l.length = length;
  std::memcpy(l.code, code, length * size);
  switch (proveTurns<Thumb>(l, target, budget)) {
  case PROOF_ENDED: return false;
  case PROOF_REJECTED: idleReject(branch); return true;
  default: return true;
  }
}

} // namespace

bool hwIdleLoop(bool thumb, uint32_t branch, uint32_t target, int32_t budget) {
  if (g_proving || !g_idleSkip) return true;
  g_proving = true;
  bool more = thumb ? prove<true>(branch, target, budget) : prove<false>(branch, target, budget);
  g_proving = false;
  return more;
}

bool hwIdleTakeCandidate(bool thumb, int32_t end) {
  uint32_t pc = g_hwIdleCandidate;
  g_hwIdleCandidate = 0;
  uint32_t size = thumb ? 2 : 4;
  uint32_t branch = pc - 2 * size;
  if (!g_idleSkip || idleRejected(branch)) {
    g_idleBusy = pc;
    return true;
  }
  return hwIdleLoop(thumb, branch, g_cpu->r[15] - size, end);
}

HwResume hwIdleResume(bool thumb, int32_t& budget) {
  g_hwIdleWaiting = false;
  Loop& l = g_loop;
  // A pass of a cycle or a few (traces, single steps) interprets.
  if (!l.valid || l.thumb != thumb || !g_idleSkip || budget <= l.turnCycles) return HW_RESUME_NONE;
  const uint8_t* code = codeOf(l.branch - (l.length - 1) * (thumb ? 2 : 4), l.branch);
  if (!code || std::memcmp(code, l.code, l.length * (thumb ? 2 : 4)) != 0) return HW_RESUME_NONE;
  TurnState now;
  capture(&now);
  if (!same(now, l.states[l.position])) return HW_RESUME_NONE;
  if (!watchesUnchanged(l)) {
    if (!l.poll.valid) return HW_RESUME_NONE;
    HwResume resumed = pollAdvance(l, budget);
    return resumed == HW_RESUME_DONE ? waitThroughEvents(l, budget) : resumed;
  }
  runOut(l, budget);
  return waitThroughEvents(l, budget);
}

void hwIdleForget() {
  g_hwIdleWaiting = false;
  g_loop.valid = false;
}
