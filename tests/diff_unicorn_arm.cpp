// Differential test of the ARM interpreter against a reference CPU (Unicorn, TI925T model:
// an ARMv4T core). Random instruction words of the classes where this interpreter follows the
// architecture run once in each, from the same random registers (every mode's bank) and the
// same random memory; registers, banks, PSRs and memory must agree afterwards.
//
// Cases where this system settles behaviour differently from ARMv4T, or where ARMv4T leaves
// it unpredictable, are excluded by the rules below, each with its reason.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <bit>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_cpu.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "tests/test_util.h"
#include "tests/unicorn_util.h"

namespace {

constexpr uint32_t DIFF_SEED = 0x4A5D1F0B;
constexpr int DIFF_CASES = 24000;
constexpr uint32_t WINDOW = 0x03000000; // internal work RAM, mapped in both
constexpr uint32_t WINDOW_SIZE = 0x8000;
constexpr uint32_t SLOT = 0x03004000; // where each case's instruction is placed
constexpr int RANDOMISE_MEMORY_EVERY = 500;

constexpr uint32_t MODES[] = {CPU_MODE_USER, CPU_MODE_FIQ, CPU_MODE_IRQ,   CPU_MODE_SVC,
                              CPU_MODE_ABT,  CPU_MODE_UND, CPU_MODE_SYSTEM};
constexpr uint32_t EXCEPTION_MODES[] = {CPU_MODE_FIQ, CPU_MODE_SVC, CPU_MODE_ABT, CPU_MODE_IRQ, CPU_MODE_UND};

bool hasSpsr(uint32_t mode) {
  return mode != CPU_MODE_USER && mode != CPU_MODE_SYSTEM;
}

enum DiffClass {
  CLASS_DP_IMMEDIATE,
  CLASS_DP_SHIFT_IMMEDIATE,
  CLASS_DP_SHIFT_REGISTER,
  CLASS_MULTIPLY,
  CLASS_MULTIPLY_LONG,
  CLASS_MRS,
  CLASS_MSR_REGISTER,
  CLASS_MSR_IMMEDIATE,
  CLASS_BRANCH,
  CLASS_BX,
  CLASS_SINGLE_IMMEDIATE,
  CLASS_SINGLE_REGISTER,
  CLASS_HALFWORD,
  CLASS_BLOCK,
  CLASS_COUNT
};
const char* const CLASS_NAMES[CLASS_COUNT] = {"data processing, immediate",
                                              "data processing, shift by immediate",
                                              "data processing, shift by register",
                                              "MUL/MLA",
                                              "long multiplies",
                                              "MRS",
                                              "MSR register",
                                              "MSR immediate",
                                              "B/BL",
                                              "BX",
                                              "LDR/STR immediate offset",
                                              "LDR/STR register offset",
                                              "halfword and signed transfers",
                                              "LDM/STM"};

// The registers of every mode, as the programmer sees them.
struct LogicalState {
  uint32_t user[15];
  uint32_t fiq[7];     // r8-r14 of FIQ mode
  uint32_t bank[4][2]; // r13-r14 of Supervisor, Abort, IRQ, Undefined
  uint32_t spsrs[5];   // FIQ, Supervisor, Abort, IRQ, Undefined
  uint32_t cpsr;

