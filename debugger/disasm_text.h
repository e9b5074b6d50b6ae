// Text pieces shared by the ARM and Thumb disassemblers. Each builder writes at position pos
// of text, writes no terminator and returns the new position; the callers size their
// buffers for the longest line, so no builder checks the end.
#pragma once
#include <cstdint>

namespace disasm_detail {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}

inline int appendText(char* text, int pos, const char* s) {
  while (*s)
    text[pos++] = *s++;
  return pos;
}

// "R0"-"R12", "SP", "LR", "PC"; a number above 15 appends nothing.
inline int appendReg(char* text, int pos, uint32_t reg) {
  if (reg > 15) return pos;
  switch (reg) {
  case 13: return appendText(text, pos, "SP");
  case 14: return appendText(text, pos, "LR");
  case 15: return appendText(text, pos, "PC");
  default: break;
  }
  text[pos++] = 'R';
  if (reg >= 10) {
    text[pos++] = '1';
    reg -= 10;
  }
  text[pos++] = static_cast<char>('0' + reg);
  return pos;
}

// Upper-case hexadecimal without leading zeros ("0" for zero).
inline int appendHex(char* text, int pos, uint32_t value) {
  int digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0)
    ++digits;
  for (int d = digits - 1; d >= 0; --d)
    text[pos++] = disasm_detail::HEX_DIGITS[(value >> (4 * d)) & 15];
  return pos;
}

// "#0x" and the value: "#0x0", "#0xC000003F".
inline int appendImm(char* text, int pos, uint32_t value) {
  pos = appendText(text, pos, "#0x");
  return appendHex(text, pos, value);
}

// "#", a minus sign for a negative value, "0x" and the magnitude: "#-0x4".
inline int appendSignedImm(char* text, int pos, int32_t value) {
  text[pos++] = '#';
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    text[pos++] = '-';
    magnitude = 0u - magnitude;
  }
  pos = appendText(text, pos, "0x");
  return appendHex(text, pos, magnitude);
}

// Exactly eight hexadecimal digits, no prefix.
inline int appendHex8(char* text, int pos, uint32_t value) {
  for (int d = 7; d >= 0; --d)
    text[pos++] = disasm_detail::HEX_DIGITS[(value >> (4 * d)) & 15];
  return pos;
}

// "$" and exactly eight hexadecimal digits: "$0800010C".
inline int appendAddress(char* text, int pos, uint32_t value) {
  text[pos++] = '$';
  return appendHex8(text, pos, value);
}

// The MSR field-mask suffix of bits 19-16 (f, s, x, c); the full mask has none.
inline const char* psrFieldSuffix(uint32_t mask) {
  static constexpr const char* suffixes[16] = {"_none", "_ctl", "_x",  "_xc",  "_s",  "_sc",  "_sx",  "_sxc",
                                               "_flg",  "_fc",  "_fx", "_fxc", "_fs", "_fsc", "_fsx", ""};
  return suffixes[mask & 15];
}
