// Thumb disassembler: one line of text per 16-bit instruction.
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/disasm_text.h"

namespace {

constexpr const char* aluNames[16] = {"AND ", "EOR ", "LSL ", "LSR ", "ASR ", "ADC ", "SBC ", "ROR ",
                                      "TST ", "NEG ", "CMP ", "CMN ", "ORR ", "MUL ", "BIC ", "MVN "};
constexpr const char* branchNames[16] = {"BEQ ", "BNE ", "BCS ", "BCC ", "BMI ",
                                         "BPL ", "BVS ", "BVC ", "BHI ", "BLS ",
                                         "BGE ", "BLT ", "BGT ", "BLE ", "(UNDEFINED) EEP ",
                                         "SWI "};

inline uint32_t bits(uint32_t value, int high, int low) {
  return (value >> low) & ((2u << (high - low)) - 1);
}
inline bool bit(uint32_t value, int n) {
  return (value >> n) & 1;
}

inline uint32_t rd(uint32_t h) {
  return bits(h, 2, 0);
}
inline uint32_t rs(uint32_t h) {
  return bits(h, 5, 3);
}
inline uint32_t rn(uint32_t h) {
  return bits(h, 8, 6);
}
inline uint32_t rx(uint32_t h) {
  return bits(h, 10, 8);
}
inline uint32_t offset5(uint32_t h) {
  return bits(h, 10, 6);
}
inline uint32_t imm8(uint32_t h) {
  return bits(h, 7, 0);
}
inline uint32_t signExtend(uint32_t value, int width) {
  return static_cast<uint32_t>(static_cast<int32_t>(value << (32 - width)) >> (32 - width));
}

int appendRegPair(char* text, int pos, uint32_t first, uint32_t second) {
  pos = appendReg(text, pos, first);
  pos = appendText(text, pos, ", ");
  return appendReg(text, pos, second);
}

// Rd + ",[" + base + ", " and then the caller's offset.
int appendMemoryOpen(char* text, int pos, uint32_t reg, uint32_t base) {
  pos = appendReg(text, pos, reg);
  pos = appendText(text, pos, ",[");
  pos = appendReg(text, pos, base);
  return appendText(text, pos, ", ");
}

// Names of R0-R7 in the low byte, ", " between them; returns the position and whether any.
int appendLowList(char* text, int pos, uint32_t h, bool& any) {
  any = false;
  for (uint32_t reg = 0; reg < 8; ++reg) {
    if (!bit(h, static_cast<int>(reg))) continue;
    if (any) pos = appendText(text, pos, ", ");
    any = true;
    pos = appendReg(text, pos, reg);
  }
  return pos;
}

using ThumbHandler = int (*)(char*, uint32_t, uint32_t);

// LSL, LSR, ASR by an immediate; LSR and ASR encode 32 as 0.
int shiftImm(char* text, uint32_t h, uint32_t) {
  static constexpr const char* names[3] = {"LSL ", "LSR ", "ASR "};
  uint32_t op = bits(h, 12, 11);
  int pos = appendText(text, 0, names[op]);
  pos = appendRegPair(text, pos, rd(h), rs(h));
  pos = appendText(text, pos, ", ");
  uint32_t amount = offset5(h);
  return appendImm(text, pos, (amount == 0 && op != 0) ? 32 : amount);
}

int addSub(char* text, uint32_t h, uint32_t) {
  int pos = appendText(text, 0, bit(h, 9) ? "SUB " : "ADD ");
  pos = appendRegPair(text, pos, rd(h), rs(h));
  pos = appendText(text, pos, ", ");
  return bit(h, 10) ? appendImm(text, pos, rn(h)) : appendReg(text, pos, rn(h));
}

int immOp(char* text, uint32_t h, uint32_t) {
  static constexpr const char* names[4] = {"MOV ", "CMP ", "ADD ", "SUB "};
  int pos = appendText(text, 0, names[bits(h, 12, 11)]);
  pos = appendReg(text, pos, rx(h));
  pos = appendText(text, pos, ", ");
  return appendImm(text, pos, imm8(h));
}

// ALU operations and the high-register operations with BX.
int aluOrHiReg(char* text, uint32_t h, uint32_t) {
  int pos;
  if (!bit(h, 10)) {
    pos = appendText(text, 0, aluNames[bits(h, 9, 6)]);
    return appendRegPair(text, pos, rd(h), rs(h));
  }
  uint32_t op = bits(h, 9, 8);
  uint32_t source = bits(h, 6, 3);
  if (op == 3) {
    pos = appendText(text, 0, "BX ");
    return appendReg(text, pos, source);
  }
  static constexpr const char* names[3] = {"ADD ", "CMP ", "MOV "};
  // These forms need at least one register from R8-R15.
  pos = bits(h, 7, 6) == 0 ? appendText(text, 0, "(Undefined) ") : 0;
  pos = appendText(text, pos, names[op]);
  return appendRegPair(text, pos, (bit(h, 7) ? 8u : 0u) + rd(h), source);
}

int loadLiteral(char* text, uint32_t h, uint32_t address) {
  uint32_t offset = imm8(h) * 4;
  int pos = appendText(text, 0, "LDR ");
  pos = appendReg(text, pos, rx(h));
  pos = appendText(text, pos, ",[r15, ");
  pos = appendImm(text, pos, offset);
  pos = appendText(text, pos, "] (=");
  // The PC reads as the word-aligned address + 4.
  pos = appendAddress(text, pos, memRead32((address & ~3u) + 4 + offset));
  return appendText(text, pos, ")");
}

int loadStoreRegOffset(char* text, uint32_t h, uint32_t) {
  int pos;
  if (!bit(h, 9)) {
    pos = appendText(text, 0, bit(h, 11) ? "LDR" : "STR");
    pos = appendText(text, pos, bit(h, 10) ? "B " : " ");
  } else {
    static constexpr const char* names[4] = {"STRH ", "LDSB ", "LDRH ", "LDSH "};
    pos = appendText(text, 0, names[bits(h, 11, 10)]);
  }
  pos = appendMemoryOpen(text, pos, rd(h), rs(h));
  pos = appendReg(text, pos, rn(h));
  return appendText(text, pos, "]");
}

// Immediate-offset forms: word (offset × 4), byte (× 1), halfword (× 2).
template <int SCALE> int loadStoreImmOffset(char* text, uint32_t h, uint32_t) {
  static constexpr const char* names[2][3] = {{"STR ", "STRB ", "STRH "}, {"LDR ", "LDRB ", "LDRH "}};
  constexpr int kind = SCALE == 4 ? 0 : (SCALE == 1 ? 1 : 2);
  int pos = appendText(text, 0, names[bit(h, 11)][kind]);
  pos = appendMemoryOpen(text, pos, rd(h), rs(h));
  pos = appendImm(text, pos, offset5(h) * SCALE);
  return appendText(text, pos, "]");
}

int loadStoreSp(char* text, uint32_t h, uint32_t) {
  int pos = appendText(text, 0, bit(h, 11) ? "LDR " : "STR ");
  pos = appendReg(text, pos, rx(h));
  pos = appendText(text, pos, ",[r13, ");
  pos = appendImm(text, pos, imm8(h) * 4);
  return appendText(text, pos, "]");
}

int addPcSp(char* text, uint32_t h, uint32_t) {
  int pos = appendText(text, 0, "ADD ");
  pos = appendReg(text, pos, rx(h));
  pos = appendText(text, pos, bit(h, 11) ? ", r13, " : ", r15, ");
  return appendImm(text, pos, imm8(h) * 4);
}

// ADD r13 by a signed offset, PUSH and POP. Bits 10-9 are not examined.
int miscellaneous(char* text, uint32_t h, uint32_t) {
  int pos;
  if (bits(h, 11, 8) == 0) {
    pos = appendText(text, 0, bit(h, 7) ? "ADD r13,-" : "ADD r13,");
    return appendImm(text, pos, bits(h, 6, 0) * 4);
  }
  bool pop = bit(h, 11);
  pos = appendText(text, 0, pop ? "POP {" : "PUSH {");
  bool any;
  pos = appendLowList(text, pos, h, any);
  if (bit(h, 8)) {
    if (any) pos = appendText(text, pos, ", ");
    pos = appendText(text, pos, pop ? "PC" : "LR");
  }
  return appendText(text, pos, "}");
}

int multiple(char* text, uint32_t h, uint32_t) {
  int pos = appendText(text, 0, bit(h, 11) ? "LDMIA " : "STMIA ");
  pos = appendReg(text, pos, rx(h));
  pos = appendText(text, pos, "!,{");
  bool any;
  pos = appendLowList(text, pos, h, any);
  return appendText(text, pos, "}");
}

int conditionalBranch(char* text, uint32_t h, uint32_t address) {
  uint32_t cond = bits(h, 11, 8);
  int pos = appendText(text, 0, branchNames[cond]);
  if (cond == 15) return appendAddress(text, pos, imm8(h)); // SWI number
  return appendAddress(text, pos, address + 4 + 2 * signExtend(imm8(h), 8));
}

int branch(char* text, uint32_t h, uint32_t address) {
  int pos = appendText(text, 0, "B ");
  return appendAddress(text, pos, address + 4 + 2 * signExtend(bits(h, 10, 0), 11));
}

int undefined(char* text, uint32_t, uint32_t) {
  return appendText(text, 0, "Undefined");
}

// First half of BL: the full target, taking the low offset from the next halfword.
int branchLinkHigh(char* text, uint32_t h, uint32_t address) {
  uint32_t low = memRead16(address + 2) & 0x7FF;
  uint32_t target = address + 4 + (signExtend(bits(h, 10, 0), 11) << 12) + 2 * low;
  int pos = appendText(text, 0, "BL ");
  return appendAddress(text, pos, target);
}

int branchLinkLow(char* text, uint32_t, uint32_t) {
  return appendText(text, 0, "(BL Part 2)");
}

// By bits 15-11.
constexpr ThumbHandler thumbHandlers[32] = {
    shiftImm,
    shiftImm,
    shiftImm,
    addSub, // 00000-00011
    immOp,
    immOp,
    immOp,
    immOp, // 00100-00111
    aluOrHiReg,
    loadLiteral,
    loadStoreRegOffset,
    loadStoreRegOffset, // 01000-01011
    loadStoreImmOffset<4>,
    loadStoreImmOffset<4>,
    loadStoreImmOffset<1>,
    loadStoreImmOffset<1>, // 011xx
    loadStoreImmOffset<2>,
    loadStoreImmOffset<2>,
    loadStoreSp,
    loadStoreSp, // 10000-10011
    addPcSp,
    addPcSp,
    miscellaneous,
    miscellaneous, // 10100-10111
    multiple,
    multiple,
    conditionalBranch,
    conditionalBranch, // 11000-11011
    branch,
    undefined,
    branchLinkHigh,
    branchLinkLow, // 11100-11111
};

} // namespace

void disasmThumb(char* text, uint32_t instruction, uint32_t address) {
  if (instruction > 0xFFFF) {
    text[0] = '\0';
    return;
  }
  int length = thumbHandlers[instruction >> 11](text, instruction, address);
  text[length] = '\0';
}
