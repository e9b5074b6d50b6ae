// Differential test of the Thumb interpreter against Unicorn as a reference ARMv4T core
// (its TI925T model). Every case runs one instruction (a BL pair: both halves) from the
// same registers, flags and memory on both, then compares r0-r15, N Z C V, the T bit and
// internal work RAM. Cases whose result this interpreter settles differently from the
// architecture, or that the architecture leaves unpredictable, are excluded by the rules
// in excludedBecause, each with its reason; those behaviours have table tests of their own.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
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
constexpr uint32_t ROM_WINDOW = 0x08000000; // random bytes, the same on both sides
constexpr uint32_t ROM_WINDOW_SIZE = 0x4000;
constexpr uint32_t CODE_MIN = 0x08001000; // instructions go to [CODE_MIN, CODE_MIN + 0x1000)
constexpr uint32_t IWRAM = 0x03000000;
constexpr uint32_t IWRAM_SIZE = 0x8000;
constexpr int DIFF_CASES = 20000;
constexpr uint32_t DIFF_SEED = 0x7417B;
constexpr int MAX_REPORTED = 20;

struct DiffCase {
  uint16_t ops[2];
  int count; // instructions to run: 2 for a BL pair
  uint32_t code;
  uint32_t r[15];
  uint32_t flags; // N Z C V in bits 31-28
};

// The reference: one Unicorn engine for the whole run.
class Reference {
public:
  Reference() {
    ok_ = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_) == UC_ERR_OK &&
          uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T) == UC_ERR_OK &&
          uc_mem_map(uc_, ROM_WINDOW, ROM_WINDOW_SIZE, UC_PROT_ALL) == UC_ERR_OK &&
          uc_mem_map(uc_, IWRAM, IWRAM_SIZE, UC_PROT_ALL) == UC_ERR_OK;
  }
  ~Reference() {
    if (uc_) uc_close(uc_);
  }
  bool ok() const { return ok_; }
  void write(uint32_t address, const void* data, size_t size) {
    uc_mem_write(uc_, address, data, size);
    uc_ctl_remove_cache(uc_, uint64_t(address), uint64_t(address + size));
  }
  void read(uint32_t address, void* data, size_t size) { uc_mem_read(uc_, address, data, size); }

  // Runs the case; fills r (r0-r15 with r15 = next instruction address) and cpsr.
  // Returns the Unicorn error; a fetch from unmapped memory after a jump is a normal end.
  uc_err run(const DiffCase& c, uint32_t r[16], uint32_t& cpsr) {
    write(c.code, c.ops, 2 * c.count);
    for (int n = 0; n < 15; ++n)
      uc_reg_write(uc_, UC_REGS[n], &c.r[n]);
    uint32_t ucCpsr;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &ucCpsr);
    ucCpsr = (ucCpsr & 0x0FFFFFFF) | c.flags | CPSR_T;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &ucCpsr);
    uc_err e = uc_emu_start(uc_, c.code | 1, 0xFFFFFFFE, 0, 1);
    for (int n = 0; n < 16; ++n)
      uc_reg_read(uc_, UC_REGS[n], &r[n]);
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    return e;
  }

private:
  uc_engine* uc_ = nullptr;
  bool ok_ = false;
};

// ---- Case generation ---------------------------------------------------------------------

class Generator {
public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  uint32_t next() { return uint32_t(rng_()); }
  uint32_t below(uint32_t n) { return next() % n; }

  // Values that reach the corner cases of shifts, carries and overflows.
  uint32_t value() {
    static constexpr uint32_t specials[] = {0,          1,          2,          31,         32,
                                            33,         0xFF,       0x100,      0x7FFFFFFF, 0x80000000,
                                            0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFF80, 0x000000C0};
    switch (below(6)) {
    case 0: return specials[below(std::size(specials))];
    case 1: return below(80);
    case 2: return uint32_t(-int32_t(below(80)));
    case 3: return 1u << below(32);
    default: return next();
    }
  }

  // An address in internal work RAM with room on both sides; aligned to 4 three times
  // in four, so that the unaligned rules are exercised too.
  uint32_t dataAddress() {
    uint32_t a = IWRAM + 0x400 + below(0x6000);
    return below(4) ? a & ~3u : a;
  }

