// ARM (ARMv4T) disassembler: one line of text per 32-bit instruction word.
#include "core/memsystem.h"
#include "debugger/disasm.h"
#include "debugger/disasm_text.h"

#include <bit>

namespace {

constexpr const char* conditionNames[16] = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
                                            "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV"};
constexpr const char* dataOpNames[16] = {"AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
                                         "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN"};
constexpr const char* shiftNames[4] = {"LSL", "LSR", "ASR", "ROR"};
constexpr const char* blockModeNames[4] = {"DA", "IA", "DB", "IB"}; // by P, U

constexpr const char* TEXT_UNDEFINED = "[ Undefined Instruction ]";

inline uint32_t bits(uint32_t value, int high, int low) {
  return (value >> low) & ((2u << (high - low)) - 1);
}
inline bool bit(uint32_t value, int n) {
  return (value >> n) & 1;
}

inline int appendCond(char* text, int pos, uint32_t instruction) {
  return appendText(text, pos, conditionNames[instruction >> 28]);
}

// Operand 2 as a register with an immediate shift. An encoded amount of 0 is LSL #0 (no
// shift) only for LSL; the other shifts mean 32 (LSR, ASR) or RRX (ROR), shown as #0x20.
int appendImmShiftedReg(char* text, int pos, uint32_t instruction) {
  pos = appendReg(text, pos, bits(instruction, 3, 0));
  if (bits(instruction, 11, 5) == 0) return pos;
  text[pos++] = ' ';
  pos = appendText(text, pos, shiftNames[bits(instruction, 6, 5)]);
  text[pos++] = ' ';
  uint32_t amount = bits(instruction, 11, 7);
  return appendImm(text, pos, amount ? amount : 32);
}

int appendRegShiftedReg(char* text, int pos, uint32_t instruction) {
  pos = appendReg(text, pos, bits(instruction, 3, 0));
  text[pos++] = ' ';
  pos = appendText(text, pos, shiftNames[bits(instruction, 6, 5)]);
  text[pos++] = ' ';
  return appendReg(text, pos, bits(instruction, 11, 8));
}

int appendRotatedImm(char* text, int pos, uint32_t instruction) {
  uint32_t value = std::rotr(bits(instruction, 7, 0), static_cast<int>(2 * bits(instruction, 11, 8)));
  return appendImm(text, pos, value);
}

enum OperandForm { OPERAND_IMM_SHIFT, OPERAND_REG_SHIFT, OPERAND_ROTATED_IMM };

int appendOperand2(char* text, int pos, uint32_t instruction, OperandForm form) {
  switch (form) {
  case OPERAND_IMM_SHIFT: return appendImmShiftedReg(text, pos, instruction);
  case OPERAND_REG_SHIFT: return appendRegShiftedReg(text, pos, instruction);
  default: return appendRotatedImm(text, pos, instruction);
  }
}

// Opcodes 8-11 with S clear: MRS, MSR, BX and the two invalid immediate forms.
int psrTransfer(char* text, uint32_t instruction, OperandForm form) {
  uint32_t op = bits(instruction, 24, 21);
  bool spsr = bit(instruction, 22);
  int pos = 0;
  if (op == 8 || op == 10) {
    if (form == OPERAND_ROTATED_IMM)
      return appendText(text, 0, op == 8 ? "[ Invalid - TST variant ]" : "[ Invalid - CMP variant ]");
    pos = appendText(text, pos, "MRS");
    pos = appendCond(text, pos, instruction);
    text[pos++] = ' ';
    pos = appendReg(text, pos, bits(instruction, 15, 12));
    return appendText(text, pos, spsr ? ", SPSR" : ", CPSR");
  }
  if (op == 9 && form == OPERAND_REG_SHIFT) {
    pos = appendText(text, pos, "BX");
    pos = appendCond(text, pos, instruction);
    text[pos++] = ' ';
    return appendReg(text, pos, bits(instruction, 3, 0));
  }
  pos = appendText(text, pos, "MSR");
  pos = appendCond(text, pos, instruction);
  pos = appendText(text, pos, spsr ? " SPSR" : " CPSR");
  pos = appendText(text, pos, psrFieldSuffix(bits(instruction, 19, 16)));
  pos = appendText(text, pos, ", ");
  if (form == OPERAND_ROTATED_IMM) return appendRotatedImm(text, pos, instruction);
  return appendReg(text, pos, bits(instruction, 3, 0));
}

