// The hardware profile's memory bus, driven directly: access times by region, width and
// WAITCNT, the prefetch buffer, open bus, I/O read masks and write actions, byte stores
// into video memory and the video RAM mirror.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/hw_bus.h"
#include "core/memsystem.h"
#include "core/profile.h"
#include "platform/headless.h"
#include "tests/test_util.h"

#include <cstring>
#include <string>

namespace {
class HwBus : public HardwareMachineTest {
protected:
  void SetUp() override {
    HardwareMachineTest::SetUp();
    g_cpuState.cpsr = CPU_MODE_SYSTEM; // interrupts enabled
    g_cycles = 0;
  }
  // Cycles one access takes.
  template <typename F>
  static int32_t timed(F access) {
    int32_t before = g_cycles;
    access();
    return g_cycles - before;
  }
  static void poke16(uint32_t address, uint16_t value) {
    memPoke8(address, static_cast<uint8_t>(value));
    memPoke8(address + 1, static_cast<uint8_t>(value >> 8));
  }
  static void poke32(uint32_t address, uint32_t value) {
    poke16(address, static_cast<uint16_t>(value));
    poke16(address + 2, static_cast<uint16_t>(value >> 16));
  }
  static void setWaitcnt(uint16_t value) {
    hwWrite16(0x04000204, value, HW_NONSEQ);
    g_cycles = 0;
  }

