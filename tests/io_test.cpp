#include <gtest/gtest.h>

#include "core/log.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"

#include "tests/test_util.h"
#include <cstring>

class Io : public ::testing::Test {
protected:
  void SetUp() override {
    freshMachine();
    g_cpuState.cpsr = 0x1F; // System mode, I clear
  }
};

TEST_F(Io, ResetValues) {
  const std::pair<uint32_t, uint16_t> values[] = {{IO_DISPCNT, 0x0080},
                                                  {IO_DISPSTAT, 0x0003},
                                                  {IO_VCOUNT, 0},
                                                  {IO_BG2PA, 0x0100},
                                                  {IO_BG2PD, 0x0100},
                                                  {IO_BG3PA, 0x0100},
                                                  {IO_BG3PD, 0x0100},
                                                  {IO_BG2PB, 0},
                                                  {IO_KEYINPUT, 0x03FF},
                                                  {IO_IE, 0},
                                                  {IO_IF, 0},
                                                  {IO_IME, 0}};
  for (auto [off, v] : values)
    EXPECT_EQ(memRead16(0x04000000 + off), v) << std::hex << off;
  EXPECT_EQ(g_lineCountdown, 960);
  EXPECT_EQ(g_cycleBudget, 960);
}

TEST_F(Io, DispstatKeepsFlagsAndClearsMatch) {
  ioSet16(IO_DISPSTAT, 0x0007);
  EXPECT_EQ(memWrite16(0x04000004, 0xFFFF), 1);
  EXPECT_EQ(ioGet16(IO_DISPSTAT), 0xFF3B);
}

TEST_F(Io, ReadOnlyRegistersIgnoreWrites) {
  ioSet16(IO_VCOUNT, 100);
  EXPECT_EQ(memWrite16(0x04000006, 0x1234), 0);
  // Bytes, in the register and in a mirror of the I/O area, and a word over DISPSTAT too:
  // the scanline counter stays the display controller's, DISPSTAT's writable bits change.
  memWrite8(0x04000006, 0x12);
  memWrite8(0x04000007, 0x34);
  memWrite8(0x04001006, 0x56);
  memWrite32(0x04000004, 0x12340038);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 100);
  EXPECT_EQ(ioGet16(IO_DISPSTAT) & 0xFF38, 0x0038);
  ioSet16(IO_VCOUNT, 0);
  EXPECT_EQ(memWrite16(0x04000130, 0), 0);
  EXPECT_EQ(ioGet16(IO_KEYINPUT), 0x03FF);
  EXPECT_EQ(memWrite16(0x04000400, 0x1234), 0);
  EXPECT_EQ(memWrite16(0x04FFFFFE, 0x1234), 0);
}

TEST_F(Io, InterruptAcknowledge) {
  ioSet16(IO_IF, 0x0003);
  EXPECT_EQ(memWrite16(0x04000202, 0x0001), 0);
  EXPECT_EQ(ioGet16(IO_IF), 0x0002);
  EXPECT_EQ(memWrite16(0x04000202, 0), 0);
  EXPECT_EQ(ioGet16(IO_IF), 0x0002);
}

TEST_F(Io, EnableWriteTakesPendingInterrupt) {
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, 0x0001);
  g_cpuState.r[15] = 0x08000104; // next instruction at 0x08000100
  EXPECT_EQ(memWrite16(0x04000200, 0x0001), EMU_LEAVE_FLAG + 1);
  EXPECT_EQ(g_cpuState.cpsr & 0x1F, CPU_MODE_IRQ);
  EXPECT_EQ(g_cpuState.r[14], 0x08000104u);
  EXPECT_EQ(g_cpuState.r[15], 0x1Cu);
  EXPECT_EQ(g_cpuState.spsr, 0x1Fu);
}

TEST_F(Io, MaskedInterruptStaysPending) {
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, 0x0001);
  g_cpuState.cpsr = 0x9F;
  EXPECT_EQ(memWrite16(0x04000200, 0x0001), 1);
  EXPECT_EQ(g_cpuState.cpsr, 0x9Fu);
  EXPECT_EQ(ioGet16(IO_IF), 1);
  // Clearing I does not take it: only the next IE/IME write or request does.
  g_cpuState.cpsr = 0x1F;
  EXPECT_EQ(irqRequest(IRQ_HBLANK), EMU_LEAVE_FLAG);
  EXPECT_EQ(ioGet16(IO_IF), 3);
}

TEST_F(Io, RequestWithoutMasterEnableOnlySetsIf) {
  ioSet16(IO_IE, 7);
  EXPECT_EQ(irqRequest(IRQ_VCOUNT), 0);
  EXPECT_EQ(ioGet16(IO_IF), 4);
  EXPECT_EQ(g_cpuState.cpsr, 0x1Fu);
  // A byte store into IME sets it without any check.
  EXPECT_EQ(memWrite8(0x04000208, 1), 1);
  EXPECT_EQ(g_cpuState.cpsr, 0x1Fu);
  EXPECT_EQ(memWrite16(0x04000208, 1), EMU_LEAVE_FLAG + 1);
}

struct DmaCase {
  const char* what;
  uint16_t control;
  uint16_t count;
  uint32_t source, destination;
  uint32_t checkAddress;
  uint32_t expected;
};