int dataProcessing(char* text, uint32_t instruction, OperandForm form) {
  uint32_t op = bits(instruction, 24, 21);
  bool setFlags = bit(instruction, 20);
  bool compare = op >= 8 && op <= 11;
  if (compare && !setFlags) return psrTransfer(text, instruction, form);
  int pos = appendText(text, 0, dataOpNames[op]);
  pos = appendCond(text, pos, instruction);
  if (setFlags) text[pos++] = 'S';
  text[pos++] = ' ';
  if (!compare) {
    pos = appendReg(text, pos, bits(instruction, 15, 12));
    pos = appendText(text, pos, ", ");
  }
  if (op != 13 && op != 15) { // MOV and MVN have no first operand
    pos = appendReg(text, pos, bits(instruction, 19, 16));
    pos = appendText(text, pos, ", ");
  }
  return appendOperand2(text, pos, instruction, form);
}

int multiplyOrSwap(char* text, uint32_t instruction) {
  static constexpr const char* longNames[4] = {"UMULL", "UMLAL", "SMULL", "SMLAL"};
  uint32_t op = bits(instruction, 24, 21);
  uint32_t rn = bits(instruction, 19, 16), rd = bits(instruction, 15, 12);
  uint32_t rs = bits(instruction, 11, 8), rm = bits(instruction, 3, 0);
  int pos;
  if (op == 8 || op == 10) {
    pos = appendText(text, 0, "SWP");
    pos = appendCond(text, pos, instruction);
    pos = appendText(text, pos, op == 10 ? "B " : " ");
    pos = appendReg(text, pos, rd);
    pos = appendText(text, pos, ", ");
    pos = appendReg(text, pos, rm);
    pos = appendText(text, pos, ", [");
    pos = appendReg(text, pos, rn);
    return appendText(text, pos, "]");
  }
  bool isLong = op >= 4 && op <= 7;
  if (op > 1 && !isLong) return appendText(text, 0, TEXT_UNDEFINED);
  pos = appendText(text, 0, isLong ? longNames[op - 4] : (op == 0 ? "MUL" : "MLA"));
  pos = appendCond(text, pos, instruction);
  if (bit(instruction, 20)) text[pos++] = 'S';
  text[pos++] = ' ';
  if (isLong) { // low result, high result
    pos = appendReg(text, pos, rd);
    pos = appendText(text, pos, ", ");
  }
  pos = appendReg(text, pos, rn);
  pos = appendText(text, pos, ", ");
  pos = appendReg(text, pos, rm);
  pos = appendText(text, pos, ", ");
  pos = appendReg(text, pos, rs);
  if (op == 1) { // MLA's accumulator
    pos = appendText(text, pos, ", ");
    pos = appendReg(text, pos, rd);
  }
  return pos;
}

int halfwordTransfer(char* text, uint32_t instruction) {
  uint32_t kind = bits(instruction, 6, 5); // 1 H, 2 SB, 3 SH
  bool load = bit(instruction, 20);
  if (!load && kind == 2) return appendText(text, 0, "[ Invalid - STRSB ]");
  if (!load && kind == 3) return appendText(text, 0, "[ Invalid - STRSH ]");
  bool preIndex = bit(instruction, 24), up = bit(instruction, 23);
  int pos = appendText(text, 0, load ? "LDR" : "STR");
  pos = appendCond(text, pos, instruction);
  pos = appendText(text, pos, kind == 1 ? "H " : (kind == 2 ? "SB " : "SH "));
  pos = appendReg(text, pos, bits(instruction, 15, 12));
  pos = appendText(text, pos, ", [");
  pos = appendReg(text, pos, bits(instruction, 19, 16));
  if (!preIndex) text[pos++] = ']';
  if (!bit(instruction, 22)) {
    pos = appendText(text, pos, up ? ", " : ", -");
    pos = appendReg(text, pos, bits(instruction, 3, 0));
  } else {
    int32_t offset = static_cast<int32_t>((bits(instruction, 11, 8) << 4) | bits(instruction, 3, 0));
    if (offset != 0) {
      pos = appendText(text, pos, ", ");
      pos = appendSignedImm(text, pos, up ? offset : -offset);
    }
  }
  if (preIndex) {
    text[pos++] = ']';
    if (bit(instruction, 21)) text[pos++] = '!';
  }
  return pos;
}

int class00(char* text, uint32_t instruction, uint32_t) {
  if (bit(instruction, 25)) return dataProcessing(text, instruction, OPERAND_ROTATED_IMM);
  if (!bit(instruction, 4)) return dataProcessing(text, instruction, OPERAND_IMM_SHIFT);
  if (!bit(instruction, 7)) return dataProcessing(text, instruction, OPERAND_REG_SHIFT);
  if (bits(instruction, 6, 5) == 0) return multiplyOrSwap(text, instruction);
  return halfwordTransfer(text, instruction);
}

