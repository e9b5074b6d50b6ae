// Watchpoints: which accesses hit (kinds, sizes, range edges, mirrors, block transfers,
// ARM and Thumb, both machine profiles) and what a hit records and does to the run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "core/watch.h"
#include "tests/test_util.h"

namespace {

// CODE and DATA sit 0x100 bytes apart in the same region, so a case's code plus the appended loop
// must fit in 64 ARM words. The PC-relative literal case watches CODE + 4, which makes the code
// itself the data being read.
constexpr uint32_t CODE = 0x03000000;
constexpr uint32_t DATA = 0x03000100;
// This is appended after every case's code, so a pass that never hits keeps spinning in place and
// the state stays EMU_RUN.
constexpr uint32_t ARM_LOOP = 0xEAFFFFFE;  // B .
constexpr uint32_t THUMB_LOOP = 0xE7FE;    // B .
// Narrow stores keep only the low part of this value: STRB writes 0x0D and STRH writes 0xF00D,
// which are the newValue entries of those cases.
constexpr uint32_t STORED = 0xCAFEF00D;    // r1 in every case

struct Reg {
  int reg;
  uint32_t value;
};

// Each row gives the machine, code, registers and watchpoint to set up. When hit is true, the row
// also gives the record that g_watchHit must hold afterwards.
struct WatchCase {
  const char* name;
  MachineProfile profile;
  bool thumb;
  std::vector<uint32_t> code; // ARM words or Thumb halfwords; a B . follows
  // These are applied after r1 is set, so a case could still overwrite r1.
  std::vector<Reg> regs;      // besides r1 = STORED
  uint32_t watchAddress;
  uint32_t watchLength;
  WatchKind kind;
  // When false, the fields below keep their defaults and the test only checks that the machine is
  // still running.
  bool hit;
  // When hit: the access and the index of the instruction that made it.
  uint32_t address = 0;
  uint32_t size = 0;
  // For a WATCH_ACCESS watchpoint this is the direction the instruction actually took. The LDRSH
  // case expects WATCH_READ here.
  WatchKind access = WATCH_WRITE;
  // For reads, oldValue and newValue both equal the value loaded.
  uint32_t oldValue = 0;
  uint32_t newValue = 0;
  // The expected hit pc is CODE + index * width, where width is 4 for ARM and 2 for Thumb.
  uint32_t index = 0;
};

// Data the cases load and overwrite.
void fillData() {
  for (uint32_t i = 0; i < 16; ++i) {
    // Word i goes to DATA - 32 + 4i. DATA itself holds 0x99999999, DATA + 4 holds 0xAAAAAAAA, DATA
    // + 8 holds 0xBBBBBBBB and DATA - 4 holds 0x88888888. So a 4-byte read at DATA - 3 sees the
    // bytes 88 88 88 99, which is 0x99888888.
    uint32_t word = 0x11111111u * (i + 1);
    std::memcpy(memHostPtr(DATA - 32 + 4 * i), &word, 4);
  }
}

class WatchTest : public ::testing::Test {
protected:
  void SetUp() override { freshMachine(); }
  // run() may switch the profile, so the classic profile and its hooks are put back before the
  // next test starts from a fresh machine.
  void TearDown() override {
    watchClearAll();
    machineSetProfile(MACHINE_CLASSIC);
    machineInstallHooks();
    freshMachine();
  }

