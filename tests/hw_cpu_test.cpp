// The hardware profile's processor: ARMv4T semantics where the classic machine settles
// otherwise, the data sheet's cycle counts in internal work RAM, the prefetched pipeline
// and the emulator's breakpoints.
#include "tests/hw_cpu_util.h"

#include "core/hw_bus.h"

namespace {

constexpr uint32_t SYS = CPU_MODE_SYSTEM;
constexpr uint32_t THUMB = CPU_MODE_SYSTEM | CPSR_T;
constexpr uint32_t IRQ = CPU_MODE_IRQ | CPSR_I;
constexpr uint32_t SVC = CPU_MODE_SVC | CPSR_I;
constexpr uint32_t NOP = 0xE1A00000;        // mov r0, r0
constexpr uint16_t THUMB_NOP = 0x46C0;      // mov r8, r8
constexpr uint32_t SYS_R13 = 0x03007F00;    // System r13 after reset
constexpr uint32_t IRQ_R13 = 0x03007FA0;    // IRQ r13 after reset
constexpr uint32_t SVC_R13 = 0x03007FE0;    // Supervisor r13 after reset
constexpr uint32_t TEST_WORD = 0x11228344;

// ---- Cycle counts: 1 cycle per access in internal work RAM ------------------------------

TEST_F(HwCpuTest, ArmCycleCounts) {
  runCases({
      {"data processing: 1S", {0xE3A00001}, {}, SYS, {}, {{0, 1}}, SYS, {}, 1},
      {"register-specified shift: 1S+1I", {0xE0810312}, {{1, 1}, {2, 1}, {3, 2}}, SYS, {}, {{0, 5}}, SYS, {}, 2},
      {"condition fails: 1S", {0x13A00001}, {}, SYS | CPSR_Z, {}, {}, SYS | CPSR_Z, {}, 1},
      {"write r15: 2S+1N", {0xE28FF000, NOP}, {}, SYS, {}, {{15, HW_CODE + 16}}, SYS, {}, 3},
      {"LDR: 1S+1N+1I", {0xE5910000}, {{1, HW_DATA}}, SYS, {{HW_DATA, 77}}, {{0, 77}}, SYS, {}, 3},
      {"LDR into r15: 2S+2N+1I",
       {0xE591F000, NOP},
       {{1, HW_DATA}},
       SYS,
       {{HW_DATA, HW_CODE + 8}},
       {{15, HW_CODE + 16}},
       SYS,
       {},
       5},
      {"STR: 2N", {0xE5810000}, {{0, 7}, {1, HW_DATA}}, SYS, {}, {}, SYS, {{HW_DATA, 7}}, 2},
      {"LDM of 4: 4S+1N+1I",
       {0xE891003C},
       {{1, HW_DATA}},
       SYS,
       {{HW_DATA, 1}, {HW_DATA + 4, 2}, {HW_DATA + 8, 3}, {HW_DATA + 12, 4}},
       {{2, 1}, {3, 2}, {4, 3}, {5, 4}},
       SYS,
       {},
       6},
      {"STM of 4: 3S+2N",
       {0xE881003C},
       {{1, HW_DATA}, {2, 1}, {3, 2}, {4, 3}, {5, 4}},
       SYS,
       {},
       {},
       SYS,
       {{HW_DATA, 1}, {HW_DATA + 12, 4}},
       5},
      {"LDM with r15",
       {0xE8918004, NOP},
       {{1, HW_DATA}},
       SYS,
       {{HW_DATA, 9}, {HW_DATA + 4, HW_CODE + 8}},
       {{2, 9}, {15, HW_CODE + 16}},
       SYS,
       {},
       6},
      {"B: 2S+1N", {0xEA000000, NOP}, {}, SYS, {}, {{15, HW_CODE + 16}}, SYS, {}, 3},
      {"BL: 2S+1N", {0xEB000000, NOP}, {}, SYS, {}, {{14, HW_CODE + 4}, {15, HW_CODE + 16}}, SYS, {}, 3},
      {"BX: 2S+1N", {0xE12FFF10, NOP}, {{0, HW_CODE + 8}}, SYS, {}, {{15, HW_CODE + 16}}, SYS, {}, 3},
      {"SWP: 1S+2N+1I",
       {0xE1020091},
       {{1, 5}, {2, HW_DATA}},
       SYS,
       {{HW_DATA, 6}},
       {{0, 6}},
       SYS,
       {{HW_DATA, 5}},
       4},
      {"MUL, m = 1", {0xE0000291}, {{1, 3}, {2, 0xFF}}, SYS, {}, {{0, 0x2FD}}, SYS, {}, 2},
      {"MUL, m = 2", {0xE0000291}, {{1, 3}, {2, 0x100}}, SYS, {}, {{0, 0x300}}, SYS, {}, 3},
      {"MUL, m = 3", {0xE0000291}, {{1, 3}, {2, 0x10000}}, SYS, {}, {{0, 0x30000}}, SYS, {}, 4},
      {"MUL, m = 4", {0xE0000291}, {{1, 3}, {2, 0x1000000}}, SYS, {}, {{0, 0x3000000}}, SYS, {}, 5},
      {"MUL, leading ones: m = 1", {0xE0000291}, {{1, 3}, {2, 0xFFFFFFFF}}, SYS, {}, {{0, 0xFFFFFFFD}}, SYS, {}, 2},
      {"MUL, leading ones: m = 2", {0xE0000291}, {{1, 1}, {2, 0xFFFF0000}}, SYS, {}, {{0, 0xFFFF0000}}, SYS, {}, 3},
      {"MLA: 1S+(m+1)I", {0xE0203291}, {{1, 3}, {2, 0xFF}, {3, 1}}, SYS, {}, {{0, 0x2FE}}, SYS, {}, 3},
      {"UMULL, ones are significant: 1S+(m+1)I",
       {0xE0810392},
       {{2, 2}, {3, 0xFFFFFFFF}},
       SYS,
       {},
       {{0, 0xFFFFFFFE}, {1, 1}},
       SYS,
       {},
       6},
      {"SMULL, leading ones: m = 1",
       {0xE0C10392},
       {{2, 2}, {3, 0xFFFFFFFF}},
       SYS,
       {},
       {{0, 0xFFFFFFFE}, {1, 0xFFFFFFFF}},
       SYS,
       {},
       3},
      {"UMLAL: 1S+(m+2)I", {0xE0A10392}, {{2, 2}, {3, 1}}, SYS, {}, {{0, 2}}, SYS, {}, 4},
      {"sequence", {0xE3A00001, 0xE5810000, 0xE5912000, 0xE0813312}, {{1, HW_DATA}}, SYS, {}, {{0, 1}, {2, 1}, {3, HW_DATA + 1}}, SYS, {{HW_DATA, 1}}, 1 + 2 + 3 + 2},
  });
}

// The same one-cycle accounting holds in Thumb state. BL is two halfwords, so its 3S+1N = 4 covers
// both. POP {pc} of HW_CODE + 5 drops bit 0 and lands on the undefined instruction at HW_CODE + 4,
// which stops with r15 = HW_CODE + 8.
TEST_F(HwCpuTest, ThumbCycleCounts) {
  runCases({
      {"ALU: 1S", {0x2001}, {}, THUMB, {}, {{0, 1}}, THUMB, {}, 1},
      {"shift by register: 1S+1I", {0x4088}, {{0, 1}, {1, 2}}, THUMB, {}, {{0, 4}}, THUMB, {}, 2},
      {"MUL, m = 2", {0x4348}, {{0, 0x100}, {1, 2}}, THUMB, {}, {{0, 0x200}}, THUMB, {}, 3},
      {"LDR: 1S+1N+1I", {0x6808}, {{1, HW_DATA}}, THUMB, {{HW_DATA, 5}}, {{0, 5}}, THUMB, {}, 3},
      {"PC-relative LDR", {0x4801}, {}, THUMB, {{HW_CODE + 8, 0xABCD}}, {{0, 0xABCD}}, THUMB, {}, 3},
      {"STR: 2N", {0x6008}, {{0, 5}, {1, HW_DATA}}, THUMB, {}, {}, THUMB, {{HW_DATA, 5}}, 2},
      {"PUSH of 3: 2S+2N", {0xB407}, {{0, 1}, {1, 2}, {2, 3}}, THUMB, {}, {{13, SYS_R13 - 12}}, THUMB, {{SYS_R13 - 12, 1}, {SYS_R13 - 4, 3}}, 4},
      {"POP of 3: 3S+1N+1I",
       {0xBC07},
       {{13, HW_DATA}},
       THUMB,
       {{HW_DATA, 1}, {HW_DATA + 4, 2}, {HW_DATA + 8, 3}},
       {{0, 1}, {1, 2}, {2, 3}, {13, HW_DATA + 12}},
       THUMB,
       {},
       5},
      {"POP {pc}", {0xBD00, THUMB_NOP}, {{13, HW_DATA}}, THUMB, {{HW_DATA, HW_CODE + 5}}, {{13, HW_DATA + 4}, {15, HW_CODE + 8}}, THUMB, {}, 5},
      {"B: 2S+1N", {0xE000, THUMB_NOP}, {}, THUMB, {}, {{15, HW_CODE + 8}}, THUMB, {}, 3},
      {"conditional branch taken", {0xD000, THUMB_NOP}, {}, THUMB | CPSR_Z, {}, {{15, HW_CODE + 8}}, THUMB | CPSR_Z, {}, 3},
      {"conditional branch not taken: 1S", {0xD000}, {}, THUMB, {}, {}, THUMB, {}, 1},
      {"BL: 3S+1N", {0xF000, 0xF800}, {}, THUMB, {}, {{14, HW_CODE + 5}, {15, HW_CODE + 8}}, THUMB, {}, 4},
      {"BX: 2S+1N", {0x4700, THUMB_NOP}, {{0, HW_CODE + 5}}, THUMB, {}, {{15, HW_CODE + 8}}, THUMB, {}, 3},
      {"MOV pc: 2S+1N", {0x4687, THUMB_NOP}, {{0, HW_CODE + 4}}, THUMB, {}, {{15, HW_CODE + 8}}, THUMB, {}, 3},
      {"ADD sp: 1S", {0xB002}, {}, THUMB, {}, {{13, SYS_R13 + 8}}, THUMB, {}, 1},
  });
}

// ---- Cycle counts with wait states: the cartridge by WAITCNT (prefetch off), external work RAM

TEST_F(HwCpuTest, CycleCountsWithWaitStates) {
  // These are the cartridge and external work RAM bases. Unlike HwCase counts, these totals
  // include the pipeline fill and the closing fetch. For example, ARM LDR from the cartridge is 14
  // for the fill, 6 for the instruction's own fetch, 8 for the load's N and 1 for its I. The next
  // fetch then comes after an internal cycle, so it is N 8, giving 37.
  constexpr uint32_t ROM = 0x08000000, EWRAM = 0x02000000;
  // WAITCNT 0: cartridge window 0 halfwords N 5, S 3; words N 8, S 6. WAITCNT 0x18: halfwords
  // N 3, S 2; words N 5, S 4. External work RAM: 3 per halfword, 6 per word.
  // Each count: the pipeline fill (N + S), the instructions, the closing undefined
  // instruction's fetch; a fetch after internal cycles or a store is N.
  struct {
    const char* name;
    // A value of ROM builds a cartridge image; any other address goes through place() at that
    // address.
    uint32_t at;
    bool thumb;
    uint16_t waitcnt;
    std::vector<uint32_t> code;
    std::vector<HwReg> regs;
    // This is the whole run() total, overhead included.
    int32_t cycles;
  } cases[] = {
      {"ARM data processing", ROM, false, 0, {0xE3A00001}, {}, 14 + 6 + 6},
      {"ARM LDR from work RAM", ROM, false, 0, {0xE5910000}, {{1, HW_DATA}}, 14 + (6 + 1 + 1) + 8},
      {"ARM LDR from the cartridge", ROM, false, 0, {0xE5910000}, {{1, ROM + 0x100}}, 14 + (6 + 8 + 1) + 8},
      {"ARM STR to work RAM", ROM, false, 0, {0xE5810000}, {{1, HW_DATA}}, 14 + (6 + 1) + 8},
      {"ARM B", ROM, false, 0, {0xEA000000, NOP}, {}, 14 + (6 + 8 + 6) + 6},
      {"ARM MUL, m = 2", ROM, false, 0, {0xE0000291}, {{2, 0x100}}, 14 + (6 + 2) + 8},
      {"ARM, WAITCNT 0x18", ROM, false, 0x18, {0xE3A00001}, {}, 9 + 4 + 4},
      {"ARM in external work RAM", EWRAM, false, 0, {0xE3A00001}, {}, 12 + 6 + 6},
      {"Thumb data processing", ROM, true, 0, {0x2001}, {}, 8 + 3 + 3},
      {"Thumb LDR from work RAM", ROM, true, 0, {0x6808}, {{1, HW_DATA}}, 8 + (3 + 1 + 1) + 5},
      {"Thumb B", ROM, true, 0, {0xE000, THUMB_NOP}, {}, 8 + (3 + 5 + 3) + 3},
      {"Thumb, WAITCNT 0x18", ROM, true, 0x18, {0x2001}, {}, 5 + 2 + 2},
      {"Thumb in external work RAM", EWRAM, true, 0, {0x2001}, {}, 6 + 3 + 3},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // emuReset clears the previous case first; the wait control is written after it, so the case's
    // value is the one in force for the run.
    emuReset();
    hwBusSetWaitControl(t.waitcnt);
    if (t.at == ROM) {
      // The image holds the code from the cartridge start, followed directly by the current
      // state's undefined instruction.
      std::vector<uint8_t> image(0x200);
      uint32_t a = 0;
      for (uint32_t v : t.code) {
        std::memcpy(image.data() + a, &v, t.thumb ? 2 : 4);
        a += t.thumb ? 2 : 4;
      }
      // Casting one operand to const void* gives the conditional operator a common pointer type,
      // since the two constants differ in width.
      std::memcpy(image.data() + a, t.thumb ? static_cast<const void*>(&HW_THUMB_UNDEFINED) : &HW_ARM_UNDEFINED,
                  t.thumb ? 2 : 4);
      memLoadCartridge(image.data(), image.size());
      // r15 points one instruction past the first, which is what place() leaves before its flush.
      g_cpu->r[15] = ROM + (t.thumb ? 2 : 4);
      hwPipelineFlush();
    } else {
      place(t.code, t.thumb, t.at);
    }
    g_cpu->cpsr = t.thumb ? THUMB : SYS;
    for (const HwReg& r : t.regs)
      g_cpu->r[r.reg] = r.value;
    // run() counts everything, fill and closing fetch included, so no HW_RUN_OVERHEAD is
    // subtracted here.
    EXPECT_EQ(run(), t.cycles);
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  }
}

// Code running on into the next 128 KB block of the cartridge: the first fetch there is
// nonsequential (WAITCNT 0: halfwords N 5, S 3; words N 8, S 6), the rest sequential.
TEST_F(HwCpuTest, CodeRunningIntoTheNextCartridgeBlockFetchesItsFirstOpcodeNonsequentially) {
  // This is 128 KB, the block size at whose boundary the first fetch becomes nonsequential.
  constexpr uint32_t BLOCK = 0x20000;
  struct {
    const char* name;
    bool thumb;
    uint32_t start; // the first instruction, before the block boundary
    int32_t cycles;
  } cases[] = {
      // Fill at 1FFE0 (N) and 1FFE4 (S); 12 instructions and the undefined one fetch
      // 1FFE8-20018, 20000 nonsequentially.
      {"ARM", false, BLOCK - 0x20, 8 + 6 + 12 * 6 + 8},
      // Fill at 1FFF0 (N) and 1FFF2 (S); 16 instructions and the undefined one fetch
      // 1FFF4-20014, 20000 nonsequentially.
      {"Thumb", true, BLOCK - 0x10, 5 + 3 + 16 * 3 + 5},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    emuReset();
    hwBusSetWaitControl(0);
    const uint32_t size = t.thumb ? 2 : 4;
    // The image extends past the boundary so that the NOPs and the undefined instruction beyond
    // 0x20000 exist in it.
    std::vector<uint8_t> image(BLOCK + 0x100);
    uint32_t a = t.start;
    // NOPs run from start up to BLOCK + 0x10: 12 ARM words from 0x1FFE0, or 16 halfwords from
    // 0x1FFF0. Execution therefore crosses 0x20000 and stops at the undefined instruction at
    // 0x20010 in both states.
    for (; a < BLOCK + 0x10; a += size)
      std::memcpy(image.data() + a, t.thumb ? static_cast<const void*>(&THUMB_NOP) : &NOP, size);
    std::memcpy(image.data() + a, t.thumb ? static_cast<const void*>(&HW_THUMB_UNDEFINED) : &HW_ARM_UNDEFINED,
                size);
    memLoadCartridge(image.data(), image.size());
    // The cartridge base plus start plus one instruction is the r15 that place() would give for
    // code at that address.
    g_cpu->r[15] = 0x08000000 + t.start + size;
    g_cpu->cpsr = t.thumb ? THUMB : SYS;
    hwPipelineFlush();
    EXPECT_EQ(run(), t.cycles);
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  }
}

// ---- 1. MSR with field masks ---------------------------------------------------------------

TEST_F(HwCpuTest, MsrHonoursFieldMasks) {
  // The flags-only form ignores the mode bits 0x10 in r0, so the CPSR keeps System mode and only
  // gains the top four flags. Control-field writes switch mode and bank, so r13 reads the IRQ or
  // Supervisor reset value. In User mode, 0x8000001F leaves 0x80000010. The SPSR cases pass spsr
  // and spsrOut after an unchecked cycle field (-1): System mode's 5 stays 5, and the IRQ flags
  // write keeps the low byte SYS.
  runCases({
      {"register form, flags only: the mode stays", {0xE128F000}, {{0, 0xF0000010}}, SYS, {}, {}, SYS | 0xF0000000, {}, 1},
      {"register form, control: IRQ mode with its bank",
       {0xE121F000},
       {{0, 0xD2}},
       SYS,
       {},
       {{13, IRQ_R13}},
       0xD2},
      {"immediate form, control: Supervisor mode", {0xE321F0D3}, {}, SYS, {}, {{13, SVC_R13}}, 0xD3},
      {"User mode: only the flags", {0xE129F000}, {{0, 0x8000001F}}, CPU_MODE_USER, {}, {}, 0x80000010},
      {"the T bit is not written", {0xE121F000}, {{0, 0x3F}}, SYS, {}, {}, SYS},
      {"SPSR in System mode: nothing", {0xE16FF000}, {{0, 0x12345678}}, SYS, {}, {}, SYS, {}, -1, 5, 5},
      {"SPSR flags in IRQ mode", {0xE168F000}, {{0, 0xA00000FF}}, IRQ, {}, {}, IRQ, {}, -1, SYS, 0xA0000000 | SYS},
      {"MRS SPSR in System mode reads the CPSR", {0xE14F0000}, {}, SYS, {}, {{0, SYS}}, SYS},
  });
}

// Mode 0x15 is invalid. The CPSR takes it, and the run stops with EMU_BAD_MODE before the
// following instruction can set r0 to 1.
TEST_F(HwCpuTest, MsrWithAnInvalidModeStops) {
  place({0xE321F015, 0xE3A00001}, false);
  run();
  EXPECT_EQ(g_emuState, EMU_BAD_MODE);
  EXPECT_EQ(g_cpu->cpsr & CPU_MODE_MASK, 0x15u);
  EXPECT_EQ(g_cpu->r[0], 0u); // the pass ended at the MSR
}

// ---- 2 and 5. Exception returns and User-bank transfers ------------------------------------

TEST_F(HwCpuTest, ExceptionReturnsRestoreTheCpsr) {
  // Each return copies the spsr field back into the CPSR, so mode and banks revert: r13 becomes
  // System's SYS_R13 and r14 becomes System's 0. SUBS pc, lr, #4 with lr = HW_CODE + 12 jumps to
  // HW_CODE + 8, where the third word holds the Thumb undefined instruction, and stops with r15 =
  // HW_CODE + 12. In System mode, MOVS pc, lr only jumps.
  runCases({
      {"MOVS pc, lr", {0xE1B0F00E, NOP}, {{14, HW_CODE + 8}}, IRQ, {}, {{13, SYS_R13}, {14, 0}, {15, HW_CODE + 16}}, SYS, {}, 3, SYS, SYS},
      {"SUBS pc, lr, #4 into Thumb state",
       {0xE25EF004, NOP, HW_THUMB_UNDEFINED},
       {{14, HW_CODE + 12}},
       IRQ,
       {},
       {{13, SYS_R13}, {14, 0}, {15, HW_CODE + 12}},
       THUMB,
       {},
       3,
       THUMB,
       THUMB},
      {"System mode: a plain jump", {0xE1B0F00E, NOP}, {{14, HW_CODE + 8}}, SYS, {}, {{15, HW_CODE + 16}}, SYS, {}, 3},
      {"LDM with ^ and r15",
       {0xE8FD8000, NOP},
       {{13, HW_DATA}},
       SVC,
       {{HW_DATA, HW_CODE + 8}},
       {{13, SYS_R13}, {14, 0}, {15, HW_CODE + 16}},
       SYS,
       {},
       5,
       SYS,
       SYS},
  });
  // The Supervisor bank kept the written-back base.
  EXPECT_EQ(g_cpu->svcBank[0], HW_DATA + 4);
}

// With ^ in IRQ mode the transfer uses the User bank. The STM stores System's r13 and r14 (SYS_R13
// and 0), not the IRQ r14 of 0x1234. The LDM puts 0x55 into the User r13, which the following MSR
// to System mode brings into view.
TEST_F(HwCpuTest, BlockTransfersWithCaretUseTheUserBank) {
  runCases({
      {"STM ^ stores the User r13, r14",
       {0xE8C06000},
       {{0, HW_DATA}, {14, 0x1234}},
       IRQ,
       {},
       {},
       IRQ,
       {{HW_DATA, SYS_R13}, {HW_DATA + 4, 0}}},
      {"LDM ^ without r15 loads the User r13",
       {0xE8D02000, 0xE321F01F}, // then MSR to System mode
       {{0, HW_DATA}},
       IRQ,
       {{HW_DATA, 0x55}},
       {{13, 0x55}},
       SYS},
  });
  // The IRQ-banked r13 still holds its reset value, so the LDM ^ did not write it.
  EXPECT_EQ(g_cpu->irqBank[0], IRQ_R13);
}

// ---- 3. Unaligned loads rotate, stores align -------------------------------------------------

TEST_F(HwCpuTest, UnalignedTransfers) {
  // TEST_WORD's bytes from HW_DATA upward are 44 83 22 11. An unaligned load reads the aligned
  // unit and rotates it right by 8 times the low address bits: LDR at +1 gives 0x44112283 and
  // Thumb LDR at +3 gives 0x22834411. LDRSH at an odd address sign-extends the single byte 0x83.
  // Stores clear the low bits: STRH at +1 writes the low half (0x1122AABB), and at +3 the high
  // half (0xAABB8344).
  std::vector<HwWord> memory = {{HW_DATA, TEST_WORD}};
  runCases({
      {"LDR rotates", {0xE5910000}, {{1, HW_DATA + 1}}, SYS, memory, {{0, 0x44112283}}, SYS},
      {"LDRH odd rotates", {0xE1D100B0}, {{1, HW_DATA + 1}}, SYS, memory, {{0, 0x44000083}}, SYS},
      {"LDRSH odd sign-extends the byte", {0xE1D100F0}, {{1, HW_DATA + 1}}, SYS, memory, {{0, 0xFFFFFF83}}, SYS},
      {"STR aligns", {0xE5810000}, {{0, 0xAABBCCDD}, {1, HW_DATA + 2}}, SYS, memory, {}, SYS, {{HW_DATA, 0xAABBCCDD}}},
      {"STRH aligns", {0xE1C100B0}, {{0, 0xAABB}, {1, HW_DATA + 1}}, SYS, memory, {}, SYS, {{HW_DATA, 0x1122AABB}}},
      {"Thumb LDR rotates", {0x6808}, {{1, HW_DATA + 3}}, THUMB, memory, {{0, 0x22834411}}, THUMB},
      {"Thumb LDRH odd rotates", {0x8808}, {{1, HW_DATA + 1}}, THUMB, memory, {{0, 0x44000083}}, THUMB},
      {"Thumb LDRSH odd sign-extends the byte", {0x5E88}, {{1, HW_DATA}, {2, 1}}, THUMB, memory, {{0, 0xFFFFFF83}}, THUMB},
      {"Thumb STR aligns", {0x6008}, {{0, 0xAABBCCDD}, {1, HW_DATA + 1}}, THUMB, memory, {}, THUMB, {{HW_DATA, 0xAABBCCDD}}},
      {"Thumb STRH aligns", {0x8008}, {{0, 0xAABB}, {1, HW_DATA + 3}}, THUMB, memory, {}, THUMB, {{HW_DATA, 0xAABB8344}}},
  });
}

// ---- 4. SWP and SWPB -------------------------------------------------------------------------

TEST_F(HwCpuTest, Swap) {
  // SWP loads like LDR, rotated from the aligned word (0x44112283 at +1), and stores r1 to the
  // aligned word. SWPB at +1 reads the byte 0x83 and writes only r1's low byte, giving 0x1122FF44.
  // With Rd = Rm = r1, the old r1 value 7 reaches memory before the loaded word replaces it.
  std::vector<HwWord> memory = {{HW_DATA, TEST_WORD}};
  runCases({
      {"SWP rotates the loaded word", {0xE1020091}, {{1, 0xCAFEBABE}, {2, HW_DATA + 1}}, SYS, memory, {{0, 0x44112283}}, SYS, {{HW_DATA, 0xCAFEBABE}}, 4},
      {"SWPB", {0xE1420091}, {{1, 0x1FF}, {2, HW_DATA + 1}}, SYS, memory, {{0, 0x83}}, SYS, {{HW_DATA, 0x1122FF44}}, 4},
      {"SWP with Rd = Rm", {0xE1020091 | (1 << 12)}, {{1, 7}, {2, HW_DATA}}, SYS, memory, {{1, TEST_WORD}}, SYS, {{HW_DATA, 7}}, 4},
  });
}

// ---- 6. Empty register lists ----------------------------------------------------------------

TEST_F(HwCpuTest, EmptyRegisterListsTransferR15) {
  // An empty list transfers r15 alone and moves the base by 0x40. LDMIA! jumps to the loaded
  // HW_CODE + 8. STM stores the instruction's address + 12 in ARM state and + 6 in Thumb state.
  // STMDB! from HW_DATA + 0x40 writes at HW_DATA. PUSH {} lowers r13 by 0x40 and stores at the new
  // top, and POP {} raises r13 by 0x40 after loading r15.
  runCases({
      {"LDMIA! {}", {0xE8B00000, NOP}, {{0, HW_DATA}}, SYS, {{HW_DATA, HW_CODE + 8}}, {{0, HW_DATA + 0x40}, {15, HW_CODE + 16}}, SYS, {}, 5},
      {"STMIA! {}", {0xE8A00000}, {{0, HW_DATA}}, SYS, {}, {{0, HW_DATA + 0x40}}, SYS, {{HW_DATA, HW_CODE + 12}}, 2},
      {"STMDB! {}", {0xE9200000}, {{0, HW_DATA + 0x40}}, SYS, {}, {{0, HW_DATA}}, SYS, {{HW_DATA, HW_CODE + 12}}},
      {"Thumb STMIA! {}", {0xC000}, {{0, HW_DATA}}, THUMB, {}, {{0, HW_DATA + 0x40}}, THUMB, {{HW_DATA, HW_CODE + 6}}},
      {"Thumb LDMIA! {}", {0xC800, THUMB_NOP}, {{0, HW_DATA}}, THUMB, {{HW_DATA, HW_CODE + 4}}, {{0, HW_DATA + 0x40}, {15, HW_CODE + 8}}, THUMB, {}, 5},
      {"PUSH {}", {0xB400}, {}, THUMB, {}, {{13, SYS_R13 - 0x40}}, THUMB, {{SYS_R13 - 0x40, HW_CODE + 6}}},
      {"POP {}", {0xBC00, THUMB_NOP}, {{13, HW_DATA}}, THUMB, {{HW_DATA, HW_CODE + 4}}, {{13, HW_DATA + 0x40}, {15, HW_CODE + 8}}, THUMB},
  });
}

// ---- 7. r15 read late ----------------------------------------------------------------------

TEST_F(HwCpuTest, R15ReadsPlus12WhereTheOperandIsReadLate) {
  runCases({
      {"Rm with a register shift", {0xE1A0011F}, {{1, 0}}, SYS, {}, {{0, HW_CODE + 12}}, SYS, {}, 2},
      {"Rn with a register shift", {0xE08F0112}, {{1, 0}, {2, 0}}, SYS, {}, {{0, HW_CODE + 12}}, SYS, {}, 2},
      {"Rn with an immediate shift", {0xE08F0002}, {{2, 0}}, SYS, {}, {{0, HW_CODE + 8}}, SYS, {}, 1},
      {"STR r15", {0xE581F000}, {{1, HW_DATA}}, SYS, {}, {}, SYS, {{HW_DATA, HW_CODE + 12}}},
      {"STM r15", {0xE8818000}, {{1, HW_DATA}}, SYS, {}, {}, SYS, {{HW_DATA, HW_CODE + 12}}},
  });
}

// ---- 8. POP {pc} and BX --------------------------------------------------------------------

TEST_F(HwCpuTest, PopPcAndBxSelectTheState) {
  // POP {pc} does not change state, so the even address HW_CODE + 4 keeps Thumb state; BX chooses
  // the state from bit 0. In the Thumb-to-ARM case, the third and fourth halfwords form the ARM
  // undefined instruction at HW_CODE + 4, which stops with r15 = HW_CODE + 12. The ARM-to-Thumb
  // case lands at HW_CODE + 8 and stops with r15 = HW_CODE + 12 as well.
  runCases({
      {"POP {pc} of an even address stays in Thumb state",
       {0xBD00, THUMB_NOP},
       {{13, HW_DATA}},
       THUMB,
       {{HW_DATA, HW_CODE + 4}},
       {{13, HW_DATA + 4}, {15, HW_CODE + 8}},
       THUMB},
      {"Thumb BX of an odd address", {0x4700, THUMB_NOP}, {{0, HW_CODE + 5}}, THUMB, {}, {{15, HW_CODE + 8}}, THUMB},
      {"Thumb BX of an even address enters ARM state",
       {0x4700, THUMB_NOP, HW_ARM_UNDEFINED & 0xFFFF, HW_ARM_UNDEFINED >> 16},
       {{0, HW_CODE + 4}},
       THUMB,
       {},
       {{15, HW_CODE + 12}},
       SYS,
       {},
       3},
      {"ARM BX of an odd address enters Thumb state",
       {0xE12FFF10, NOP, HW_THUMB_UNDEFINED},
       {{0, HW_CODE + 9}},
       SYS,
       {},
       {{15, HW_CODE + 12}},
       THUMB,
       {},
       3},
  });
}

// ---- 9. Multiplies: N and Z set, C and V kept ------------------------------------------------

TEST_F(HwCpuTest, MultipliesKeepCarryAndOverflow) {
  // C and V start set, so each case shows that multiplies write only N and Z. UMULLS of 0xFFFFFFFF
  // squared gives 0xFFFFFFFE00000001, whose high word sets N.
  constexpr uint32_t CV = CPSR_C | CPSR_V;
  runCases({
      {"MULS negative", {0xE0100291}, {{1, 0x80000000}, {2, 1}}, SYS | CV, {}, {{0, 0x80000000}}, SYS | CV | CPSR_N},
      {"MULS zero", {0xE0100291}, {{1, 0}, {2, 5}}, SYS | CV, {}, {{0, 0}}, SYS | CV | CPSR_Z},
      {"UMULLS zero", {0xE0910392}, {{2, 0}, {3, 0}}, SYS | CPSR_C, {}, {{0, 0}, {1, 0}}, SYS | CPSR_C | CPSR_Z},
      {"UMULLS negative",
       {0xE0910392},
       {{2, 0xFFFFFFFF}, {3, 0xFFFFFFFF}},
       SYS | CPSR_V,
       {},
       {{0, 1}, {1, 0xFFFFFFFE}},
       SYS | CPSR_V | CPSR_N},
      {"Thumb MULS zero", {0x4348}, {{0, 0}, {1, 7}}, THUMB | CV, {}, {}, THUMB | CV | CPSR_Z},
  });
}

// ---- 10. The prefetched pipeline -----------------------------------------------------------

constexpr uint32_t MOV_R2_1 = 0xE3A02001, MOV_R2_2 = 0xE3A02002;
// Each pipeline case stores the _1 form over a _2 form ahead of it; r2 shows which one ran.
constexpr uint16_t MOVS_R2_1 = 0x2201, MOVS_R2_2 = 0x2202;

TEST_F(HwCpuTest, StoresDoNotChangeThePrefetchedInstructions) {
  // In ARM state, a store to HW_CODE + 4 or + 8 hits words already fetched, so the old instruction
  // runs and r2 ends at 2. At + 12 the fetch comes after the store, so r2 ends at 1. Thumb STRH
  // behaves the same at + 2, + 4 and + 6.
  runCases({
      {"ARM: the next instruction", {0xE5810000, MOV_R2_2}, {{0, MOV_R2_1}, {1, HW_CODE + 4}}, SYS, {}, {{2, 2}}, SYS},
      {"ARM: the one after", {0xE5810000, NOP, MOV_R2_2}, {{0, MOV_R2_1}, {1, HW_CODE + 8}}, SYS, {}, {{2, 2}}, SYS},
      {"ARM: three ahead runs the new one",
       {0xE5810000, NOP, NOP, MOV_R2_2},
       {{0, MOV_R2_1}, {1, HW_CODE + 12}},
       SYS,
       {},
       {{2, 1}},
       SYS},
      {"Thumb: the next instruction", {0x8008, MOVS_R2_2}, {{0, MOVS_R2_1}, {1, HW_CODE + 2}}, THUMB, {}, {{2, 2}}, THUMB},
      {"Thumb: the one after", {0x8008, THUMB_NOP, MOVS_R2_2}, {{0, MOVS_R2_1}, {1, HW_CODE + 4}}, THUMB, {}, {{2, 2}}, THUMB},
      {"Thumb: three ahead runs the new one",
       {0x8008, THUMB_NOP, THUMB_NOP, MOVS_R2_2},
       {{0, MOVS_R2_1}, {1, HW_CODE + 6}},
       THUMB,
       {},
       {{2, 1}},
       THUMB},
  });
}

TEST_F(HwCpuTest, ThePipelineLastsAcrossPassesUntilR15ChangesFromOutside) {
  for (bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "Thumb" : "ARM");
    // One instruction per pass: the store, then the stale copy of the next one.
    if (thumb) {
      place({0x8008, MOVS_R2_2}, true);
      g_cpu->cpsr |= CPSR_T;
      g_cpu->r[0] = MOVS_R2_1;
      g_cpu->r[1] = HW_CODE + 2;
    } else {
      place({0xE5810000, MOV_R2_2}, false);
      g_cpu->cpsr &= ~CPSR_T;
      g_cpu->r[0] = MOV_R2_1;
      g_cpu->r[1] = HW_CODE + 4;
    }
    g_cpu->r[2] = 0;
    // A one-cycle budget per pass gives a total above 2 only if more than one pass ran; r2 = 2
    // then shows that the stale copy survived the pass boundary.
    EXPECT_GT(run(1), 2);
    EXPECT_EQ(g_cpu->r[2], 2u);
    // The debugger moves r15 back to the rewritten instruction: it is fetched anew.
    g_cpu->r[15] = HW_CODE + (thumb ? 4 : 8);
    // The earlier run stopped at the undefined instruction, so the state is set back to EMU_RUN
    // before the pass.
    g_emuState = EMU_RUN;
    emuRunPass(1);
    EXPECT_EQ(g_cpu->r[2], 1u);
  }
}