  static int bankIndex(uint32_t mode) {
    switch (mode) {
    case CPU_MODE_SVC: return 0;
    case CPU_MODE_ABT: return 1;
    case CPU_MODE_IRQ: return 2;
    case CPU_MODE_UND: return 3;
    default: return -1;
    }
  }
  template <typename Self> static auto slot(Self* s, uint32_t mode, int n) {
    if (mode == CPU_MODE_FIQ && n >= 8) return &s->fiq[n - 8];
    if (n >= 13 && bankIndex(mode) >= 0) return &s->bank[bankIndex(mode)][n - 13];
    return &s->user[n];
  }
  uint32_t& reg(uint32_t mode, int n) { return *slot(this, mode, n); }
  uint32_t reg(uint32_t mode, int n) const { return *slot(this, mode, n); }
  uint32_t& spsr(uint32_t mode) { return spsrs[mode == CPU_MODE_FIQ ? 0 : bankIndex(mode) + 1]; }
  uint32_t mode() const { return cpsr & CPU_MODE_MASK; }
};

struct DiffCase {
  DiffClass cls;
  uint32_t op;
  LogicalState state;
};

// ---- Random generation ---------------------------------------------------------------------

class Random {
public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  uint32_t next() { return uint32_t(rng_()); }
  uint32_t below(uint32_t n) { return next() % n; }
  bool chance(uint32_t n) { return below(n) == 0; } // 1 in n
  uint32_t value() {
    static const uint32_t specials[] = {0,    1,     2,          31,         32,         33,
                                        0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    return chance(6) ? specials[below(std::size(specials))] : next();
  }
  uint32_t mode() { return MODES[below(std::size(MODES))]; }
  // A PSR value both sides store alike: flags, I, F, a valid mode, optionally T.
  uint32_t psr(bool thumb) { return (next() & 0xF00000C0) | (thumb && chance(4) ? CPSR_T : 0) | mode(); }
  // An address inside the window, away from its edges.
  uint32_t pointer() {
    uint32_t p = WINDOW + 0x1000 + below(WINDOW_SIZE - 0x2000);
    return chance(8) ? p : p & ~3u;
  }

private:
  std::mt19937 rng_;
};

uint32_t randomCondition(Random& r) {
  return r.chance(2) ? 0xE : r.below(16);
}

DiffCase generateCase(Random& r) {
  DiffCase t{};
  LogicalState& s = t.state;
  for (uint32_t& v : s.user)
    v = r.value();
  for (uint32_t& v : s.fiq)
    v = r.value();
  for (auto& b : s.bank)
    b[0] = r.value(), b[1] = r.value();
  for (uint32_t& v : s.spsrs)
    v = r.psr(true);
  s.cpsr = r.psr(false);
  uint32_t mode = s.mode();

  t.cls = DiffClass(r.below(CLASS_COUNT));
  uint32_t cond = randomCondition(r) << 28;
  uint32_t rn = r.below(16), rd = r.below(16), rs = r.below(16), rm = r.below(16);
  uint32_t s20 = r.below(2) << 20;
  uint32_t op = 0;
  // r15 is not a register of the state: point registers through this to shape their values.
  auto setReg = [&](uint32_t n, uint32_t v) {
    if (n != 15) s.reg(mode, int(n)) = v;
  };
  switch (t.cls) {
  case CLASS_DP_IMMEDIATE:
  case CLASS_DP_SHIFT_IMMEDIATE:
  case CLASS_DP_SHIFT_REGISTER: {
    uint32_t opcode = r.below(16);
    if (opcode >= 8 && opcode <= 11) s20 = 1 << 20; // TST..CMN exist only with S
    // Mostly the architecture's zero in the unused register field.
    if (opcode >= 8 && opcode <= 11 && !r.chance(8)) rd = 0;
    if ((opcode == 13 || opcode == 15) && !r.chance(8)) rn = 0;
    op = cond | opcode << 21 | s20 | rn << 16 | rd << 12;
    if (t.cls == CLASS_DP_IMMEDIATE)
      op |= 1 << 25 | (r.next() & 0xFFF);
    else if (t.cls == CLASS_DP_SHIFT_IMMEDIATE)
      op |= (r.next() & 0xFE0) | rm;
    else
      op |= rs << 8 | r.below(4) << 5 | 1 << 4 | rm;
    break;
  }
  case CLASS_MULTIPLY: {
    uint32_t accumulate = r.below(2);
    if (!accumulate && !r.chance(8)) rn = 0;
    op = cond | accumulate << 21 | s20 | rd << 16 | rn << 12 | rs << 8 | 0x90 | rm;
    break;
  }
  case CLASS_MULTIPLY_LONG:
    op = cond | (8 + r.below(8)) << 20 | rd << 16 | rn << 12 | rs << 8 | 0x90 | rm;
    break;
  case CLASS_MRS: op = cond | 0x010F0000 | r.below(2) << 22 | rd << 12; break;
  case CLASS_MSR_REGISTER: {
    bool spsr = r.chance(2);
    uint32_t mask = r.chance(4) ? r.below(16) : 9; // mostly c and f
    op = cond | 0x0120F000 | uint32_t(spsr) << 22 | mask << 16 | rm;
    if (!r.chance(8)) setReg(rm, r.psr(spsr));
    break;
  }
  case CLASS_MSR_IMMEDIATE: {
    uint32_t mask = r.chance(4) ? r.below(16) : 8;                         // mostly f
    uint32_t imm = r.chance(4) ? (r.next() & 0xFFF) : 0x200 | r.below(16); // mostly flags only
    op = cond | 0x0320F000 | r.below(2) << 22 | mask << 16 | imm;
    break;
  }
  case CLASS_BRANCH: {
    uint32_t offset = r.chance(2) ? r.next() & 0xFFFFFF : (r.below(0x1000) - 0x800) & 0xFFFFFF;
    op = cond | 0x0A000000 | r.below(2) << 24 | offset;
    break;
  }
  case CLASS_BX:
    op = cond | 0x012FFF10 | rm;
    if (r.chance(8)) op ^= (r.next() & 0xFFF) << 8;
    break;
  case CLASS_SINGLE_IMMEDIATE:
  case CLASS_SINGLE_REGISTER: {
    op = cond | 0x04000000 | (r.next() & 0x1F) << 20 | rn << 16 | rd << 12;
    if (t.cls == CLASS_SINGLE_IMMEDIATE) {
      op |= r.chance(4) ? r.next() & 0xFFF : r.below(64) << 2;
    } else {
      uint32_t amount = r.chance(4) ? r.below(32) : r.below(3);
      op |= 1 << 25 | amount << 7 | r.below(4) << 5 | rm;
      setReg(rm, r.chance(4) ? r.value() : r.below(64) << 2);
    }
    setReg(rn, r.pointer());
    break;
  }
  case CLASS_HALFWORD: {
    uint32_t sh = 1 + r.below(3);
    op = cond | (r.next() & 0x1F) << 20 | rn << 16 | rd << 12 | 0x90 | sh << 5;
    if (op & (1 << 22)) {
      op |= (r.next() & 0xF0F);
    } else {
      op |= rm;
      if (r.chance(8)) op |= r.below(16) << 8;
      setReg(rm, r.chance(4) ? r.value() : r.below(128));
    }
    uint32_t p = r.pointer();
    setReg(rn, r.chance(2) ? p & ~1u : p);
    break;
  }
  case CLASS_BLOCK: {
    uint32_t list = r.chance(8) ? 0 : r.next() & r.next() & 0xFFFF;
    op = cond | 0x08000000 | (r.next() & 0x1B) << 20 | rn << 16 | list;
    setReg(rn, r.chance(8) ? r.pointer() : r.pointer() & ~3u);
    break;
  }
  case CLASS_COUNT: break;
  }
  t.op = op;
  return t;
}

// ---- Exclusion rules -------------------------------------------------------------------------

// What a case reads before it runs: register values as the instruction sees them.
struct CaseView {
  const DiffCase& t;
  uint32_t op;
  uint32_t reg(uint32_t n) const { return n == 15 ? SLOT + 8 : t.state.reg(t.state.mode(), int(n)); }
  uint32_t field(int shift) const { return (op >> shift) & 15; }
  uint32_t rn() const { return field(16); }
  uint32_t rd() const { return field(12); }
  uint32_t rs() const { return field(8); }
  uint32_t rm() const { return field(0); }
  bool bit(int n) const { return (op >> n) & 1; }
  uint32_t mode() const { return t.state.mode(); }
  bool is(DiffClass c) const { return t.cls == c; }
  bool isDataProcessing() const {
    return is(CLASS_DP_IMMEDIATE) || is(CLASS_DP_SHIFT_IMMEDIATE) || is(CLASS_DP_SHIFT_REGISTER);
  }
  bool isTransfer() const {
    return is(CLASS_SINGLE_IMMEDIATE) || is(CLASS_SINGLE_REGISTER) || is(CLASS_HALFWORD) || is(CLASS_BLOCK);
  }
  bool writesBack() const { return is(CLASS_BLOCK) ? bit(21) : (!bit(24) || bit(21)); }
  bool load() const { return bit(20); }