  ScratchDir dir_;
};

enum Width { W8, W16, W32 };

int32_t readTime(uint32_t address, Width width, HwAccess access) {
  int32_t before = g_cycles;
  switch (width) {
  case W8: hwRead8(address, access); break;
  case W16: hwRead16(address, access); break;
  case W32: hwRead32(address, access); break;
  }
  return g_cycles - before;
}

int32_t writeTime(uint32_t address, Width width, HwAccess access) {
  int32_t before = g_cycles;
  switch (width) {
  case W8: hwWrite8(address, 0, access); break;
  case W16: hwWrite16(address, 0, access); break;
  case W32: hwWrite32(address, 0, access); break;
  }
  return g_cycles - before;
}

TEST_F(HwBus, AccessTimesByRegionWidthAndWaitControl) {
  struct Case {
    uint16_t waitcnt;
    uint32_t address;
    Width width;
    HwAccess access;
    int32_t cycles;
  };
  const Case cases[] = {
      // Fixed regions: BIOS, internal work RAM, I/O and OAM on 32-bit buses; palette and
      // video RAM on 16-bit ones; external work RAM 16-bit with 2 wait states.
      {0, 0x00000100, W32, HW_NONSEQ, 1},
      {0, 0x02000000, W8, HW_NONSEQ, 3},
      {0, 0x02000000, W16, HW_SEQ, 3},
      {0, 0x02000000, W32, HW_NONSEQ, 6},
      {0, 0x02000000, W32, HW_SEQ, 6},
      {0, 0x03000000, W32, HW_NONSEQ, 1},
      {0, 0x04000000, W32, HW_NONSEQ, 1},
      {0, 0x05000000, W16, HW_NONSEQ, 1},
      {0, 0x05000000, W32, HW_NONSEQ, 2},
      {0, 0x06000000, W16, HW_SEQ, 1},
      {0, 0x06000000, W32, HW_SEQ, 2},
      {0, 0x07000000, W32, HW_NONSEQ, 1},
      {0, 0x10000000, W32, HW_NONSEQ, 1},
      // Cartridge windows at WAITCNT = 0: first access 4 waits, second 2/4/8 waits; a
      // word is a first and a second halfword.
      {0, 0x08000100, W16, HW_NONSEQ, 5},
      {0, 0x08000100, W16, HW_SEQ, 3},
      {0, 0x08000100, W32, HW_NONSEQ, 8},
      {0, 0x08000100, W32, HW_SEQ, 6},
      {0, 0x09000100, W8, HW_SEQ, 3},
      {0, 0x0A000100, W16, HW_SEQ, 5},
      {0, 0x0A000100, W32, HW_NONSEQ, 10},
      {0, 0x0C000100, W16, HW_SEQ, 9},
      {0, 0x0D000100, W32, HW_NONSEQ, 14},
      {0, 0x0C000100, W32, HW_SEQ, 18},
      // A sequential access at the start of a 128 KB block is nonsequential.
      {0, 0x08020000, W16, HW_SEQ, 5},
      {0, 0x0A040000, W32, HW_SEQ, 10},
      // Save memory: one 8-bit access for every width.
      {0, 0x0E000000, W8, HW_NONSEQ, 5},
      {0, 0x0E000000, W32, HW_NONSEQ, 5},
      // WAITCNT 0x0317: save 8 waits; WS0 3 and 1, WS1 4 and 4, WS2 8 and 8.
      {0x0317, 0x0E000001, W16, HW_SEQ, 9},
      {0x0317, 0x08000100, W16, HW_NONSEQ, 4},
      {0x0317, 0x08000100, W16, HW_SEQ, 2},
      {0x0317, 0x08000100, W32, HW_NONSEQ, 6},
      {0x0317, 0x08000100, W32, HW_SEQ, 4},
      {0x0317, 0x0A000100, W32, HW_NONSEQ, 10},
      {0x0317, 0x0C000100, W16, HW_NONSEQ, 9},
      // Every field at its other settings.
      {0x0008, 0x08000000, W16, HW_NONSEQ, 3},
      {0x000C, 0x08000000, W16, HW_NONSEQ, 9},
      {0x0010, 0x08000100, W16, HW_SEQ, 2},
      {0x0040, 0x0A000000, W16, HW_NONSEQ, 3},
      {0x0080, 0x0A000100, W16, HW_SEQ, 2},
      {0x0200, 0x0C000000, W16, HW_NONSEQ, 3},
      {0x0400, 0x0C000100, W16, HW_SEQ, 2},
      {0x0002, 0x0F000000, W8, HW_NONSEQ, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "WAITCNT 0x" << c.waitcnt << " address 0x" << c.address
                                    << " width " << c.width << " access " << c.access);
    setWaitcnt(c.waitcnt);
    EXPECT_EQ(readTime(c.address, c.width, c.access), c.cycles);
    EXPECT_EQ(writeTime(c.address, c.width, c.access), c.cycles);
    if (c.width != W8 && c.address < 0x0E000000) {
      int32_t fetch = timed([&] {
        if (c.width == W16)
          hwFetch16(c.address, c.access);
        else
          hwFetch32(c.address, c.access);
      });
      EXPECT_EQ(fetch, c.cycles);
    }
  }
}

TEST_F(HwBus, InternalCyclesMakeTheNextCartridgeFetchNonsequentialWithoutPrefetch) {
  setWaitcnt(0);
  EXPECT_EQ(timed([] { hwFetch16(0x08000100, HW_NONSEQ); }), 5);
  EXPECT_EQ(timed([] { hwFetch16(0x08000102, HW_SEQ); }), 3);
  hwIdle(1);
  EXPECT_EQ(timed([] { hwFetch16(0x08000104, HW_SEQ); }), 5);
  EXPECT_EQ(timed([] { hwFetch16(0x08000106, HW_SEQ); }), 3);
  // Code in work RAM is not affected.
  hwIdle(1);
  EXPECT_EQ(timed([] { hwFetch32(0x03000000, HW_SEQ); }), 1);
}

TEST_F(HwBus, PrefetchBufferFillsDuringInternalCyclesAndServesOneCycleFetches) {
  setWaitcnt(0x4000); // WS0: 5 first, 3 second
  // A first fetch, then the buffer reads a halfword every 3 cycles.
  EXPECT_EQ(timed([] { hwFetch16(0x08000000, HW_NONSEQ); }), 5);
  hwIdle(6); // two halfwords arrive
  EXPECT_EQ(timed([] { hwFetch16(0x08000002, HW_SEQ); }), 1);
  EXPECT_EQ(timed([] { hwFetch16(0x08000004, HW_SEQ); }), 1);
  // The third is on its way (1 cycle to go), then each takes the buffer's 3 cycles.
  EXPECT_EQ(timed([] { hwFetch16(0x08000006, HW_SEQ); }), 1);
  EXPECT_EQ(timed([] { hwFetch16(0x08000008, HW_SEQ); }), 3);
  EXPECT_EQ(timed([] { hwFetch16(0x0800000A, HW_SEQ); }), 3);

  // Internal cycles no longer turn the next fetch nonsequential.
  hwIdle(1);
  EXPECT_EQ(timed([] { hwFetch16(0x0800000C, HW_SEQ); }), 2);

  // ARM code: a word whose halves both wait in the buffer takes one cycle.
  EXPECT_EQ(timed([] { hwFetch32(0x08001000, HW_NONSEQ); }), 8);
  hwIdle(20);
  EXPECT_EQ(timed([] { hwFetch32(0x08001004, HW_SEQ); }), 1);
  EXPECT_EQ(timed([] { hwFetch32(0x08001008, HW_SEQ); }), 1);
}

TEST_F(HwBus, PrefetchBufferHoldsEightHalfwordsAndStartsOverAfterCartridgeData) {
  setWaitcnt(0x4000);
  hwFetch16(0x08000000, HW_NONSEQ);
  hwIdle(1000);
  for (uint32_t i = 1; i <= 8; ++i)
    EXPECT_EQ(timed([&] { hwFetch16(0x08000000 + 2 * i, HW_SEQ); }), 1) << i;
  // Only eight were waiting: reading restarted with the first taken, one more arrives every
  // 3 cycles, so three more come from the buffer, then the processor waits for the rest.
  const int32_t next[] = {1, 1, 1, 1, 3, 3};
  for (uint32_t i = 9; i <= 14; ++i)
    EXPECT_EQ(timed([&] { hwFetch16(0x08000000 + 2 * i, HW_SEQ); }), next[i - 9]) << i;

  // A data access to the cartridge takes the bus: the buffer starts over.
  hwIdle(1000);
  EXPECT_EQ(timed([] { hwRead16(0x08004000, HW_NONSEQ); }), 5);
  EXPECT_EQ(timed([] { hwFetch16(0x0800001A, HW_NONSEQ); }), 5);
  // A branch elsewhere does too.
  hwIdle(1000);
  EXPECT_EQ(timed([] { hwFetch16(0x08002000, HW_NONSEQ); }), 5);

  // Turned off, the buffer serves nothing: plain sequential timing.
  hwIdle(1000);
  setWaitcnt(0);
  hwFetch16(0x08002002, HW_NONSEQ);
  EXPECT_EQ(timed([] { hwFetch16(0x08002004, HW_SEQ); }), 3);
}

TEST_F(HwBus, OpenBusReturnsTheLastFetchedOpcode) {
  // ARM: the word.
  poke32(0x03000100, 0xE1A01002);
  hwFetch32(0x03000100, HW_NONSEQ);
  EXPECT_EQ(hwRead32(0x00004000, HW_NONSEQ), 0xE1A01002u);
  EXPECT_EQ(hwRead32(0x01000000, HW_NONSEQ), 0xE1A01002u);
  EXPECT_EQ(hwRead32(0x10000000, HW_NONSEQ), 0xE1A01002u);
  EXPECT_EQ(hwRead32(0xFFFFFFFC, HW_NONSEQ), 0xE1A01002u);
  EXPECT_EQ(hwRead16(0x10000002, HW_NONSEQ), 0xE1A0u);
  EXPECT_EQ(hwRead8(0x10000001, HW_NONSEQ), 0x10u);
  EXPECT_EQ(hwRead32(0x04000400, HW_NONSEQ), 0xE1A01002u);

  // Thumb: by the region the code runs from.
  struct Case {
    uint32_t first, second; // two fetches in a row
    uint32_t expected;
  };
  poke32(0x02000010, 0x22221111);
  poke32(0x03000010, 0x44443333);
  poke32(0x03000014, 0x66665555);
  poke32(0x07000010, 0x88887777);
  poke32(0x08000010, 0xAAAA9999);
  poke32(0x06000010, 0xCCCCBBBB);
  const Case cases[] = {
      {0x02000010, 0x02000012, 0x22222222}, // 16-bit buses: the halfword twice
      {0x08000010, 0x08000012, 0xAAAAAAAA},
      {0x06000012, 0x06000010, 0xBBBBBBBB},
      {0x07000010, 0x07000010, 0x88887777}, // OAM: the whole word
      {0x07000010, 0x07000012, 0x88887777},
      {0x03000012, 0x03000014, 0x44445555}, // internal work RAM, aligned: [$+4] and [$+2]
      {0x03000010, 0x03000012, 0x44443333}, // unaligned: [$+2] and [$+4]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
    hwFetch16(c.first, HW_NONSEQ);
    hwFetch16(c.second, HW_SEQ);
    EXPECT_EQ(hwRead32(0x00004000, HW_NONSEQ), c.expected);
    EXPECT_EQ(hwRead16(0x10000002, HW_NONSEQ), c.expected >> 16);
    EXPECT_EQ(hwRead8(0x10000001, HW_NONSEQ), (c.expected >> 8) & 0xFF);
  }
}

TEST_F(HwBus, BiosReadsFromOutsideSeeTheLastBiosWordFetched) {
  const uint32_t word8 = memRead32(0x00000008);
  const uint32_t word0 = memRead32(0x00000000);
  ASSERT_NE(word8, word0);
  // Running in the BIOS: the BIOS reads itself.
  hwFetch32(0x00000008, HW_NONSEQ);
  EXPECT_EQ(hwRead32(0x00000000, HW_NONSEQ), word0);
  // From the cartridge: every BIOS address gives the word last fetched there.
  hwFetch32(0x08000000, HW_NONSEQ);
  EXPECT_EQ(hwRead32(0x00000000, HW_NONSEQ), word8);
  EXPECT_EQ(hwRead32(0x00001230, HW_NONSEQ), word8);
  EXPECT_EQ(hwRead16(0x00000002, HW_NONSEQ), word8 >> 16);
  EXPECT_EQ(hwRead8(0x00000001, HW_NONSEQ), (word8 >> 8) & 0xFF);
  // A Thumb fetch in the BIOS latches the word that holds it.
  hwFetch16(0x00000002, HW_NONSEQ);
  hwFetch16(0x02000000, HW_NONSEQ);
  EXPECT_EQ(hwRead32(0x00000100, HW_NONSEQ), word0);
}

TEST_F(HwBus, IoReadsThroughTheReadMasks) {
  // A last fetch that open bus can be told from.
  poke32(0x03000100, 0xE3A0B0C0);
  hwFetch32(0x03000100, HW_NONSEQ);
  const uint32_t OPEN = 0x10000;
  const uint32_t OPEN_HIGH = 0x20000;
  struct Case {
    uint32_t offset;
    uint32_t expected; // OPEN / OPEN_HIGH: the low / high half of the open-bus value
  };
  const Case cases[] = {
      {0x000, 0xFFFF}, {0x002, 0x0001}, {0x004, 0xFF3F}, {0x006, 0x00FF},
      {0x008, 0xDFFF}, // BG0CNT: bit 13 reads 0
      {0x00A, 0xDFFF}, {0x00C, 0xFFFF}, {0x00E, 0xFFFF},
      {0x010, OPEN},      // BG0HOFS, write-only
      {0x022, OPEN_HIGH}, // BG2PB
      {0x040, OPEN},      // WIN0H
      {0x048, 0x3F3F},   {0x04A, 0x3F3F}, {0x04C, OPEN}, {0x050, 0x3FFF}, {0x052, 0x1F1F}, {0x054, OPEN},
      {0x056, OPEN_HIGH}, // unused
      {0x060, 0x007F},   {0x062, 0xFFC0}, {0x064, 0x4000}, {0x066, 0},      {0x082, 0x770F},
      {0x084, 0x008F},   {0x088, 0xC3FE}, {0x090, 0xFFFF}, {0x0A0, OPEN},
      {0x0B0, OPEN},      // DMA0SAD
      {0x0B8, 0},         // DMA0CNT_L
      {0x0BA, 0xF7E0},   {0x0C6, 0xF7E0}, {0x0DE, 0xFFE0}, {0x0E0, OPEN},   {0x102, 0x00C7},
      {0x10E, 0x00C7},   {0x110, OPEN},   {0x130, 0x03FF}, {0x132, 0xC3FF}, {0x136, 0},
      {0x200, 0x3FFF},   {0x202, 0x3FFF}, {0x204, 0x5FFF}, {0x206, 0},      {0x208, 0x0001},
      {0x20A, 0},        {0x20C, OPEN},   {0x300, 0x0001}, {0x302, 0},      {0x3FE, OPEN_HIGH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << c.offset);
    ioSet16(c.offset, 0xFFFF);
    uint32_t expected = c.expected == OPEN        ? 0xB0C0u
                        : c.expected == OPEN_HIGH ? 0xE3A0u
                                                  : c.expected;
    EXPECT_EQ(hwRead16(0x04000000 + c.offset, HW_NONSEQ), expected);
    EXPECT_EQ(hwRead8(0x04000001 + c.offset, HW_NONSEQ), expected >> 8);
  }
  // Words combine two rows; beyond the registers, the open-bus word.
  ioSet16(0x008, 0xFFFF);
  ioSet16(0x00A, 0x2000);
  EXPECT_EQ(hwRead32(0x04000008, HW_NONSEQ), 0x0000DFFFu);
  EXPECT_EQ(hwRead32(0x04000010, HW_NONSEQ), 0xE3A0B0C0u);
  EXPECT_EQ(hwRead32(0x04000800, HW_NONSEQ), 0xE3A0B0C0u);
}

TEST_F(HwBus, IoWriteActions) {
  hwFetch32(0x08000000, HW_NONSEQ); // running outside the BIOS
  // DISPSTAT keeps its status flags; VCOUNT and KEYINPUT take no stores.
  ioSet16(IO_DISPSTAT, 0x0005);
  hwWrite16(0x04000004, 0xFFFF, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_DISPSTAT), 0xFF3Du);
  hwWrite16(0x04000006, 0x0042, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_VCOUNT), 0u);
  hwWrite16(0x04000130, 0, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_KEYINPUT), 0x03FFu);
  // A byte store goes through the action with the other byte kept.
  hwWrite8(0x04000005, 0x12, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_DISPSTAT), 0x123Du);
  ioSet16(IO_DISPCNT, 0x0403);
  hwWrite8(0x04000000, 0x45, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_DISPCNT), 0x0445u);
  // DISPCNT bit 3 is the BIOS's alone.
  hwWrite16(0x04000000, 0x0008, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_DISPCNT), 0x0000u);
  hwFetch32(0x00000000, HW_NONSEQ);
  hwWrite16(0x04000000, 0x0008, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_DISPCNT), 0x0008u);
  hwFetch32(0x08000000, HW_NONSEQ);

  // IF: writing 1 acknowledges; a byte acknowledges only its own flags.
  ioSet16(IO_IF, 0x0303);
  hwWrite16(0x04000202, 0x0001, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_IF), 0x0302u);
  hwWrite8(0x04000203, 0x01, HW_NONSEQ);
  EXPECT_EQ(ioGet16(IO_IF), 0x0202u);

  // IE and IME with a request pending take the interrupt.
  ioSet16(IO_IF, IRQ_VBLANK);
  EXPECT_EQ(hwWrite16(0x04000200, IRQ_VBLANK, HW_NONSEQ), 0);
  EXPECT_EQ(hwWrite32(0x04000208, 1, HW_NONSEQ), EMU_LEAVE_FLAG);
  EXPECT_EQ(g_cpuState.cpsr & CPU_MODE_MASK, CPU_MODE_IRQ);

  // WAITCNT: bit 15 reads 0, the timing follows the value.
  hwWrite16(0x04000204, 0xFFFF, HW_NONSEQ);
  EXPECT_EQ(hwRead16(0x04000204, HW_NONSEQ), 0x5FFFu);
  EXPECT_EQ(hwCost16[HW_SEQ][8], 2);
  hwWrite8(0x04000204, 0x00, HW_NONSEQ);
  EXPECT_EQ(hwCost16[HW_NONSEQ][8], 5);

  // HALTCNT takes its byte; a halfword at 0x300 writes POSTFLG too.
  hwWrite8(0x04000300, 0x01, HW_NONSEQ);
  EXPECT_EQ(memRead8(0x04000300), 1u);
  hwWrite8(0x04000301, 0x80, HW_NONSEQ);
  EXPECT_EQ(hwRead16(0x04000300, HW_NONSEQ), 0x0001u);
}