TEST_F(HwCpuTest, AnInterruptTakenByAStoreFetchesAtTheVector) {
  // An IRQ handler of one undefined instruction at 0x18; an interrupt pending in IE and IF.
  for (int i = 0; i < 4; ++i)
    memPoke8(0x18 + i, uint8_t(HW_ARM_UNDEFINED >> (8 * i)));
  // The VBlank bit is set in both IE and IF, so only IME holds the interrupt back.
  ioSet16(IO_IE, IRQ_VBLANK);
  ioSet16(IO_IF, IRQ_VBLANK);
  // STR to IME enables it: the interrupt is taken inside the store, before the prefetched
  // MOV runs; the next pass fetches at the vector.
  place({0xE5810000, MOV_R2_2}, false);
  g_cpu->cpsr = SYS;
  g_cpu->r[0] = 1;
  // r1 addresses IME within the I/O block at 0x04000000.
  g_cpu->r[1] = 0x04000000 + IO_IME;
  g_cpu->r[2] = 0;
  run();
  EXPECT_EQ(g_emuState, EMU_UNDEFINED);
  EXPECT_EQ(g_cpu->cpsr & CPU_MODE_MASK, CPU_MODE_IRQ);
  // The stop at the vector's undefined instruction leaves r15 = 0x18 + 8.
  EXPECT_EQ(g_cpu->r[15], 0x18u + 8);
  EXPECT_EQ(g_cpu->r[14], HW_CODE + 8); // the MOV's address + 4
  // r2 is still 0, so the prefetched MOV never ran.
  EXPECT_EQ(g_cpu->r[2], 0u);
}