  DiffCase make() {
    DiffCase c{};
    c.count = 1;
    c.code = CODE_MIN + 2 * below(0x800);
    for (uint32_t& v : c.r)
      v = value();
    c.flags = next() & 0xF0000000;
    // A quarter of the cases go to the sixteen ALU operations, which share four high bytes.
    uint32_t high = below(4) ? below(256) : 0x40 + below(4);
    c.ops[0] = uint16_t(high << 8 | below(256));
    c.ops[1] = 0x46C0; // MOV r8, r8 after a lone BL first half
    shapeOperands(c, high);
    return c;
  }

private:
  // Puts memory addresses into internal work RAM and jump targets into mapped memory.
  void shapeOperands(DiffCase& c, uint32_t high) {
    uint32_t op = c.ops[0];
    uint32_t rb = (op >> 3) & 7;
    if (high >= 0x50 && high < 0x60) {
      uint32_t ro = (op >> 6) & 7;
      uint32_t a = dataAddress();
      if (rb == ro) {
        c.r[rb] = a / 2; // base + offset = the address (odd addresses excluded by rule)
      } else {
        uint32_t offset = below(2) ? below(0x400) : uint32_t(-int32_t(below(0x400)));
        if (below(4)) offset &= ~3u;
        c.r[rb] = a - offset;
        c.r[ro] = offset;
      }
    } else if (high >= 0x60 && high < 0x90) {
      c.r[rb] = dataAddress();
    } else if ((high >= 0x90 && high < 0xA0) || (high >= 0xB4 && high < 0xBE)) {
      c.r[13] = dataAddress();
    } else if (high >= 0xC0 && high < 0xD0) {
      c.r[high & 7] = dataAddress();
    } else if (high >= 0x44 && high <= 0x47) {
      // Sources that jump into the code window; ADD pc adds a small offset.
      uint32_t rm = (op >> 3) & 15;
      bool toPc = high == 0x47 || (op & 0x87) == 0x87;
      if (toPc && rm != 15) c.r[rm] = (high == 0x44) ? below(0x400) : ROM_WINDOW + below(ROM_WINDOW_SIZE);
    } else if (high >= 0xF0 && high < 0xF8) {
      if (below(2)) {
        // A BL pair with a target inside the code window.
        int32_t offset = int32_t(below(0x1000)) - 0x800;
        uint32_t field = uint32_t(offset >> 1);
        c.ops[0] = uint16_t(0xF000 | ((field >> 11) & 0x7FF));
        c.ops[1] = uint16_t(0xF800 | (field & 0x7FF));
        c.count = 2;
        // The reference joins the halves only within one of its 1 KB translation pages;
        // across a page boundary its single step would stop after the first half.
        if ((c.code & 0x3FF) == 0x3FE) c.code -= 2;
      }
    } else if (high >= 0xF8) {
      c.r[14] = ROM_WINDOW + below(ROM_WINDOW_SIZE - 0x1000);
    }
  }

  std::mt19937 rng_;
};

// ---- Exclusion rules ---------------------------------------------------------------------

// Unaligned transfers: the classic machine takes the bytes at the address itself; the
// hardware profile rotates and aligns as the ARM7TDMI does; the reference reads and writes
// the unaligned bytes.
constexpr const char* UNALIGNED_WORD =
    "unaligned words are read and written at the address itself (classic) or rotated and aligned "
    "(hardware, as ARMv4T); the reference takes the unaligned bytes";
constexpr const char* UNALIGNED_HALFWORD =
    "unaligned halfwords are read and written at the address itself (classic) or rotated and aligned "
    "(hardware, as the ARM7TDMI); ARMv4T leaves them unpredictable";

bool unalignedFor(uint32_t address, uint32_t size) {
  return (address & (size - 1)) != 0;
}