TEST_F(HwBus, KeyInterruptFromKeycnt) {
  g_cpuState.cpsr = CPU_MODE_SYSTEM;
  ioSet16(IO_IE, 0x1000);
  ioSet16(IO_IME, 1);
  ioSet16(IO_KEYINPUT, 0x03FF & ~0x0003); // A and B held
  // Any of A, Start: raised.
  EXPECT_EQ(hwWrite16(0x04000132, 0x4009, HW_NONSEQ), EMU_LEAVE_FLAG);
  EXPECT_EQ(ioGet16(IO_IF), 0x1000u);
  // All of A, Start: not.
  ioSet16(IO_IF, 0);
  g_cpuState.cpsr = CPU_MODE_SYSTEM;
  EXPECT_EQ(hwWrite16(0x04000132, 0xC009, HW_NONSEQ), 0);
  EXPECT_EQ(ioGet16(IO_IF), 0u);
}

TEST_F(HwBus, ByteStoresIntoVideoMemory) {
  struct Case {
    uint16_t dispcnt;
    uint32_t address;
    bool stored; // both halves of the halfword; else nothing
  };
  const Case cases[] = {
      {0, 0x05000011, true},  {0, 0x050003FE, true},  {0, 0x06000001, true},  {0, 0x0600FFFE, true},
      {0, 0x06010000, false}, {0, 0x06017FFF, false}, {3, 0x06010000, true},  {3, 0x06013FFF, true},
      {4, 0x06014000, false}, {5, 0x06017000, false}, {0, 0x07000000, false}, {0, 0x070003FF, false},
      {0, 0x06018001, false}, // the mirror of sprite video RAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "DISPCNT " << c.dispcnt << " address 0x" << c.address);
    ioSet16(IO_DISPCNT, c.dispcnt);
    hwWrite16(c.address & ~1u, 0x1234, HW_NONSEQ);
    EXPECT_EQ(timed([&] { hwWrite8(c.address, 0xAB, HW_NONSEQ); }), 1);
    EXPECT_EQ(hwRead16(c.address & ~1u, HW_NONSEQ), c.stored ? 0xABABu : 0x1234u);
  }
}