TEST_F(HwCpuTest, ResetFetchesAnew) {
  // A pass that stops at a breakpoint on the cartridge's first instruction leaves the
  // pipeline filled for r15 = 0x08000004, the value a reset gives.
  memLoadCartridge(reinterpret_cast<const uint8_t*>(&MOV_R2_2), 4);
  emuReset();
  // The pass stops before the breakpointed first instruction runs, but after the pipeline was
  // filled from it.
  bpWrite8(0x08000000, BP_USER);
  run();
  EXPECT_EQ(g_emuState, EMU_BREAKPOINT);
  bpClearAll();
  // Another cartridge and a reset: its code runs, not the fetched copy of the first one.
  memLoadCartridge(reinterpret_cast<const uint8_t*>(&MOV_R2_1), 4);
  // The reset gives the same r15 as before, so r2 = 1 shows the new cartridge's word was fetched
  // rather than the copy left in the pipeline.
  emuReset();
  emuRunPass(1);
  EXPECT_EQ(g_cpu->r[2], 1u);
}

// ---- Breakpoints, step-over and undefined instructions --------------------------------------

TEST_F(HwCpuTest, BreakpointsStopInArmAndThumbCode) {
  struct {
    const char* name;
    bool thumb;
    std::vector<uint32_t> code;
    uint32_t size;
  } cases[] = {
      {"ARM", false, {0xE3A00001, 0xE3A01002}, 4},
      {"Thumb", true, {0x2001, 0x2102}, 2},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    place(t.code, t.thumb);
    g_cpu->cpsr = t.thumb ? THUMB : SYS;
    g_cpu->r[0] = g_cpu->r[1] = 0;
    // The breakpoint is on the second instruction. The stop comes before it runs, with r15 one
    // instruction past it.
    bpWrite8(HW_CODE + t.size, BP_USER);
    run();
    EXPECT_EQ(g_emuState, EMU_BREAKPOINT);
    EXPECT_EQ(g_cpu->r[0], 1u);
    EXPECT_EQ(g_cpu->r[1], 0u);
    EXPECT_EQ(g_cpu->r[15], HW_CODE + 2 * t.size);
    // Step over it: the instruction runs, then the undefined one after it stops.
    g_stepOverBreakpoint = 1;
    run();
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    EXPECT_EQ(g_cpu->r[1], 2u);
    bpClearAll();
  }
}