  // First address and size in bytes of a transfer.
  uint32_t transferAddress() const {
    if (is(CLASS_BLOCK)) {
      uint32_t bytes = uint32_t(__builtin_popcount(op & 0xFFFF)) * 4, base = reg(rn());
      if (bit(23)) return bit(24) ? base + 4 : base;
      return bit(24) ? base - bytes : base - bytes + 4;
    }
    uint32_t offset;
    if (is(CLASS_SINGLE_IMMEDIATE)) {
      offset = op & 0xFFF;
    } else if (is(CLASS_HALFWORD)) {
      offset = bit(22) ? ((op >> 4) & 0xF0) | (op & 15) : reg(rm());
    } else {
      uint32_t v = reg(rm()), amount = (op >> 7) & 31;
      switch ((op >> 5) & 3) {
      case 0: offset = v << amount; break;
      case 1: offset = amount ? v >> amount : 0; break;
      case 2: offset = uint32_t(int32_t(v) >> (amount ? amount : 31)); break;
      default:
        offset = amount ? (v >> amount | v << (32 - amount)) : ((t.state.cpsr >> 29) & 1) << 31 | v >> 1;
        break;
      }
    }
    uint32_t base = reg(rn());
    return bit(24) ? (bit(23) ? base + offset : base - offset) : base;
  }
  uint32_t transferSize() const {
    if (is(CLASS_BLOCK)) return uint32_t(__builtin_popcount(op & 0xFFFF)) * 4;
    if (is(CLASS_HALFWORD)) return ((op >> 5) & 3) == 2 ? 1 : 2;
    return bit(22) ? 1 : 4;
  }
  // The word a load into r15 would receive.
  uint32_t pcLoadValue() const {
    uint32_t a = transferAddress();
    if (is(CLASS_BLOCK)) a += uint32_t(__builtin_popcount(op & 0x7FFF)) * 4;
    return memRead32(a);
  }
  bool dataProcessingWritesRd() const {
    uint32_t opcode = (op >> 21) & 15;
    return opcode < 8 || opcode > 11;
  }
};

// The machine profiles a rule applies to: most apply to both; the classic machine settles
// some points differently from the architecture, where the hardware profile follows it.
enum RuleProfiles : uint8_t { CLASSIC_ONLY = 1, HARDWARE_ONLY = 2, BOTH_PROFILES = 3 };

struct ExclusionRule {
  const char* what;
  const char* reason;
  bool (*applies)(const CaseView&);
  RuleProfiles profiles = BOTH_PROFILES;
};

const ExclusionRule EXCLUSIONS[] = {
    {"condition NV", "ARMv4T leaves it unpredictable (ARMv5 reuses the space); here it never executes",
     [](const CaseView& v) { return (v.op >> 28) == 0xF; }},
    {"data-processing write to r15 with S in User or System mode",
     "no SPSR: unpredictable in the architecture; here a logged jump that ends the pass",
     [](const CaseView& v) {
       return v.isDataProcessing() && v.dataProcessingWritesRd() && v.bit(20) && v.rd() == 15 &&
              !hasSpsr(v.mode());
     }},
    {"data-processing write to r15 with S other than SUBS and MOVS",
     "the reference performs the exception return only for SUBS and MOVS and treats the others as ordinary "
     "flag-setting writes",
     [](const CaseView& v) {
       uint32_t opcode = (v.op >> 21) & 15;
       return v.isDataProcessing() && v.dataProcessingWritesRd() && v.bit(20) && v.rd() == 15 &&
              opcode != 2 && opcode != 13;
     }},
    {"should-be-zero field not zero (Rn of MOV and MVN, Rd of TST to CMN, Rn of MUL, bits 11-8 of a "
     "register-offset halfword transfer)",
     "ignored here; unpredictable in the architecture, and the reference rejects the encoding",
     [](const CaseView& v) {
       uint32_t opcode = (v.op >> 21) & 15;
       if (v.isDataProcessing())
         return ((opcode == 13 || opcode == 15) && v.rn() != 0) ||
                (!v.dataProcessingWritesRd() && v.rd() != 0);
       if (v.is(CLASS_HALFWORD)) return !v.bit(22) && v.field(8) != 0;
       return v.is(CLASS_MULTIPLY) && !v.bit(21) && v.field(12) != 0;
     }},
    {"MRS into r15", "unpredictable in the architecture; here the PSR value is stored as it is",
     [](const CaseView& v) { return v.is(CLASS_MRS) && v.rd() == 15; }},
    {"r15 in a shift-by-register data-processing instruction",
     "unpredictable in the architecture; here r15 as Rm reads as the instruction + 12",
     [](const CaseView& v) {
       return v.is(CLASS_DP_SHIFT_REGISTER) && (v.rn() == 15 || v.rd() == 15 || v.rs() == 15 || v.rm() == 15);
     }},
    {"r15 in a multiply", "unpredictable in the architecture",
     [](const CaseView& v) {
       return (v.is(CLASS_MULTIPLY) || v.is(CLASS_MULTIPLY_LONG)) &&
              (v.rn() == 15 || v.rd() == 15 || v.rs() == 15 || v.rm() == 15);
     }},
    {"SPSR transfer in User or System mode", "these modes have no SPSR",
     [](const CaseView& v) {
       return (v.is(CLASS_MRS) || v.is(CLASS_MSR_REGISTER) || v.is(CLASS_MSR_IMMEDIATE)) && v.bit(22) &&
              !hasSpsr(v.mode());
     }},
    {"MSR register form with a field mask other than c and f, or a value beyond flags, I, F, mode (and T in "
     "an SPSR)",
     "field masks are not consulted here: the whole PSR is written, T and the reserved bits included",
     [](const CaseView& v) {
       if (!v.is(CLASS_MSR_REGISTER)) return false;
       uint32_t allowed = 0xF00000DF | (v.bit(22) ? CPSR_T : 0);
       return v.field(16) != 9 || (v.reg(v.rm()) & ~allowed) != 0;
     }, CLASSIC_ONLY},
    {"MSR register form to the CPSR with an invalid mode", "here it stops emulation with EMU_BAD_MODE",
     [](const CaseView& v) {
       return v.is(CLASS_MSR_REGISTER) && !v.bit(22) && !cpuModeValid(v.reg(v.rm()));
     }, CLASSIC_ONLY},
    {"MSR to the CPSR in User mode",
     "the architecture keeps the control bits in User mode; here they are written",
     [](const CaseView& v) { return v.is(CLASS_MSR_REGISTER) && !v.bit(22) && v.mode() == CPU_MODE_USER; }, CLASSIC_ONLY},
    {"MSR immediate with a field mask other than f, or bits below 28",
     "here the immediate form writes only N, Z, C and V and clears bits 27-24, whatever the field mask",
     [](const CaseView& v) {
       uint32_t imm = std::rotr(v.op & 0xFF, int((v.op >> 7) & 0x1E));
       return v.is(CLASS_MSR_IMMEDIATE) && (v.field(16) != 8 || (imm & 0x0FFFFFFF) != 0);
     }, CLASSIC_ONLY},
    {"BX with bits 19-8 other than 1s, or an ARM target with bit 1 set",
     "bits 19-8 are ignored here and an ARM target keeps bit 1; unpredictable in the architecture",
     [](const CaseView& v) {
       return v.is(CLASS_BX) && (((v.op >> 8) & 0xFFF) != 0xFFF || (v.reg(v.rm()) & 3) == 2);
     }},
    {"empty register list", "unpredictable in the architecture; here nothing is transferred",
     [](const CaseView& v) { return v.is(CLASS_BLOCK) && (v.op & 0xFFFF) == 0; }, CLASSIC_ONLY},
    {"transfer outside the test window",
     "the reference maps only the test window; here every address falls into a mirrored region",
     [](const CaseView& v) {
       if (!v.isTransfer()) return false;
       uint32_t a = v.transferAddress();
       return a < WINDOW || a - WINDOW > WINDOW_SIZE - v.transferSize();
     }},
    {"misaligned word or block transfer",
     "the classic machine takes the bytes as they are; the hardware profile rotates loaded words and aligns "
     "the rest as ARMv4T does; the reference reads and writes the unaligned bytes",
     [](const CaseView& v) {
       return (v.is(CLASS_SINGLE_IMMEDIATE) || v.is(CLASS_SINGLE_REGISTER) || v.is(CLASS_BLOCK)) &&
              v.transferSize() >= 4 && (v.transferAddress() & 3);
     }},
    {"misaligned halfword transfer",
     "unpredictable in ARMv4T; the classic machine takes the bytes at A and A + 1, the hardware profile "
     "rotates as the ARM7TDMI does, the reference reads and writes the unaligned bytes",
     [](const CaseView& v) {
       return v.is(CLASS_HALFWORD) && v.transferSize() == 2 && (v.transferAddress() & 1);
     }},
    {"halfword-space store with SH = 10 or 11",
     "undefined in ARMv4T (ARMv5TE doubleword transfers); here a byte or halfword store",
     [](const CaseView& v) { return v.is(CLASS_HALFWORD) && !v.load() && ((v.op >> 5) & 3) >= 2; }},
    {"halfword transfer with Rd = r15, or post-indexed with W set", "unpredictable in the architecture",
     [](const CaseView& v) { return v.is(CLASS_HALFWORD) && (v.rd() == 15 || (!v.bit(24) && v.bit(21))); }},
    {"load into r15 of a value with bit 1 or bit 0 set",
     "here r15 receives the value as it is, in ARM state; ARMv4T ignores the low bits",
     [](const CaseView& v) {
       bool single = v.is(CLASS_SINGLE_IMMEDIATE) || v.is(CLASS_SINGLE_REGISTER);
       bool pcLoad = single ? v.rd() == 15 && !v.bit(22) : v.is(CLASS_BLOCK) && (v.op & 0x8000);
       return v.load() && pcLoad && (v.pcLoadValue() & 3);
     }, CLASSIC_ONLY},
    {"LDRB into r15", "unpredictable in the architecture",
     [](const CaseView& v) {
       return (v.is(CLASS_SINGLE_IMMEDIATE) || v.is(CLASS_SINGLE_REGISTER)) && v.load() && v.bit(22) &&
              v.rd() == 15;
     }},
    {"write-back with r15 as the base, or r15 as a register offset", "unpredictable in the architecture",
     [](const CaseView& v) {
       if (!v.isTransfer()) return false;
       bool registerOffset = v.is(CLASS_SINGLE_REGISTER) || (v.is(CLASS_HALFWORD) && !v.bit(22));
       return (v.writesBack() && v.rn() == 15) || (registerOffset && v.rm() == 15) ||
              (v.is(CLASS_BLOCK) && v.rn() == 15);
     }},
    {"load with write-back into its own base",
     "unpredictable in the architecture; here the loaded value wins",
     [](const CaseView& v) {
       if (!v.isTransfer() || !v.load() || !v.writesBack()) return false;
       return v.is(CLASS_BLOCK) ? ((v.op >> v.rn()) & 1) != 0 : v.rn() == v.rd();
     }, CLASSIC_ONLY},
    {"STM with write-back and a base that is listed but not first", "unpredictable in the architecture",
     [](const CaseView& v) {
       uint32_t list = v.op & 0xFFFF, bit = 1u << v.rn();
       return v.is(CLASS_BLOCK) && !v.load() && v.writesBack() && (list & bit) && (list & (bit - 1));
     }},
    {"MSR to the CPSR with the control field in a privileged mode and an invalid mode",
     "here it stops emulation with EMU_BAD_MODE",
     [](const CaseView& v) {
       if (!(v.is(CLASS_MSR_REGISTER) || v.is(CLASS_MSR_IMMEDIATE)) || v.bit(22) || !v.bit(16)) return false;
       uint32_t value = v.is(CLASS_MSR_REGISTER) ? v.reg(v.rm()) : std::rotr(v.op & 0xFF, int((v.op >> 7) & 0x1E));
       return v.mode() != CPU_MODE_USER && !cpuModeValid(value);
     },
     HARDWARE_ONLY},
    {"MSR with reserved bits (27-8) in the written fields, or with no field",
     "reserved bits are not implemented here and read as zero, the reference keeps some of them; it takes an "
     "immediate MSR without fields for a later architecture's hint",
     [](const CaseView& v) {
       if (!v.is(CLASS_MSR_REGISTER) && !v.is(CLASS_MSR_IMMEDIATE)) return false;
       uint32_t f = v.field(16);
       uint32_t mask = ((f & 1) ? 0xFFu : 0) | ((f & 2) ? 0xFF00u : 0) | ((f & 4) ? 0xFF0000u : 0) |
                       ((f & 8) ? 0xFF000000u : 0);
       uint32_t value =
           v.is(CLASS_MSR_REGISTER) ? v.reg(v.rm()) : std::rotr(v.op & 0xFF, int((v.op >> 7) & 0x1E));
       return f == 0 || (value & mask & 0x0FFFFF00) != 0;
     },
     HARDWARE_ONLY},
    {"empty register list (hardware profile)", "the reference treats it as undefined",
     [](const CaseView& v) { return v.is(CLASS_BLOCK) && (v.op & 0xFFFF) == 0; }, HARDWARE_ONLY},
    {"STR, STRB or STRH of r15",
     "here the instruction + 12, as the ARM7TDMI stores it; the reference stores + 8",
     [](const CaseView& v) {
       return (v.is(CLASS_SINGLE_IMMEDIATE) || v.is(CLASS_SINGLE_REGISTER) || v.is(CLASS_HALFWORD)) &&
              !v.load() && v.rd() == 15;
     },
     HARDWARE_ONLY},
    {"r15 in an STM list",
     "implementation defined: here the instruction + 12, as the ARM7TDMI stores it; the reference stores + 8",
     [](const CaseView& v) { return v.is(CLASS_BLOCK) && !v.load() && (v.op & 0x8000); }},
};

// ---- The two machines ----------------------------------------------------------------------

class Reference {
public:
  Reference() {
    EXPECT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), UC_ERR_OK);
    EXPECT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map(uc_, WINDOW, WINDOW_SIZE, UC_PROT_ALL), UC_ERR_OK);
  }
  ~Reference() { uc_close(uc_); }
  uint32_t read(int reg) {
    uint32_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return v;
  }
  void write(int reg, uint32_t v) { uc_reg_write(uc_, reg, &v); }
  void load(LogicalState& s) {
    for (uint32_t mode : EXCEPTION_MODES) {
      write(UC_ARM_REG_CPSR, 0xC0 | mode);
      for (int n = mode == CPU_MODE_FIQ ? 8 : 13; n <= 14; ++n)
        write(UC_REGS[n], s.reg(mode, n));
      write(UC_ARM_REG_SPSR, s.spsr(mode));
    }
    write(UC_ARM_REG_CPSR, 0xC0 | CPU_MODE_SYSTEM);
    for (int n = 0; n < 15; ++n)
      write(UC_REGS[n], s.user[n]);
    write(UC_ARM_REG_CPSR, s.cpsr);
  }
  void setMemory(const uint8_t* data) { uc_mem_write(uc_, WINDOW, data, WINDOW_SIZE); }
  void getMemory(uint8_t* data) { uc_mem_read(uc_, WINDOW, data, WINDOW_SIZE); }
  void placeInstruction(uint32_t op) {
    uc_mem_write(uc_, SLOT, &op, 4);
    uc_ctl_remove_cache(uc_, SLOT, SLOT + 4);
  }
  uc_err step() {
    write(UC_ARM_REG_PC, SLOT);
    return uc_emu_start(uc_, SLOT, SLOT + 4, 0, 1);
  }

