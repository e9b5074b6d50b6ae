// Thumb loads and stores (formats 6 to 15): addresses, values, write-back order and cycles.
// Code runs from internal work RAM (fetch cost 1) unless a case says otherwise.
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/thumb_util.h"

namespace {
constexpr uint32_t CODE = 0x03000100;
constexpr uint32_t D = 0x03001000; // internal work RAM: every access costs 1
constexpr uint32_t E = 0x02000000; // external work RAM: 3 per halfword, 6 per word

struct TransferCase {
  const char* name;
  uint16_t op;
  RegValues in;
  MemWords memIn;
  RegValues out;
  MemWords memOut;
  int32_t cycles; // the whole instruction, fetch included
  uint32_t at = CODE;
};

const TransferCase transferCases[] = {
    // Format 6: the PC with bit 1 cleared, plus imm8 * 4; costs the data's 32-bit access only.
    {"LDR pc-relative", 0x4801, {}, {{CODE + 8, 0xCAFEBABE}}, {{0, 0xCAFEBABE}}, {}, 2},
    {"LDR pc-relative clears bit 1 of the PC",
     0x4C00,
     {},
     {{CODE + 4, 0x11223344}},
     {{4, 0x11223344}},
     {},
     2,
     CODE + 2},
    {"LDR pc-relative from the cartridge",
     0x4F01,
     {},
     {{0x08000108, 0x89ABCDEF}},
     {{7, 0x89ABCDEF}},
     {},
     3 + 8,
     0x08000100},
    // Format 7 and 8: Rd = r0, Rb = r1, Ro = r2.
    {"STR register offset", 0x5088, {{0, 0x12345678}, {1, D}, {2, 8}}, {}, {}, {{D + 8, 0x12345678}}, 3},
    {"STR unaligned writes the bytes at the address",
     0x5088,
     {{0, 0xAABBCCDD}, {1, D}, {2, 1}},
     {{D, 0}, {D + 4, 0}},
     {},
     {{D, 0xBBCCDD00}, {D + 4, 0x000000AA}},
     3},
    {"STRH stores the low halfword",
     0x5288,
     {{0, 0xFFFF1234}, {1, D}, {2, 2}},
     {{D, 0}},
     {},
     {{D, 0x12340000}},
     3},
    {"STRB stores the low byte", 0x5488, {{0, 0x1FF}, {1, D}, {2, 3}}, {{D, 0}}, {}, {{D, 0xFF000000}}, 3},
    {"LDSB sign-extends", 0x5688, {{1, D}, {2, 1}}, {{D, 0x00008000}}, {{0, 0xFFFFFF80}}, {}, 4},
    {"LDR unaligned reads without rotation",
     0x5888,
     {{1, D}, {2, 1}},
     {{D, 0x44332211}, {D + 4, 0x88776655}},
     {{0, 0x55443322}},
     {},
     4},
    {"LDRH odd address reads A and A + 1",
     0x5A88,
     {{1, D}, {2, 3}},
     {{D, 0x44332211}, {D + 4, 0x88776655}},
     {{0, 0x5544}},
     {},
     4},
    {"LDRB zero-extends", 0x5C88, {{1, D}, {2, 7}}, {{D + 4, 0x88776655}}, {{0, 0x88}}, {}, 4},
    {"LDSH odd address sign-extends", 0x5E88, {{1, D}, {2, 1}}, {{D, 0x0080FF00}}, {{0, 0xFFFF80FF}}, {}, 4},
    {"LDR from external work RAM",
     0x5888,
     {{1, E}, {2, 4}},
     {{E + 4, 0x5A5A5A5A}},
     {{0, 0x5A5A5A5A}},
     {},
     1 + 2 + 6},
    {"LDRH from external work RAM",
     0x5A88,
     {{1, E}, {2, 4}},
     {{E + 4, 0x5A5A1234}},
     {{0, 0x1234}},
     {},
     1 + 2 + 3},
    {"STR to external work RAM", 0x5088, {{0, 9}, {1, E}, {2, 0}}, {}, {}, {{E, 9}}, 1 + 1 + 6},
    {"STR to the cartridge is dropped",
     0x5088,
     {{0, 9}, {1, 0x08001000}, {2, 0}},
     {{0x08001000, 0x77}},
     {},
     {{0x08001000, 0x77}},
     1 + 1},
    // Format 9: word offsets scaled by 4, byte offsets not.
    {"STR #12", 0x60C8, {{0, 0xDEADBEEF}, {1, D}}, {}, {}, {{D + 12, 0xDEADBEEF}}, 3},
    {"LDR #124", 0x6FC8, {{1, D}}, {{D + 124, 0x31415926}}, {{0, 0x31415926}}, {}, 4},
    {"STRB #31", 0x77C8, {{0, 0xAB}, {1, D}}, {{D + 28, 0}}, {}, {{D + 28, 0xAB000000}}, 3},
    {"LDRB #5", 0x7948, {{1, D}}, {{D + 4, 0x0000CD00}}, {{0, 0xCD}}, {}, 4},
    // Format 10: offsets scaled by 2.
    {"STRH #62", 0x87C8, {{0, 0x1234}, {1, D}}, {{D + 60, 0}}, {}, {{D + 60, 0x12340000}}, 3},
    {"LDRH #2", 0x8848, {{1, D}}, {{D, 0xBEEF0000}}, {{0, 0xBEEF}}, {}, 4},
    // Format 11.
    {"STR sp-relative", 0x9002, {{0, 5}, {13, D}}, {}, {}, {{D + 8, 5}}, 3},
    {"LDR sp-relative #1020", 0x9BFF, {{13, D}}, {{D + 1020, 0x600DF00D}}, {{3, 0x600DF00D}}, {}, 4},
    // Format 12 and 13.
    {"ADD Rd, pc clears bit 1", 0xA002, {}, {}, {{0, CODE + 0xC}}, {}, 1, CODE + 2},
    {"ADD Rd, sp keeps the low bits", 0xA9FF, {{13, 0x03007F01}}, {}, {{1, 0x03007F01 + 1020}}, {}, 1},
    {"ADD sp, #-8", 0xB082, {{13, 0x03007F00}}, {}, {{13, 0x03007EF8}}, {}, 1},
    {"ADD sp, #508", 0xB07F, {{13, 0x03007F00}}, {}, {{13, 0x03007F00 + 508}}, {}, 1},
    {"ADD sp with bit 8 set", 0xB182, {{13, 0x03007F00}}, {}, {{13, 0x03007EF8}}, {}, 1},
    // Format 14: PUSH lowers SP first and stores upwards, LR last; POP loads upwards, PC last.
    {"PUSH {r0, lr}",
     0xB501,
     {{0, 0x10}, {14, 0x14}, {13, D + 0x100}},
     {},
     {{13, D + 0xF8}},
     {{D + 0xF8, 0x10}, {D + 0xFC, 0x14}},
     1 + 2 * 2},
    {"PUSH {r1, r3, r7}",
     0xB48A,
     {{1, 1}, {3, 3}, {7, 7}, {13, D + 0x100}},
     {},
     {{13, D + 0xF4}},
     {{D + 0xF4, 1}, {D + 0xF8, 3}, {D + 0xFC, 7}},
     1 + 3 * 2},
    {"PUSH to external work RAM", 0xB401, {{0, 3}, {13, E + 8}}, {}, {{13, E + 4}}, {{E + 4, 3}}, 1 + 1 + 6},
    {"POP {r0, pc}",
     0xBD01,
     {{13, D + 0xF8}},
     {{D + 0xF8, 0x10}, {D + 0xFC, 0x03000201}},
     {{0, 0x10}, {13, D + 0x100}, {15, 0x03000202}},
     {},
     1 + 1 + 1},
    {"POP from external work RAM",
     0xBC14,
     {{13, E}},
     {{E, 7}, {E + 4, 9}},
     {{2, 7}, {4, 9}, {13, E + 8}},
     {},
     1 + 6 + 6},
    {"PUSH {} changes nothing", 0xB400, {{13, D}}, {}, {{13, D}}, {}, 1},
    {"POP {} changes nothing", 0xBC00, {{13, D}}, {}, {{13, D}}, {}, 1},
    // Format 15.
    {"STMIA with the base lowest stores the old base",
     0xC106,
     {{1, D}, {2, 0x22}},
     {},
     {{1, D + 8}},
     {{D, D}, {D + 4, 0x22}},
     1 + 2 * 2},
    {"STMIA with the base not lowest stores the new base",
     0xC206,
     {{1, 0x11}, {2, D}},
     {},
     {{2, D + 8}},
     {{D, 0x11}, {D + 4, D + 8}},
     1 + 2 * 2},
    {"STMIA unaligned base",
     0xC002,
     {{0, D + 2}, {1, 0xAABBCCDD}},
     {{D, 0}, {D + 4, 0}},
     {{0, D + 6}},
     {{D, 0xCCDD0000}, {D + 4, 0x0000AABB}},
     1 + 2},
    {"LDMIA with the base listed ends with the loaded value",
     0xC803,
     {{0, D}},
     {{D, 0xAAAA}, {D + 4, 0xBBBB}},
     {{0, 0xAAAA}, {1, 0xBBBB}},
     {},
     1 + 1 + 1},
    {"LDMIA writes back",
     0xC905,
     {{1, E}},
     {{E, 1}, {E + 4, 2}},
     {{0, 1}, {2, 2}, {1, E + 8}},
     {},
     1 + 6 + 6},
    {"STMIA {} changes nothing", 0xC000, {{0, D}}, {{D, 0x99}}, {{0, D}}, {{D, 0x99}}, 1},
    {"LDMIA {} changes nothing", 0xC800, {{0, D}, {1, 5}}, {{D, 0x99}}, {{0, D}, {1, 5}}, {}, 1},
};

TEST(ThumbTransfer, AddressesValuesAndCycles) {
  for (const TransferCase& t : transferCases) {
    SCOPED_TRACE(t.name);
    freshMachine();
    setRegs(t.in);
    setWords(t.memIn);
    uint32_t cpsr = g_cpu->cpsr | CPSR_T;
    EXPECT_EQ(thumbStep(t.at, t.op), t.cycles);
    expectRegs(t.out);
    expectWords(t.memOut);
    EXPECT_EQ(g_cpu->cpsr, cpsr);
    EXPECT_EQ(g_emuState, EMU_IDLE);
  }
}

// A block store that takes an interrupt still completes: the remaining words go out and
// the pass ends after the instruction.
TEST(ThumbTransfer, BlockStoreCompletesAfterAnInterruptStore) {
  freshMachine();
  ioSet16(IO_IE, IRQ_VBLANK);
  ioSet16(IO_IF, IRQ_VBLANK);
  ioSet16(IO_IME, 1);
  g_cpu->cpsr &= ~CPSR_I;
  // STMIA r0!, {r1, r2, r3} with r0 at IE - 4: r2 goes to IE/IF and takes the interrupt,
  // r3 still goes to WAITCNT.
  setRegs({{0, 0x040001FC}, {1, 0}, {2, IRQ_VBLANK}, {3, 0x12345678}});
  thumbPlace(CODE, {0xC00E, 0x3001});
  thumbEnterAt(CODE);
  int32_t cycles = emuRunThumb(1000);
  EXPECT_EQ(cycles & EMU_LEAVE_FLAG, EMU_LEAVE_FLAG);
  EXPECT_EQ(g_cpu->cpsr & CPU_MODE_MASK, CPU_MODE_IRQ);
  EXPECT_EQ(g_cpu->r[0], 0x04000208u);
  EXPECT_EQ(ioGet16(IO_WAITCNT), 0x5678); // the word after IE/IF
  EXPECT_EQ(g_cpu->r[15], 0x1Cu);
}
} // namespace