TEST_F(HwCpuTest, UndefinedInstructionsStop) {
  // Each op is followed by an instruction that sets r0 to 1. r0 staying 0 shows that the undefined
  // op stopped the run first.
  for (uint32_t op : {0xEE000010u /* coprocessor */, 0xE1600010u, 0xE7F000F0u}) {
    SCOPED_TRACE(op);
    place({op, 0xE3A00001}, false);
    g_cpu->r[0] = 0;
    run();
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    EXPECT_EQ(g_cpu->r[0], 0u);
  }
  // place() never touches cpsr, so setting T here makes the following placements run as Thumb
  // code.
  g_cpu->cpsr |= CPSR_T;
  for (uint32_t op : {0xDE00u, 0xE800u, 0xB200u}) {
    SCOPED_TRACE(op);
    place({op, 0x2001}, true);
    g_cpu->r[0] = 0;
    run();
    EXPECT_EQ(g_emuState, EMU_UNDEFINED);
    EXPECT_EQ(g_cpu->r[0], 0u);
  }
}

TEST_F(HwCpuTest, SoftwareInterruptEntersSupervisorModeAtTheVector) {
  // A SWI handler of one undefined instruction at 0x08.
  for (int i = 0; i < 4; ++i)
    memPoke8(0x08 + i, uint8_t(HW_ARM_UNDEFINED >> (8 * i)));
  place({0xEF000000}, false);
  // SWI costs 2S+1N = 3 once HW_RUN_OVERHEAD is taken off. r14 gets the next instruction's
  // address, and the vector's undefined instruction stops the run with r15 = 0x10.
  EXPECT_EQ(run() - HW_RUN_OVERHEAD, 3);
  EXPECT_EQ(g_cpu->cpsr & 0xFF, SVC | CPSR_F); // F as the reset left it
  EXPECT_EQ(g_cpu->r[14], HW_CODE + 4);
  EXPECT_EQ(g_cpu->r[15], 0x08u + 8);

  place({0xDF00}, true);
  // The banks are switched back to System before the CPSR is overwritten with THUMB. That
  // overwrite also clears F, so this entry reads SVC without F and saves THUMB in the SPSR.
  switchMode(g_cpu->cpsr, SYS);
  g_cpu->cpsr = THUMB;
  EXPECT_EQ(run() - HW_RUN_OVERHEAD, 3);
  EXPECT_EQ(g_cpu->cpsr & 0xFF, SVC);
  EXPECT_EQ(g_cpu->spsr, THUMB);
  // In Thumb state the return address is the halfword after the SWI.
  EXPECT_EQ(g_cpu->r[14], HW_CODE + 2);
}

} // namespace