  // Powers the case's machine on, places the code, sets the watchpoint and runs one pass.
  void run(const WatchCase& t) {
    // One test calls run() many times, so watchpoints left by the previous case are dropped first.
    watchClearAll();
    machineSetProfile(t.profile);
    emuPowerOn();
    g_cpu = &g_cpuState;
    fillData();
    // This places the bytes 0x11, 0x22, 0x33 and 0x44 at 0x08000010. Read little-endian through
    // the 0x0C000010 window, they give 0x44332211.
    for (uint32_t i = 0; i < 4; ++i)
      memPoke8(0x08000010 + i, uint8_t(0x11 * (i + 1)));
    uint32_t width = t.thumb ? 2 : 4;
    std::vector<uint32_t> code = t.code;
    code.push_back(t.thumb ? THUMB_LOOP : ARM_LOOP);
    for (size_t i = 0; i < code.size(); ++i)
      std::memcpy(memHostPtr(CODE + uint32_t(i) * width), &code[i], width);
    // The T bit selects Thumb state for Thumb cases. Otherwise the CPU starts in ARM state, in
    // system mode.
    g_cpuState.cpsr = CPU_MODE_SYSTEM | (t.thumb ? CPSR_T : 0);
    // r15 is kept one instruction ahead of the instruction about to run, so CODE + width starts
    // execution at CODE. The final check in the table test relies on the same offset.
    g_cpuState.r[15] = CODE + width;
    g_cpuState.r[1] = STORED;
    for (const Reg& r : t.regs)
      g_cpuState.r[r.reg] = r.value;
    // Inside this void helper, a failed ASSERT only returns from run(). The calling test goes on
    // to its own checks.
    ASSERT_TRUE(watchAdd(t.watchAddress, t.watchLength, t.kind, WATCH_OWNER_USER));
    // Clearing the record keeps a previous case's hit from satisfying this one.
    g_watchHit = {};
    g_emuState = EMU_RUN;
    // A hit ends the pass with g_emuState set to EMU_WATCHPOINT. Without a hit, the pass ends
    // inside the loop with the state unchanged.
    emuRunPass(400);
  }
};

// r0 = DATA unless a case says otherwise.
const std::vector<WatchCase> CASES = {
    // ARM single transfers at the edges of a 4-byte range at DATA.
    {"STR into the range", MACHINE_CLASSIC, false, {0xE5801000}, {{0, DATA}}, DATA, 4, WATCH_WRITE, true,
     DATA, 4, WATCH_WRITE, 0x99999999, STORED, 0},
    {"STRB at its last byte", MACHINE_CLASSIC, false, {0xE5C01003}, {{0, DATA}}, DATA, 4, WATCH_WRITE, true,
     DATA + 3, 1, WATCH_WRITE, 0x99, 0x0D, 0},
    {"STRB just past it", MACHINE_CLASSIC, false, {0xE5C01004}, {{0, DATA}}, DATA, 4, WATCH_WRITE, false},
    {"STR just before it", MACHINE_CLASSIC, false, {0xE5001004}, {{0, DATA}}, DATA, 4, WATCH_WRITE, false},
    {"STR overlapping its first byte", MACHINE_CLASSIC, false, {0xE5001003}, {{0, DATA}}, DATA, 4, WATCH_WRITE,
     true, DATA - 3, 4, WATCH_WRITE, 0x99888888, STORED, 0},
    {"STRH into a 1-byte range", MACHINE_CLASSIC, false, {0xE1C010B2}, {{0, DATA}}, DATA + 3, 1, WATCH_WRITE,
     true, DATA + 2, 2, WATCH_WRITE, 0x9999, 0xF00D, 0},
    {"LDR under a write watchpoint", MACHINE_CLASSIC, false, {0xE5902000}, {{0, DATA}}, DATA, 4, WATCH_WRITE,
     false},
    {"LDR under a read watchpoint", MACHINE_CLASSIC, false, {0xE5902000}, {{0, DATA}}, DATA, 4, WATCH_READ, true,
     DATA, 4, WATCH_READ, 0x99999999, 0x99999999, 0},
    {"STR under a read watchpoint", MACHINE_CLASSIC, false, {0xE5801000}, {{0, DATA}}, DATA, 4, WATCH_READ,
     false},
    {"LDRSH under an access watchpoint", MACHINE_CLASSIC, false, {0xE1D020F2}, {{0, DATA}}, DATA, 4,
     WATCH_ACCESS, true, DATA + 2, 2, WATCH_READ, 0x9999, 0x9999, 0},
    {"STR with a scaled register offset", MACHINE_CLASSIC, false, {0xE7801102}, {{0, DATA - 8}, {2, 2}}, DATA,
     4, WATCH_WRITE, true, DATA, 4, WATCH_WRITE, 0x99999999, STORED, 0},
    {"STREQ that does not run", MACHINE_CLASSIC, false, {0x05801000}, {{0, DATA}}, DATA, 4, WATCH_WRITE, false},
    {"after two other instructions", MACHINE_CLASSIC, false, {0xE3A02001, 0xE5902000, 0xE5801000},
     {{0, DATA}}, DATA, 4, WATCH_WRITE, true, DATA, 4, WATCH_WRITE, 0x99999999, STORED, 2},
    // Mirrors and the ends of regions.
    {"STR through the work RAM mirror", MACHINE_CLASSIC, false, {0xE5801000}, {{0, DATA + 0x8000}}, DATA, 4,
     WATCH_WRITE, true, DATA + 0x8000, 4, WATCH_WRITE, 0x99999999, STORED, 0},
    {"STRB at the last byte of internal work RAM", MACHINE_CLASSIC, false, {0xE5C01000}, {{0, 0x03007FFF}},
     0x03007FFF, 1, WATCH_WRITE, true, 0x03007FFF, 1, WATCH_WRITE, 0, 0x0D, 0},
    {"STRB at the last byte of external work RAM", MACHINE_CLASSIC, false, {0xE5C01000}, {{0, 0x0203FFFF}},
     0x0203FFFC, 4, WATCH_WRITE, true, 0x0203FFFF, 1, WATCH_WRITE, 0, 0x0D, 0},
    {"STRH at the start of video RAM", MACHINE_CLASSIC, false, {0xE1C010B0}, {{0, 0x06000000}}, 0x06000000, 2,
     WATCH_WRITE, true, 0x06000000, 2, WATCH_WRITE, 0, 0xF00D, 0},
    {"LDR from the cartridge's third window", MACHINE_CLASSIC, false, {0xE5902000}, {{0, 0x0C000010}},
     0x08000010, 4, WATCH_READ, true, 0x0C000010, 4, WATCH_READ, 0x44332211, 0x44332211, 0},
    // Block transfers: the word that hits.
    {"LDMIA reaching the range with its third word", MACHINE_CLASSIC, false, {0xE890001E}, {{0, DATA - 8}},
     DATA, 4, WATCH_READ, true, DATA, 4, WATCH_READ, 0x99999999, 0x99999999, 0},
    {"STMDB ending below the range", MACHINE_CLASSIC, false, {0xE920000F}, {{0, DATA}}, DATA, 4, WATCH_WRITE,
     false},
    {"STMDB with write-back into the range", MACHINE_CLASSIC, false, {0xE920000F}, {{0, DATA + 8}}, DATA + 4, 1,
     WATCH_WRITE, true, DATA + 4, 4, WATCH_WRITE, 0xAAAAAAAA, 0, 0},
    // Thumb.
    {"Thumb STR with an immediate offset", MACHINE_CLASSIC, true, {0x6041}, {{0, DATA - 4}}, DATA, 4,
     WATCH_WRITE, true, DATA, 4, WATCH_WRITE, 0x99999999, STORED, 0},
    {"Thumb STRB just past the range", MACHINE_CLASSIC, true, {0x7101}, {{0, DATA}}, DATA, 4, WATCH_WRITE,
     false},
    {"Thumb STRB at its last byte", MACHINE_CLASSIC, true, {0x70C1}, {{0, DATA}}, DATA, 4, WATCH_WRITE, true,
     DATA + 3, 1, WATCH_WRITE, 0x99, 0x0D, 0},
    {"Thumb LDRH with a register offset", MACHINE_CLASSIC, true, {0x5A81}, {{0, DATA}, {2, 2}}, DATA + 2, 2,
     WATCH_READ, true, DATA + 2, 2, WATCH_READ, 0x9999, 0x9999, 0},
    {"Thumb PC-relative load of a literal", MACHINE_CLASSIC, true, {0x4900, 0x46C0, 0x1234, 0x5678}, {},
     CODE + 4, 4, WATCH_READ, true, CODE + 4, 4, WATCH_READ, 0x56781234, 0x56781234, 0},
    {"Thumb PUSH {r0, r1, lr}", MACHINE_CLASSIC, true, {0xB503}, {{13, DATA + 12}, {14, 0x12345678}}, DATA + 8,
     4, WATCH_WRITE, true, DATA + 8, 4, WATCH_WRITE, 0xBBBBBBBB, 0x12345678, 0},
    {"Thumb POP {r0, r1}", MACHINE_CLASSIC, true, {0xBC03}, {{13, DATA - 4}}, DATA, 4, WATCH_READ, true, DATA,
     4, WATCH_READ, 0x99999999, 0x99999999, 0},
    {"Thumb STMIA r0!, {r1, r2}", MACHINE_CLASSIC, true, {0xC006}, {{0, DATA - 4}}, DATA, 4, WATCH_WRITE, true,
     DATA, 4, WATCH_WRITE, 0x99999999, 0, 0},
    {"Thumb LDMIA ending below the range", MACHINE_CLASSIC, true, {0xC806}, {{0, DATA - 8}}, DATA, 4,
     WATCH_READ, false},
    // The hardware profile's bus: aligned addresses, SWP, empty lists.
    {"hardware: unaligned STR goes to the aligned word", MACHINE_HARDWARE, false, {0xE5801002}, {{0, DATA}},
     DATA, 1, WATCH_WRITE, true, DATA, 4, WATCH_WRITE, 0x99999999, STORED, 0},
    {"classic: unaligned STR stays unaligned", MACHINE_CLASSIC, false, {0xE5801002}, {{0, DATA}}, DATA, 2,
     WATCH_WRITE, false},
    {"hardware: SWP under a read watchpoint", MACHINE_HARDWARE, false, {0xE1002091}, {{0, DATA}}, DATA, 4,
     WATCH_READ, true, DATA, 4, WATCH_READ, 0x99999999, 0x99999999, 0},
    {"hardware: SWPB under a write watchpoint", MACHINE_HARDWARE, false, {0xE1402091}, {{0, DATA + 1}}, DATA, 4,
     WATCH_WRITE, true, DATA + 1, 1, WATCH_WRITE, 0x99, 0x0D, 0},
    {"hardware: LDMIA from the range", MACHINE_HARDWARE, false, {0xE890001E}, {{0, DATA - 12}}, DATA, 4,
     WATCH_READ, true, DATA, 4, WATCH_READ, 0x99999999, 0x99999999, 0},
    {"hardware: Thumb STRH to an odd address", MACHINE_HARDWARE, true, {0x8001}, {{0, DATA + 1}}, DATA, 2,
     WATCH_WRITE, true, DATA, 2, WATCH_WRITE, 0x9999, 0xF00D, 0},
    {"hardware: Thumb PUSH with an empty list", MACHINE_HARDWARE, true, {0xB400}, {{13, DATA + 0x40}}, DATA, 4,
     WATCH_WRITE, true, DATA, 4, WATCH_WRITE, 0x99999999, CODE + 6, 0},
    {"hardware: Thumb STR not reaching the range", MACHINE_HARDWARE, true, {0x6001}, {{0, DATA + 4}}, DATA, 4,
     WATCH_ACCESS, false},
};

TEST_F(WatchTest, AccessesHitOrPassAsTheRangesSay) {
  for (const WatchCase& t : CASES) {
    // Each failure message is labelled with the case name, since all cases share one test.
    SCOPED_TRACE(t.name);
    run(t);
    if (!t.hit) {
      EXPECT_EQ(g_emuState, EMU_RUN);
      continue;
    }
    uint32_t width = t.thumb ? 2 : 4;
    // This ASSERT ends the whole test at the first expected hit that did not stop, so later cases
    // are not checked.
    ASSERT_EQ(g_emuState, EMU_WATCHPOINT);
    const WatchHit& h = g_watchHit;
    EXPECT_EQ(h.address, t.address);
    EXPECT_EQ(h.size, t.size);
    EXPECT_EQ(h.access, t.access);
    EXPECT_EQ(h.oldValue, t.oldValue);
    EXPECT_EQ(h.newValue, t.newValue);
    EXPECT_EQ(h.pc, CODE + t.index * width);
    EXPECT_EQ(h.thumb, t.thumb ? 1u : 0u);
    // The hit records which watchpoint matched by its start address. For example, the range at
    // 0x0203FFFC is reported for an access at 0x0203FFFF.
    EXPECT_EQ(h.watch.address, t.watchAddress);
    // The run stops after the accessing instruction: the next one is the one after it.
    EXPECT_EQ(g_cpuState.r[15] - width, CODE + (t.index + 1) * width);
  }
}

TEST_F(WatchTest, AHitComesToRestAsAStopReasonAndRunsOnWhenStarted) {
  // Both instructions store into the range, so the first stops the pass at index 0 and the second
  // is left for the restart.
  run({"", MACHINE_CLASSIC, false, {0xE5801000, 0xE5801000}, {{0, DATA}}, DATA, 4, WATCH_WRITE, true});
  ASSERT_EQ(g_emuState, EMU_WATCHPOINT);
  // The next slice turns the pending watchpoint state into EMU_IDLE and keeps EMU_WATCHPOINT as
  // the stop reason.
  emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_emuStopReason, EMU_WATCHPOINT);
  EXPECT_STREQ(emuStateName(EMU_WATCHPOINT), "EMU_WATCHPOINT");
  // Started again, the next store into the range stops it once more.
  emuStart();
  emuRunSlice();
  EXPECT_EQ(g_emuState, EMU_IDLE);
  EXPECT_EQ(g_emuStopReason, EMU_WATCHPOINT);
  EXPECT_EQ(g_watchHit.pc, CODE + 4);
}