private:
  uc_engine* uc_ = nullptr;
};

void loadOurs(LogicalState& s) {
  CpuState& c = g_cpuState;
  std::memset(&c, 0, sizeof c);
  uint32_t mode = s.mode();
  for (int n = 0; n < 15; ++n)
    c.r[n] = s.reg(mode, n);
  c.r[15] = SLOT + 4;
  c.cpsr = s.cpsr;
  c.spsr = hasSpsr(mode) ? s.spsr(mode) : 0;
  for (int n = 8; n < 15; ++n)
    c.userBank[n] = s.user[n];
  for (int n = 0; n < 7; ++n)
    c.fiqBank[n] = s.fiq[n];
  for (int n = 0; n < 2; ++n) {
    c.svcBank[n] = s.bank[0][n];
    c.abtBank[n] = s.bank[1][n];
    c.irqBank[n] = s.bank[2][n];
    c.undBank[n] = s.bank[3][n];
  }
  c.spsrFiq = s.spsrs[0];
  c.spsrSvc = s.spsrs[1];
  c.spsrAbt = s.spsrs[2];
  c.spsrIrq = s.spsrs[3];
  c.spsrUnd = s.spsrs[4];
  g_cpu = &c;
  g_emuState = EMU_RUN;
  g_stepOverBreakpoint = 0;
}