TEST_F(Io, Dma3Transfers) {
  for (uint32_t i = 0; i < 0x4000; i += 4)
    memWrite32(0x03000000 + i, 0x10000 * (i + 2) + i);
  const DmaCase cases[] = {
      {"count 0 copies 4096 halfwords", 0x8000, 0, 0x03000000, 0x02000000, 0x02001FFE, 0x1FFE},
      {"count 0 stops after 4096 halfwords", 0x8000, 0, 0x03000000, 0x02000000, 0x02002000, 0},
      {"32-bit with fixed source", 0x8500, 2, 0x03000000, 0x06000000, 0x06000004, 0x00020000},
      {"destination decrement 16-bit", 0x8020, 2, 0x03000000, 0x06000010, 0x0600000E, 0x0002},
      {"destination decrement 32-bit", 0x8420, 2, 0x03000004, 0x06000010, 0x0600000C, 0x000A0008},
      {"control 3 increments both", 0x81E0, 2, 0x03000000, 0x06000000, 0x06000002, 0x0002},
      {"source decrement", 0x8080, 2, 0x03000004, 0x06000000, 0x06000002, 0x0002},
  };
  for (const DmaCase& c : cases) {
    std::memset(memRanges[2], 0, MEM_EWRAM_SIZE);
    std::memset(memRanges[6], 0, MEM_VRAM_SIZE);
    memWrite32(0x040000D4, c.source);
    memWrite32(0x040000D8, c.destination);
    memWrite16(0x040000DC, c.count);
    EXPECT_EQ(memWrite16(0x040000DE, c.control), 1) << c.what;
    uint32_t got = (c.control & 0x0400) ? memRead32(c.checkAddress) : memRead16(c.checkAddress);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(ioGet16(IO_DMA3CNT_H), c.control & 0x7FFF) << c.what;
    EXPECT_EQ(ioGet32(IO_DMA3SAD), c.source) << c.what;
  }
}

TEST_F(Io, Dma3DeferredStartsTransferNothing) {
  memWrite32(0x03000000, 0xFFFF);
  memWrite32(0x040000D4, 0x03000000);
  memWrite32(0x040000D8, 0x06000000);
  memWrite16(0x040000DC, 1);
  EXPECT_EQ(memWrite16(0x040000DE, 0x9000), 1);
  EXPECT_EQ(memRead16(0x06000000), 0);
  EXPECT_EQ(ioGet16(IO_DMA3CNT_H), 0x1000);
}

TEST_F(Io, Dma3CopyCostsAndDroppedUnits) {
  // Reads from the cartridge cost its sequential cost; units aimed at ROM are dropped free.
  EXPECT_EQ(dma3Copy16(0x08000000, 0x03000000, 4, 2, 2), 4 * (3 + 1));
  EXPECT_EQ(dma3Copy32(0x02000000, 0x08000000, 3, 4, 4), 3 * 6);
}

TEST_F(Io, Dma3ThatRestartsItselfDoesNotRecurse) {
  // Source words of 0x8000 aimed at DMA3CNT_H: each unit would start the same transfer again.
  for (uint32_t i = 0; i < 16; i += 2)
    memWrite16(0x03000000 + i, 0x8000);
  memWrite32(0x040000D4, 0x03000000);
  memWrite32(0x040000D8, 0x040000DE);
  memWrite16(0x040000DC, 8);
  EXPECT_EQ(memWrite16(0x040000DE, 0x8040), 1); // destination fixed
  EXPECT_EQ(ioGet16(IO_DMA3CNT_H), 0x0040);
}

TEST_F(Io, Dma3IntoEnableRegisterEndsThePass) {
  // A unit that stores IE takes the pending interrupt inside the transfer; the control
  // write must end the pass, since the processor now is in ARM state at the vector while
  // the Thumb interpreter that ran the store would fetch on in Thumb state.
  g_cpuState.cpsr = 0x3F;
  g_cpuState.r[15] = 0x08000102;
  ioSet16(IO_IME, 1);
  ioSet16(IO_IF, IRQ_VBLANK);
  memWrite16(0x03000000, IRQ_VBLANK);
  memWrite32(0x040000D4, 0x03000000);
  memWrite32(0x040000D8, 0x04000200);
  memWrite16(0x040000DC, 1);
  EXPECT_EQ(memWrite16(0x040000DE, 0x8000), EMU_LEAVE_FLAG + 1);
  EXPECT_EQ(g_cpuState.cpsr, 0x92u);
  EXPECT_EQ(g_cpuState.r[15], 0x1Cu);
}

TEST_F(Io, UnhandledWritesAreLoggedAndStored) {
  ScratchDir dir;
  logStartup();
  EXPECT_EQ(memWrite16(0x04000058, 0x1234), 1);
  EXPECT_EQ(memWrite16(0x04000204, 0x4317), 1);
  EXPECT_EQ(memWrite16(0x04000100, 0x55), 1); // timers: plain store, no log
  logShutdown();
  EXPECT_EQ(ioGet16(0x058), 0x1234);
  EXPECT_EQ(ioGet16(0x100), 0x55);
  std::string text = readText("Varnel.log");
  EXPECT_NE(text.find("] Unhandled IO register write, [0x58] = 0x1234\n"), std::string::npos);
  EXPECT_NE(text.find("] Unhandled IO register write, [0x204] = 0x4317\n"), std::string::npos);
  EXPECT_EQ(text.find("[0x100]"), std::string::npos);
}