// ---- Assembled programs: the same results as on the classic machine -----------------------

namespace {

// These are the values the two profiles are compared on: r0 to r14, the CPSR, a copy of internal
// work RAM and the final run state.
struct ProgramState {
  uint32_t r[15];
  uint32_t cpsr;
  std::vector<uint8_t> iwram;
  EmuState state;
};

// Runs an assembled program from the start of the cartridge in passes as the run-state
// machine gives them, until emulation stops or (untilArm) the program leaves Thumb state.
ProgramState runProgram(MachineProfile profile, const std::string& rom, bool thumb, bool untilArm) {
  // Each call starts from a fresh machine, so the classic run leaves nothing behind for the
  // hardware run.
  freshMachine();
  machineSetProfile(profile);
  machineInstallHooks();
  // The reset hook runs only when the selected profile installed one.
  if (g_profileHooks.reset) g_profileHooks.reset();
  std::vector<uint8_t> image = readBinary(romPath(rom));
  EXPECT_FALSE(image.empty()) << rom;
  memLoadCartridge(image.data(), image.size());
  // r15 points one instruction past the cartridge start, the same form place() uses.
  g_cpu->r[15] = 0x08000000 + (thumb ? 2 : 4);
  if (thumb) g_cpu->cpsr |= CPSR_T;
  g_emuState = EMU_RUN;
  // Passes are 960 cycles each, at most 10000 of them. The untilArm check comes before each pass,
  // so a program that switches to ARM ends with g_emuState still EMU_RUN.
  for (int passes = 0; g_emuState == EMU_RUN && passes < 10000; ++passes) {
    if (untilArm && !(g_cpu->cpsr & CPSR_T)) break;
    emuRunPass(960);
  }
  ProgramState s;
  std::memcpy(s.r, g_cpu->r, sizeof s.r);
  s.cpsr = g_cpu->cpsr;
  // The whole of internal work RAM is copied so that any difference in memory written by the
  // program shows up.
  s.iwram.assign(memHostPtr(0x03000000), memHostPtr(0x03000000) + MEM_IWRAM_SIZE);
  s.state = g_emuState;
  return s;
}

} // namespace

