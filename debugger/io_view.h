// The I/O viewer's logic: every I/O register by name and address, its value, its fields
// decoded, and edits that go through the machine's own I/O write path, so that a write from
// the viewer has the effects a program's store has (an acknowledged interrupt, a started
// transfer, a halted processor).
#pragma once
#include <cstdint>
#include <string>

struct IoViewField {
  const char* name;
  uint8_t shift, width;
};

struct IoViewRegister {
  uint16_t offset; // from 0x04000000
  uint8_t size;    // bytes: 1, 2 or 4
  const char* name;
  const IoViewField* fields;
  uint8_t fieldCount;
};

extern const IoViewRegister ioViewRegisters[];
extern const int IO_VIEW_REGISTER_COUNT;

// The register at offset, or nullptr.
const IoViewRegister* ioViewFind(uint32_t offset);
// The value as the viewer shows it: what was last stored, except where the register has a
// live value of its own (the timers' counters in the hardware profile). No read effect.
uint32_t ioViewRead(const IoViewRegister& reg);
// Writes value through the I/O write path of the machine profile in use.
void ioViewWrite(const IoViewRegister& reg, uint32_t value);

uint32_t ioViewFieldGet(uint32_t value, const IoViewField& field);
// value with field replaced by fieldValue (cut to the field's width).
uint32_t ioViewFieldSet(uint32_t value, const IoViewField& field, uint32_t fieldValue);
// "04000000 DISPCNT 0403" (the value in as many digits as the register has).
std::string ioViewRowText(const IoViewRegister& reg, uint32_t value);
// "BG mode: 3", "Forced blank: off", "Screen base: 0x1F".
std::string ioViewFieldText(const IoViewField& field, uint32_t value);
// Parses a hexadecimal value ("1F", "0x1F", "$1F") or, with a leading "#", a decimal one.
// False for empty text, other characters or a value wider than bits.
bool ioViewParseValue(const char* text, int bits, uint32_t& value);