const char* excludedBecause(const DiffCase& c, MachineProfile profile) {
  bool hardware = profile == MACHINE_HARDWARE;
  uint32_t op = c.ops[0];
  uint32_t high = op >> 8;
  uint32_t list = op & 0xFF;
  const uint32_t* r = c.r;
  if ((high >= 0xB2 && high <= 0xB3) || (high >= 0xB6 && high <= 0xBB) || (high >= 0xBE && high <= 0xBF) ||
      high == 0xDE || (high >= 0xE8 && high <= 0xEF))
    return "unimplemented opcodes stop emulation (EMU_UNDEFINED); the flow tests cover them";
  if (high == 0xB1) return "bit 8 of the SP adjustment is ignored here; the encoding is undefined on ARMv4T";
  if (high == 0xDF)
    return "SWI: the reference reports an interrupt instead of entering the vector; the flow tests cover it";
  if (high == 0x47 && (op & 7))
    return "BX ignores bits 2-0 here; the reference rejects the encoding unless they are zero";
  if (high >= 0xF0 && high < 0xF8 && c.count == 1)
    return "a lone first BL half is an instruction of its own here; the reference joins the halves and "
           "rejects a first half without a second";
  if (high == 0x47 && (op & 0x80))
    return "BX with bit 7 set acts as BX here; it is BLX (ARMv5) and undefined on the reference";
  if (high >= 0x50 && high < 0x60) {
    uint32_t a = r[(op >> 3) & 7] + r[(op >> 6) & 7];
    uint32_t kind = (high >> 1) & 7; // STR STRH STRB LDSB LDR LDRH LDRB LDSH
    if ((kind == 0 || kind == 4) && unalignedFor(a, 4))
      return UNALIGNED_WORD;
    if ((kind == 1 || kind == 5 || kind == 7) && unalignedFor(a, 2))
      return UNALIGNED_HALFWORD;
  }
  if (high >= 0x60 && high < 0x70 && unalignedFor(r[(op >> 3) & 7] + ((op >> 6) & 31) * 4, 4))
    return UNALIGNED_WORD;
  if (high >= 0x80 && high < 0x90 && unalignedFor(r[(op >> 3) & 7] + ((op >> 6) & 31) * 2, 2))
    return UNALIGNED_HALFWORD;
  if (high >= 0x90 && high < 0xA0 && unalignedFor(r[13], 4))
    return UNALIGNED_WORD;
  bool push = high == 0xB4 || high == 0xB5, pop = high == 0xBC || high == 0xBD;
  bool block = high >= 0xC0 && high < 0xD0;
  if ((push || pop || block) && unalignedFor(block ? r[high & 7] : r[13], 4))
    return "block transfers use the unaligned base as it is in the classic machine; ARMv4T ignores address "
           "bits 1-0, and the reference does not";
  if (((push || pop) && list == 0 && !(high & 1)) || (block && list == 0))
    return hardware ? "an empty register list transfers r15 here, as the ARM7TDMI does; it is unpredictable "
                      "on ARMv4T"
                    : "an empty register list changes nothing here; it is unpredictable on ARMv4T";
  if (high >= 0xC0 && high < 0xC8 && (list & (1u << (high & 7))) && (list & ((1u << (high & 7)) - 1)))
    return "STMIA with the base listed but not lowest stores the new base; unpredictable on ARMv4T";
  if (high == 0xBD && !hardware) {
    uint32_t pcWord = memRead32(r[13] + 4 * uint32_t(std::popcount(list)));
    if (!(pcWord & 1))
      return "POP {pc} places the word + 1 in r15: an even word stops emulation, ARMv4T jumps to it";
  }
  if (high >= 0xF8 && (r[14] & 1))
    return hardware ? "a lone second BL half with an odd LR: bit 0 is cleared here as ARMv4T does; the "
                      "reference leaves Thumb state"
                    : "a lone second BL half keeps bit 0 of LR in the target (odd r15 stops); ARMv4T clears it";
  return nullptr;
}

// ---- The test ----------------------------------------------------------------------------

std::string describe(const DiffCase& c) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "op %04X", c.ops[0]);
  if (c.count == 2) n += std::snprintf(text + n, sizeof text - n, " %04X", c.ops[1]);
  std::snprintf(text + n, sizeof text - n, " at %08X, flags %X", c.code, c.flags >> 28);
  std::string s = text;
  for (int i = 0; i < 15; ++i) {
    std::snprintf(text, sizeof text, " r%d=%08X", i, c.r[i]);
    s += text;
  }
  return s;
}

// Ours: the same state, then one pass of budget 1 per instruction.
void runOurs(const DiffCase& c, MachineProfile profile) {
  std::memcpy(memHostPtr(c.code), c.ops, 2 * c.count);
  hwPipelineFlush(); // new code at r15
  for (int n = 0; n < 15; ++n)
    g_cpu->r[n] = c.r[n];
  g_cpu->cpsr = (g_cpu->cpsr & 0x0FFFFFFF) | c.flags | CPSR_T;
  g_cpu->r[15] = c.code + 2;
  g_emuState = EMU_IDLE;
  for (int i = 0; i < c.count && g_emuState == EMU_IDLE && (g_cpu->cpsr & CPSR_T); ++i)
    (profile == MACHINE_HARDWARE ? hwRunThumb : emuRunThumb)(1);
}

