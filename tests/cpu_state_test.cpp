/*
 * Checks the emulated CPU register record g_cpuState and the routines that move registers between
 * banks: reset, mode switches, exception entry and return from an interrupt. Each test starts from
 * a fresh machine with r0-r15 set to 0x100 + n, so a value read back shows which copy of a
 * register it came from. Tests that need several clean starts call SetUp again themselves. Mode
 * numbers follow ARM: 0x10 User, 0x11 FIQ, 0x12 IRQ, 0x13 Supervisor, 0x1F System.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

#include <cstring>

class CpuStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    // Distinct values make banking visible: r8 reading 0x108 means the User copy is live.
    for (int i = 0; i < 16; ++i)
      g_cpuState.r[i] = 0x100 + i;
  }
  CpuState& c = g_cpuState;
};

TEST_F(CpuStateTest, LayoutIsSeventeenWordsFirst) {
  // Traces and the debugger read r0-r15 and the CPSR as the record's first 17 words.
  EXPECT_EQ(offsetof(CpuState, cpsr), 64u);
  EXPECT_EQ(offsetof(CpuState, spsr), 68u);
  EXPECT_EQ(offsetof(CpuState, spsrFiq), 72u + 64u);
  EXPECT_EQ(offsetof(CpuState, fiqBank), 72u + 64u + 20u);
  // The total in words is 16 + 2 + 16 + 5 + 8 + 12 = 59, so 236 bytes; any added field breaks this
  // check.
  EXPECT_EQ(sizeof(CpuState), (16 + 2 + 16 + 5 + 8 + 4 * 3) * 4u);
}

TEST_F(CpuStateTest, ResetValues) {
  // Filling with 0xCC makes every field that reset leaves alone read 0xCCCCCCCC.
  std::memset(&c, 0xCC, sizeof c);
  cpuReset();
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(c.r[i], 0u);
  EXPECT_EQ(c.r[13], 0x03007F00u);
  EXPECT_EQ(c.r[14], 0u);
  EXPECT_EQ(c.r[15], 0x08000004u);
  EXPECT_EQ(c.cpsr, 0x5Fu);
  EXPECT_EQ(c.spsr, 0u);
  EXPECT_EQ(c.svcBank[0], 0x03007FE0u);
  EXPECT_EQ(c.irqBank[0], 0x03007FA0u);
  EXPECT_EQ(c.abtBank[0], 0u);
  // The Undefined bank and the stored SPSRs survive a reset.
  EXPECT_EQ(c.undBank[0], 0xCCCCCCCCu);
  EXPECT_EQ(c.spsrSvc, 0xCCCCCCCCu);
}

TEST_F(CpuStateTest, UserSystemSwitchMovesNothing) {
  c.cpsr = 0x1F;
  CpuState before = c;
  switchMode(0x1F, 0x10);
  EXPECT_EQ(c.cpsr, 0x10u);
  switchMode(0x10, 0x1F);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

TEST_F(CpuStateTest, InvalidModes) {
  c.cpsr = 0x15;
  // A switch from an invalid mode to the same mode is not an error; the emulator stays idle.
  switchMode(0x15, 0x15);
  EXPECT_EQ(g_emuState, EMU_IDLE);

  c.cpsr = 0x1F;
  c.spsr = 0x1234;
  CpuState before = c;
  // Entering an invalid mode flags EMU_BAD_MODE and still writes the cpsr, but moves no register
  // and keeps the spsr.
  switchMode(0x1F, 0x15);
  EXPECT_EQ(g_emuState, EMU_BAD_MODE);
  EXPECT_EQ(c.cpsr, 0x15u);
  EXPECT_EQ(std::memcmp(before.r, c.r, sizeof c.r), 0);
  EXPECT_EQ(c.spsr, 0x1234u);

  c.svcBank[0] = 0xAAAA;
  c.svcBank[1] = 0xBBBB;
  c.spsrSvc = 0x5555;
  // Leaving the invalid mode still banks normally: Supervisor's r13, r14 and SPSR come in, and the
  // live r13 (0x10D) is saved as the User copy.
  switchMode(0x15, 0x13);
  EXPECT_EQ(c.r[13], 0xAAAAu);
  EXPECT_EQ(c.r[14], 0xBBBBu);
  EXPECT_EQ(c.spsr, 0x5555u);
  EXPECT_EQ(c.userBank[13], 0x10Du);
  EXPECT_EQ(c.cpsr, 0x13u);
}

TEST_F(CpuStateTest, SystemFiqIrqSystemRoundTrip) {
  c.cpsr = 0x1F;
  for (int n = 0; n < 7; ++n)
    c.fiqBank[n] = 0xF000 + n;
  c.irqBank[0] = 0x1A13;
  c.irqBank[1] = 0x1A14;
  // FIQ swaps in its own r8-r14 from fiqBank.
  switchMode(0x1F, 0x11);
  for (int n = 8; n <= 14; ++n) {
    EXPECT_EQ(c.r[n], 0xF000u + n - 8);
    c.r[n] = 0xF100 + n; // values in FIQ mode
  }
  // FIQ to IRQ restores the User r8-r12 and loads only r13 and r14 from irqBank.
  switchMode(0x11, 0x12);
  EXPECT_EQ(c.r[8], 0x108u); // User r8-r12 live in IRQ mode
  EXPECT_EQ(c.r[13], 0x1A13u);
  c.r[13] = 0x2A13;
  c.r[14] = 0x2A14;
  // Back in System every User value returns, and each bank holds what was written while its mode
  // was live.
  switchMode(0x12, 0x1F);
  for (int n = 8; n <= 14; ++n)
    EXPECT_EQ(c.r[n], 0x100u + n) << n;
  for (int n = 8; n <= 14; ++n)
    EXPECT_EQ(c.fiqBank[n - 8], 0xF100u + n);
  EXPECT_EQ(c.irqBank[0], 0x2A13u);
  EXPECT_EQ(c.irqBank[1], 0x2A14u);
  EXPECT_EQ(c.cpsr, 0x1Fu);
}

struct ExceptionCase {
  const char* what;
  uint32_t cpsr;
  uint32_t pc; // r15 as it stands
  uint32_t vector;
  uint32_t mode;
  uint32_t lr; // expected r14 of the new mode
};

TEST_F(CpuStateTest, ExceptionEntry) {
  // SWI leaves lr at r15 - 4 in ARM (0x08000108 gives 0x08000104) and r15 - 2 in Thumb (0x08000104
  // gives 0x08000102). IRQ leaves lr at the next instruction plus 4: ARM r15 0x08000204 stays
  // 0x08000204, Thumb r15 0x08000202 becomes 0x08000204.
  const ExceptionCase cases[] = {
      // While a SWI at X executes, r15 reads X + 8 (ARM) or X + 4 (Thumb).
      {"ARM SWI at 0x08000100", 0x1F, 0x08000108, 0x08, 0x13, 0x08000104},
      {"Thumb SWI at 0x08000100", 0x3F, 0x08000104, 0x08, 0x13, 0x08000102},
      {"IRQ before ARM instruction at Y", 0x1F, 0x08000204, 0x18, 0x12, 0x08000204},
      {"IRQ before Thumb instruction at Y", 0x3F, 0x08000202, 0x18, 0x12, 0x08000204},
  };
  for (const ExceptionCase& e : cases) {
    SetUp();
    // The extra flag bit must pass into the spsr and stay in the new cpsr, while the Thumb bit
    // 0x20 is dropped: Thumb 0x3F entering IRQ gives 0x40000092.
    c.cpsr = e.cpsr | 0x40000000;
    c.r[15] = e.pc;
    enterException(e.vector, e.mode);
    EXPECT_EQ(c.r[14], e.lr) << e.what;
    EXPECT_EQ(c.spsr, e.cpsr | 0x40000000) << e.what;
    EXPECT_EQ(c.cpsr, 0x40000080u | e.mode) << e.what;
    EXPECT_EQ(c.r[15], e.vector + 4) << e.what;
    // The User r14 (0x10E from SetUp) is saved to userBank on entry.
    EXPECT_EQ(c.userBank[14], 0x10Eu) << e.what;
  }
}

TEST_F(CpuStateTest, SwiInSupervisorOverwritesItsOwnLinkAndSpsr) {
  c.cpsr = 0x13;
  c.spsr = 0x1F;
  c.r[15] = 0x00000108;
  // A SWI taken in Supervisor replaces the old r14 and spsr, here with 0x104 and the current cpsr
  // 0x13.
  enterException(0x08, 0x13);
  EXPECT_EQ(c.r[14], 0x104u);
  EXPECT_EQ(c.spsr, 0x13u);
  EXPECT_EQ(c.cpsr, 0x93u);
}

TEST_F(CpuStateTest, ReturnFromException) {
  // IRQ mode with a Thumb SPSR: target + 4 was stored, Thumb needs target + 2.
  c.cpsr = 0x92;
  c.spsr = 0x3F;
  c.r[15] = 0x08000104;
  EXPECT_EQ(emuReturnInterrupt(), EMU_LEAVE_FLAG);
  EXPECT_EQ(c.r[15], 0x08000102u);
  EXPECT_EQ(c.cpsr, 0x3Fu);

  SetUp();
  c.cpsr = 0x92;
  c.spsr = 0x1F;
  // With an ARM spsr the pc is cut to a word: 0x08000105 becomes 0x08000104, and 0 is returned.
  c.r[15] = 0x08000105;
  EXPECT_EQ(emuReturnInterrupt(), 0);
  EXPECT_EQ(c.r[15], 0x08000104u);
  EXPECT_EQ(c.cpsr, 0x1Fu);
}

TEST_F(CpuStateTest, ReturnWithoutSpsrIsLoggedAndChangesNothing) {
  // The log file Varnel.log is written inside the scratch directory.
  ScratchDir dir;
  logStartup();
  // System mode has no SPSR, so the call only logs.
  c.cpsr = 0x1F;
  c.spsr = 0x3F;
  CpuState before = c;
  EXPECT_EQ(emuReturnInterrupt(), 0);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
  logShutdown();
  std::string text = readText("Varnel.log");
  // The match starts at the closing bracket, so the log's line prefix does not matter.
  EXPECT_NE(text.find("] emuReturnInterrupt: Current mode has no SPSR!\n"), std::string::npos);
}