// Registers r8-r14 and the SPSR of a mode, as seen after switching to it.
struct ModeView {
  uint32_t r[7];
  uint32_t spsr;
};

ModeView ourView(uint32_t mode) {
  CpuState saved = g_cpuState;
  EmuState savedState = g_emuState;
  switchMode(g_cpuState.cpsr & CPU_MODE_MASK, mode);
  ModeView v{};
  for (int n = 8; n < 15; ++n)
    v.r[n - 8] = g_cpuState.r[n];
  v.spsr = g_cpuState.spsr;
  g_cpuState = saved;
  g_emuState = savedState;
  return v;
}

ModeView referenceView(Reference& ref, uint32_t mode) {
  ref.write(UC_ARM_REG_CPSR, (ref.read(UC_ARM_REG_CPSR) & ~(CPU_MODE_MASK | CPSR_T)) | mode);
  ModeView v{};
  for (int n = 8; n < 15; ++n)
    v.r[n - 8] = ref.read(UC_REGS[n]);
  v.spsr = ref.read(UC_ARM_REG_SPSR);
  return v;
}

std::string hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Compares the two machines after one instruction; returns the differences.
std::string compare(const DiffCase& t, Reference& ref, const uint8_t* referenceMemory, MachineProfile profile) {
  std::ostringstream out;
  CpuState& c = g_cpuState;
  CaseView v{t, t.op};
  uint32_t cpsrMask = 0xFFFFFFFF, pcMask = 0xFFFFFFFF;
  if (profile == MACHINE_CLASSIC) {
    // Long multiplies with S clear C and V here; ARMv4T leaves them unpredictable.
    if (v.is(CLASS_MULTIPLY_LONG) && v.bit(20)) cpsrMask &= ~(CPSR_C | CPSR_V);
    // A data-processing result written to r15 keeps its low bits here; the reference clears them.
    if (v.isDataProcessing() && v.dataProcessingWritesRd() && v.rd() == 15) pcMask = ~3u;
  }

  uint32_t ourPc = c.r[15] - ((c.cpsr & CPSR_T) ? 2 : 4);
  uint32_t refPc = ref.read(UC_ARM_REG_PC);
  if ((ourPc & pcMask) != (refPc & pcMask)) out << " pc " << hex(ourPc) << " vs " << hex(refPc);
  uint32_t refCpsr = ref.read(UC_ARM_REG_CPSR);
  if ((c.cpsr & cpsrMask) != (refCpsr & cpsrMask)) out << " cpsr " << hex(c.cpsr) << " vs " << hex(refCpsr);
  for (int n = 0; n < 15; ++n) {
    uint32_t r = ref.read(UC_REGS[n]);
    if (c.r[n] != r) out << " r" << n << " " << hex(c.r[n]) << " vs " << hex(r);
  }
  if (std::memcmp(memRanges[3], referenceMemory, WINDOW_SIZE) != 0) {
    for (uint32_t i = 0; i < WINDOW_SIZE; ++i)
      if (memRanges[3][i] != referenceMemory[i]) {
        out << " memory at " << hex(WINDOW + i) << ": " << int(memRanges[3][i]) << " vs "
            << int(referenceMemory[i]);
        break;
      }
  }
  if (!out.str().empty()) return out.str();
  // The banks of every mode (the reference is switched around, so this comes last).
  if (!cpuModeValid(c.cpsr)) return "";
  for (uint32_t mode : MODES) {
    ModeView a = ourView(mode), b = referenceView(ref, mode);
    for (int n = 0; n < 7; ++n)
      if (a.r[n] != b.r[n])
        out << " mode " << hex(mode) << " r" << n + 8 << " " << hex(a.r[n]) << " vs " << hex(b.r[n]);
    if (hasSpsr(mode) && a.spsr != b.spsr)
      out << " mode " << hex(mode) << " spsr " << hex(a.spsr) << " vs " << hex(b.spsr);
  }
  return out.str();
}