// The random cases of one machine profile against the reference.
void runDiff(MachineProfile profile) {
  freshMachine();
  ProfileScope scope(profile);
  Reference ref;
  ASSERT_TRUE(ref.ok()) << "Unicorn could not start its TI925T model";

  // The same random bytes in both memories.
  Generator gen(DIFF_SEED);
  std::vector<uint8_t> bytes(IWRAM_SIZE);
  for (uint8_t& b : bytes)
    b = uint8_t(gen.next());
  std::memcpy(memHostPtr(IWRAM), bytes.data(), IWRAM_SIZE);
  ref.write(IWRAM, bytes.data(), IWRAM_SIZE);
  bytes.resize(ROM_WINDOW_SIZE);
  for (uint8_t& b : bytes)
    b = uint8_t(gen.next());
  std::memcpy(memHostPtr(ROM_WINDOW), bytes.data(), ROM_WINDOW_SIZE);
  ref.write(ROM_WINDOW, bytes.data(), ROM_WINDOW_SIZE);

  std::map<std::string, int> excluded;
  std::vector<uint8_t> refRam(IWRAM_SIZE);
  int compared = 0, failures = 0;
  for (int i = 0; i < DIFF_CASES && failures < MAX_REPORTED; ++i) {
    DiffCase c = gen.make();
    if (const char* reason = excludedBecause(c, profile)) {
      ++excluded[reason];
      continue;
    }
    ++compared;
    uint32_t want[16], wantCpsr;
    uc_err e = ref.run(c, want, wantCpsr);
    runOurs(c, profile);

    std::string diff;
    if (e != UC_ERR_OK && e != UC_ERR_FETCH_UNMAPPED) diff += std::string(" reference: ") + uc_strerror(e);
    if (g_emuState != EMU_IDLE) diff += " stopped with run state " + std::to_string(g_emuState);
    bool thumb = g_cpu->cpsr & CPSR_T;
    uint32_t nextPc = g_cpu->r[15] - (thumb ? 2 : 4);
    for (int n = 0; n < 16; ++n) {
      uint32_t got = n == 15 ? nextPc : g_cpu->r[n];
      if (got != want[n]) {
        char text[64];
        std::snprintf(text, sizeof text, " r%d %08X (reference %08X)", n, got, want[n]);
        diff += text;
      }
    }
    if (((g_cpu->cpsr ^ wantCpsr) & (0xF0000000u | CPSR_T)) != 0) {
      char text[64];
      std::snprintf(text, sizeof text, " NZCVT %X/%d (reference %X/%d)", g_cpu->cpsr >> 28, thumb,
                    wantCpsr >> 28, (wantCpsr & CPSR_T) != 0);
      diff += text;
    }
    ref.read(IWRAM, refRam.data(), IWRAM_SIZE);
    if (std::memcmp(refRam.data(), memHostPtr(IWRAM), IWRAM_SIZE) != 0) {
      diff += " internal work RAM differs";
      std::memcpy(memHostPtr(IWRAM), refRam.data(), IWRAM_SIZE); // resynchronise
    }
    if (!diff.empty()) {
      ++failures;
      ADD_FAILURE() << describe(c) << "\n  ->" << diff;
    }
  }
  for (auto& [reason, count] : excluded)
    std::printf("excluded %5d: %s\n", count, reason.c_str());
  std::printf("compared %d of %d cases\n", compared, DIFF_CASES);
  // The rules must leave the bulk of the instruction space compared (checked when the run
  // was not cut short by failures).
  if (failures < MAX_REPORTED) {
    EXPECT_GE(compared, DIFF_CASES * 3 / 4);
  }
}

TEST(DiffUnicornThumb, MatchesTheReferenceCore) {
  runDiff(MACHINE_CLASSIC);
}

// The hardware profile's interpreter, with the rules that apply to it.
TEST(DiffUnicornThumb, HardwareProfileMatchesTheReferenceCore) {
  runDiff(MACHINE_HARDWARE);
}
} // namespace