TEST_F(HwBus, UpperVideoRamMirrorsSpriteVideoRam) {
  struct Case {
    uint32_t address, same; // same: the address whose storage it shares
  };
  const Case cases[] = {
      {0x06018000, 0x06010000}, {0x0601FFFC, 0x06017FFC}, {0x06020000, 0x06000000},
      {0x06038000, 0x06010000}, {0x06FF8000, 0x06010000}, {0x06014000, 0x06014000},
  };
  uint32_t value = 0x11223344;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    hwWrite32(c.address, ++value, HW_NONSEQ);
    EXPECT_EQ(hwRead32(c.same, HW_NONSEQ), value);
    hwWrite16(c.same + 2, 0xBEEF, HW_NONSEQ);
    EXPECT_EQ(hwRead16(c.address + 2, HW_NONSEQ), 0xBEEFu);
  }
}

// The debugger's reads and stores see the mirror too, and only in the hardware profile.
TEST_F(HwBus, DebuggerSeesTheMirrorInTheHardwareProfileOnly) {
  hwWrite32(0x06010000, 0xCAFEF00D, HW_NONSEQ);
  EXPECT_EQ(memRead32(0x06018000), 0xCAFEF00Du);
  memPoke8(0x0601C001, 0x5A);
  EXPECT_EQ(memRead8(0x06014001), 0x5Au);
  EXPECT_EQ(hwRead8(0x06014001, HW_NONSEQ), 0x5Au);

  machineSetProfile(MACHINE_CLASSIC);
  emuPowerOn();
  memWrite32(0x06010000, 0x11111111);
  memWrite32(0x06018000, 0x22222222);
  EXPECT_EQ(memRead32(0x06010000), 0x11111111u);
  EXPECT_EQ(memRead32(0x06018000), 0x22222222u);

  machineSetProfile(MACHINE_HARDWARE);
  emuPowerOn();
  EXPECT_EQ(memRead32(0x06018000), 0u); // power-on clears video RAM
  memWrite32(0x06010000, 0x33333333);
  EXPECT_EQ(memRead32(0x06018000), 0x33333333u);
}
} // namespace

TEST_F(HwBus, DebugBlockReadsBackThroughTheBus) {
  EXPECT_EQ(hwRead16(0x04FFF780, HW_NONSEQ), 0u);
  hwWrite8(0x04FFF600, 'h', HW_NONSEQ); // dropped while the block is off
  hwWrite16(0x04FFF780, 0xC0DE, HW_NONSEQ);
  EXPECT_EQ(hwRead16(0x04FFF780, HW_NONSEQ), 0x1DEAu);
  EXPECT_EQ(hwRead32(0x04FFF600, HW_NONSEQ), 0u);
  hwWrite8(0x04FFF600, 'h', HW_NONSEQ);
  hwWrite16(0x04FFF602, 0x6968, HW_NONSEQ);
  EXPECT_EQ(hwRead32(0x04FFF600, HW_NONSEQ), 0x69680068u);
  // Outside the block the I/O area past its registers stays open bus.
  EXPECT_EQ(hwRead32(0x04FFF800, HW_NONSEQ), hwOpenBus());
  // An exit write while the machine rests leaves the state alone.
  EXPECT_EQ(hwWrite32(0x04FFF784, 7, HW_NONSEQ), 0);
  EXPECT_EQ(g_emuState, EMU_IDLE);
}
