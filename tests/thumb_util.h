// Helpers for the Thumb interpreter tests: placing code, entering Thumb state, setting and
// checking registers and memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"

// (register number, value) and (address, 32-bit word) pairs.
using RegValues = std::vector<std::pair<int, uint32_t>>;
using MemWords = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t NZCV_MASK = 0xF0000000;

// Writes halfwords straight into the host buffer (ROM included).
inline void thumbPlace(uint32_t address, std::initializer_list<uint16_t> code) {
  for (uint16_t h : code) {
    std::memcpy(memHostPtr(address), &h, 2);
    address += 2;
  }
}

// The processor in Thumb state with the next fetch at address.
inline void thumbEnterAt(uint32_t address) {
  g_cpu->cpsr |= CPSR_T;
  g_cpu->r[15] = address + 2;
}

inline void setRegs(const RegValues& regs) {
  for (auto [n, v] : regs)
    g_cpu->r[n] = v;
}

inline void setWords(const MemWords& words) {
  for (auto [a, v] : words)
    std::memcpy(memHostPtr(a), &v, 4);
}

inline void expectRegs(const RegValues& regs) {
  for (auto [n, v] : regs)
    EXPECT_EQ(g_cpu->r[n], v) << "r" << n;
}

inline void expectWords(const MemWords& words) {
  for (auto [a, v] : words)
    EXPECT_EQ(memRead32(a), v) << "word at 0x" << std::hex << a;
}

// Places one instruction, enters Thumb state on it and runs a pass of budget 1, which
// executes exactly that instruction. Returns the pass's cycle count.
inline int32_t thumbStep(uint32_t address, uint16_t op) {
  thumbPlace(address, {op});
  thumbEnterAt(address);
  return emuRunThumb(1);
}