TEST_F(HwCpuTest, AssembledProgramsGiveTheClassicResults) {
  struct {
    const char* rom;
    bool thumb, untilArm;
    // EMU_RUN marks the Thumb programs that finish by leaving Thumb state; EMU_UNDEFINED marks
    // those that stop at an undefined instruction.
    EmuState end; // how the program ends
  } programs[] = {
      {"tests/arm/routines.bin", false, false, EMU_UNDEFINED},
      {"tests/thumb/sort.bin", true, true, EMU_RUN},
      {"tests/thumb/calls.bin", true, true, EMU_RUN},
      {"tests/thumb/interwork.bin", false, false, EMU_UNDEFINED},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.rom);
    // The classic profile's result is the reference for the hardware run.
    ProgramState classic = runProgram(MACHINE_CLASSIC, p.rom, p.thumb, p.untilArm);
    ProgramState hardware = runProgram(MACHINE_HARDWARE, p.rom, p.thumb, p.untilArm);
    EXPECT_EQ(classic.state, p.end);
    EXPECT_EQ(hardware.state, classic.state);
    if (p.untilArm) {
      // A hardware run that merely ran out of passes would still have T set, so this check tells
      // it apart from one that left Thumb state.
      EXPECT_EQ(hardware.cpsr & CPSR_T, 0u);
    }
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(hardware.r[i], classic.r[i]) << "r" << i;
    EXPECT_EQ(hardware.cpsr, classic.cpsr);
    // The vectors are compared whole; on failure only the message is printed, not the RAM
    // contents.
    EXPECT_TRUE(hardware.iwram == classic.iwram) << "internal work RAM differs";
  }
}