TEST_F(WatchTest, OwnersRemoveOnlyTheirOwnAndTheChecksEndWithTheLast) {
  // A zero-length range is refused, and no checking is turned on.
  EXPECT_FALSE(watchAdd(DATA, 0, WATCH_WRITE, WATCH_OWNER_USER));
  EXPECT_EQ(g_watchAnySet, 0u);
  EXPECT_TRUE(watchAdd(DATA, 4, WATCH_WRITE, WATCH_OWNER_USER));
  // A duplicate from the same owner still reports success but adds no entry. The different owner
  // on the next line does add one, giving two entries.
  EXPECT_TRUE(watchAdd(DATA, 4, WATCH_WRITE, WATCH_OWNER_USER)); // not twice
  EXPECT_TRUE(watchAdd(DATA, 4, WATCH_WRITE, WATCH_OWNER_GDB));
  EXPECT_EQ(watchList().size(), 2u);
  EXPECT_EQ(g_watchAnySet, 1u);
  // Clearing by owner removes only the GDB entry.
  watchClear(WATCH_OWNER_GDB);
  ASSERT_EQ(watchList().size(), 1u);
  EXPECT_EQ(watchList()[0].owner, WATCH_OWNER_USER);
  // Removal must match the kind as well as the range and owner, so WATCH_READ finds nothing here.
  EXPECT_FALSE(watchRemove(DATA, 4, WATCH_READ, WATCH_OWNER_USER));
  EXPECT_TRUE(watchRemove(DATA, 4, WATCH_WRITE, WATCH_OWNER_USER));
  // With none left, the passes are the unchecked ones again: the store runs on.
  EXPECT_EQ(g_watchAnySet, 0u);
  // Distinct addresses avoid the duplicate rule, so exactly WATCH_MAX adds succeed and the next
  // one is refused.
  for (size_t i = 0; i < WATCH_MAX; ++i)
    ASSERT_TRUE(watchAdd(DATA + uint32_t(i), 1, WATCH_READ, WATCH_OWNER_USER));
  EXPECT_FALSE(watchAdd(DATA - 1, 1, WATCH_READ, WATCH_OWNER_USER));
}

} // namespace
