// The symbols of the loaded program: the functions and objects of an ELF file's symbol
// table, by name and by address, for the disassembler's labels and branch targets, the
// traces, the address boxes and the runner's address options. Empty unless an ELF file
// was loaded (or lent its symbols); every text that names symbols reads as before then.
#pragma once
#include "core/elf.h"
#include "debugger/disasm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the table.
void symbolsSet(std::vector<ElfSymbol> symbols);
void symbolsClear();
// Adds the symbols of another file to those there are.
void symbolsAdd(std::vector<ElfSymbol> symbols);
size_t symbolCount();
// Changes whenever the table does, for views that keep what they built from it.
uint32_t symbolGeneration();
inline bool symbolsLoaded() {
  return symbolCount() != 0;
}

// The symbol of a name: a global one before a local one of the same name; null when none.
const ElfSymbol* symbolFind(std::string_view name);
// The symbol whose extent holds the address (the nearest that starts at or before it: a
// symbol of a known size covers that size, one of size 0 reaches to the next symbol in the
// same 16 MB region), with the offset into it; null when none.
const ElfSymbol* symbolAt(uint32_t address, uint32_t* offset);
// The first symbol that starts at exactly this address (functions before objects); null
// when none.
const ElfSymbol* symbolStartingAt(uint32_t address);

// A number in decimal or, with a 0x prefix, hexadecimal, that fits 32 bits.
bool symbolParseNumber(std::string_view text, uint32_t* value);
// "NAME" or "NAME+OFFSET" (the offset decimal, or hexadecimal with 0x) to an address.
// False when the name is unknown or the offset is no number.
bool symbolParse(std::string_view text, uint32_t* address);

// Longest name the texts show; longer ones are cut there.
constexpr size_t SYMBOL_TEXT_NAME_MAX = 64;
// Room for "<NAME+0xFFFFFFFF>" and its terminating zero.
constexpr size_t SYMBOL_TEXT_MAX = SYMBOL_TEXT_NAME_MAX + 14;
// Writes "<main>" or "<main+0x1C>" for the symbol that holds the address and returns its
// length; 0 (and an empty text) when no symbol holds it.
int symbolFormat(char* out, size_t size, uint32_t address);
// Writes "main:" for a symbol that starts at the address (the label of a listing row) and
// returns its length; 0 (and an empty text) when none does.
int symbolLabel(char* out, size_t size, uint32_t address);

// The address a branch instruction jumps to: ARM B and BL; Thumb conditional branches, B and
// the first half of BL (whose second half is the halfword after it, read from memory).
// False for every other instruction.
bool symbolBranchTarget(uint32_t instruction, uint32_t address, bool thumb, uint32_t* target);
// Appends " <symbol+offset>" to a disassembled line when the instruction is a branch whose
// target lies in a symbol; returns the new length. text holds room for `size` bytes.
int symbolAnnotateBranch(char* text, int length, size_t size, uint32_t instruction, uint32_t address, bool thumb);

// The text of one ARM word or Thumb halfword as disasmArm or disasmThumb writes it, with
// " <symbol+offset>" after a branch whose target lies in a symbol; returns its length.
// text holds at least SYMBOL_DISASM_MAX bytes.
constexpr size_t SYMBOL_DISASM_MAX = DISASM_ARM_MAX + 1 + SYMBOL_TEXT_MAX;
int symbolDisasm(char* text, uint32_t code, uint32_t address, bool thumb);