// The random cases of one machine profile against the reference.
void runDiff(MachineProfile profile) {
  freshMachine();
  ProfileScope scope(profile);
  uint8_t profileBit = profile == MACHINE_HARDWARE ? HARDWARE_ONLY : CLASSIC_ONLY;
  int32_t (*runArm)(int32_t) = profile == MACHINE_HARDWARE ? &hwRunArm : &emuRunArm;
  Reference ref;
  Random r(DIFF_SEED);
  Random memoryRandom(DIFF_SEED ^ 0xFFFF);
  std::vector<uint8_t> referenceMemory(WINDOW_SIZE);

  int compared[CLASS_COUNT] = {}, generated[CLASS_COUNT] = {};
  int excluded[std::size(EXCLUSIONS)] = {};
  int failures = 0;
  for (int i = 0; i < DIFF_CASES; ++i) {
    if (i % RANDOMISE_MEMORY_EVERY == 0) {
      for (uint32_t a = 0; a < WINDOW_SIZE; a += 4) {
        uint32_t w = memoryRandom.value();
        std::memcpy(memRanges[3] + a, &w, 4);
      }
      ref.setMemory(memRanges[3]);
    }
    DiffCase t = generateCase(r);
    ++generated[t.cls];
    CaseView view{t, t.op};
    size_t rule = 0;
    while (rule < std::size(EXCLUSIONS) &&
           !((EXCLUSIONS[rule].profiles & profileBit) && EXCLUSIONS[rule].applies(view)))
      ++rule;
    if (rule < std::size(EXCLUSIONS)) {
      ++excluded[rule];
      continue;
    }

    std::memcpy(memRanges[3] + (SLOT - WINDOW), &t.op, 4);
    ref.placeInstruction(t.op);
    loadOurs(t.state);
    hwPipelineFlush(); // the instruction at SLOT is new
    ref.load(t.state);
    runArm(1);
    uc_err err = ref.step();
    // A branch out of the window fails the reference's next fetch, after the branch.
    if (err == UC_ERR_FETCH_UNMAPPED && ref.read(UC_ARM_REG_PC) != SLOT) err = UC_ERR_OK;
    ref.getMemory(referenceMemory.data());

    std::string diff = err != UC_ERR_OK        ? std::string(" reference error: ") + uc_strerror(err)
                       : g_emuState != EMU_RUN ? " run state " + std::to_string(g_emuState)
                                               : compare(t, ref, referenceMemory.data(), profile);
    ++compared[t.cls];
    if (!diff.empty()) {
      if (++failures <= 20)
        ADD_FAILURE() << "case " << i << " (" << CLASS_NAMES[t.cls] << ") op " << hex(t.op) << " cpsr "
                      << hex(t.state.cpsr) << ":" << diff;
      std::memcpy(memRanges[3], referenceMemory.data(), WINDOW_SIZE);
    }
  }
  EXPECT_EQ(failures, 0);

  int total = 0;
  std::cout << "Compared per class (of generated):\n";
  for (int c = 0; c < CLASS_COUNT; ++c) {
    std::cout << "  " << CLASS_NAMES[c] << ": " << compared[c] << " of " << generated[c] << "\n";
    total += compared[c];
    EXPECT_GE(compared[c], generated[c] / 4) << CLASS_NAMES[c] << ": too few cases compared";
  }
  std::cout << "Excluded by rule:\n";
  for (size_t i = 0; i < std::size(EXCLUSIONS); ++i)
    if (EXCLUSIONS[i].profiles & profileBit)
      std::cout << "  " << excluded[i] << "  " << EXCLUSIONS[i].what << "\n";
  EXPECT_GE(total, DIFF_CASES / 2);
}

} // namespace

TEST(DiffUnicornArm, RandomInstructionsAgreeWithAReferenceCpu) {
  runDiff(MACHINE_CLASSIC);
}

// The hardware profile's interpreter, with the rules that apply to it.
TEST(DiffUnicornArm, HardwareProfileAgreesWithAReferenceCpu) {
  runDiff(MACHINE_HARDWARE);
}
