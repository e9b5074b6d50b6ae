// ARM and Thumb disassemblers in the debugger's own syntax.
#pragma once
#include <cstdint>

constexpr int DISASM_ARM_MAX = 66;   // longest ARM line
constexpr int DISASM_THUMB_MAX = 42; // longest Thumb line

// Writes the line for an ARM word read from address into text (at least 67 bytes) and
// returns its length. Reads memory once at most (the literal of a PC-relative load).
int disasmArm(char* text, uint32_t instruction, uint32_t address);
// Writes the line for a Thumb halfword into text (at least 43 bytes); values of 0x10000 or
// more give an empty text.
void disasmThumb(char* text, uint32_t instruction, uint32_t address);