// Single data transfer (LDR, STR and their byte and user-mode forms).
int class01(char* text, uint32_t instruction, uint32_t address) {
  bool regOffset = bit(instruction, 25);
  if (regOffset && bit(instruction, 4)) return appendText(text, 0, TEXT_UNDEFINED);
  bool preIndex = bit(instruction, 24), up = bit(instruction, 23), byte = bit(instruction, 22);
  bool writeBack = bit(instruction, 21), load = bit(instruction, 20);
  uint32_t rn = bits(instruction, 19, 16), rd = bits(instruction, 15, 12);
  int32_t immOffset = static_cast<int32_t>(bits(instruction, 11, 0));
  if (!up) immOffset = -immOffset;

  int pos = appendText(text, 0, load ? "LDR" : "STR");
  pos = appendCond(text, pos, instruction);
  if (load && !byte && preIndex && !writeBack && !regOffset && rn == 15) {
    // PC-relative literal: show the address and the word stored there now.
    uint32_t target = address + 8 + static_cast<uint32_t>(immOffset);
    text[pos++] = ' ';
    pos = appendReg(text, pos, rd);
    pos = appendText(text, pos, ", [");
    pos = appendAddress(text, pos, target);
    pos = appendText(text, pos, "] (=");
    pos = appendAddress(text, pos, memRead32(target));
    return appendText(text, pos, ")");
  }
  if (byte) text[pos++] = 'B';
  if (!preIndex && writeBack) text[pos++] = 'T'; // post-indexed with W: user-mode access
  text[pos++] = ' ';
  pos = appendReg(text, pos, rd);
  pos = appendText(text, pos, ", [");
  pos = appendReg(text, pos, rn);
  if (!preIndex) text[pos++] = ']';
  if (regOffset) {
    pos = appendText(text, pos, up ? ", " : ", -");
    pos = appendImmShiftedReg(text, pos, instruction);
  } else if (immOffset != 0) {
    pos = appendText(text, pos, ", ");
    pos = appendSignedImm(text, pos, immOffset);
  }
  if (preIndex) {
    text[pos++] = ']';
    if (writeBack) text[pos++] = '!';
  }
  return pos;
}

// Branches and block transfers.
int class10(char* text, uint32_t instruction, uint32_t address) {
  int pos;
  if (bit(instruction, 25)) {
    pos = appendText(text, 0, bit(instruction, 24) ? "BL" : "B");
    pos = appendCond(text, pos, instruction);
    text[pos++] = ' ';
    uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(instruction << 8) >> 6);
    return appendAddress(text, pos, address + 8 + offset);
  }
  if (bits(instruction, 22, 21) == 3) return appendText(text, 0, "[ Unpredictable - LDM/STM variant ]");
  pos = appendText(text, 0, bit(instruction, 20) ? "LDM" : "STM");
  pos = appendCond(text, pos, instruction);
  pos = appendText(text, pos, blockModeNames[bits(instruction, 24, 23)]);
  text[pos++] = ' ';
  pos = appendReg(text, pos, bits(instruction, 19, 16));
  if (bit(instruction, 21)) text[pos++] = '!';
  pos = appendText(text, pos, ", {");
  bool first = true;
  for (uint32_t reg = 0; reg < 16; ++reg) {
    if (!bit(instruction, static_cast<int>(reg))) continue;
    if (!first) text[pos++] = ',';
    first = false;
    pos = appendReg(text, pos, reg);
  }
  text[pos++] = '}';
  if (bit(instruction, 22)) text[pos++] = '^';
  return pos;
}

// Software interrupt; every coprocessor encoding is shown as invalid (the GBA has none).
int class11(char* text, uint32_t instruction, uint32_t) {
  if (bits(instruction, 25, 24) != 3) return appendText(text, 0, "[ Invalid - Coprocessor ]");
  int pos = appendText(text, 0, "SWI");
  pos = appendCond(text, pos, instruction);
  text[pos++] = ' ';
  return appendImm(text, pos, bits(instruction, 23, 0));
}

using ArmClassHandler = int (*)(char*, uint32_t, uint32_t);
constexpr ArmClassHandler armClassHandlers[4] = {class00, class01, class10, class11};

} // namespace

int disasmArm(char* text, uint32_t instruction, uint32_t address) {
  int length = armClassHandlers[bits(instruction, 27, 26)](text, instruction, address);
  text[length] = '\0';
  return length;
}
