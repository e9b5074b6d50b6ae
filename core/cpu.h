// The ARM7TDMI register state, mode switches with banking, exception entry and return.
#pragma once
#include <cstdint>

struct CpuState {
  uint32_t r[16]; // r0-r15 of the current mode
  uint32_t cpsr;
  uint32_t spsr;         // live SPSR of the current mode
  uint32_t userBank[16]; // User/System r8-r14 while a banking mode is active
  uint32_t spsrFiq;
  uint32_t spsrSvc;
  uint32_t spsrAbt;
  uint32_t spsrIrq;
  uint32_t spsrUnd;
  uint32_t fiqBank[8]; // r8-r14 of FIQ mode while it is not active
  uint32_t svcBank[3]; // r13-r14 of each mode while it is not active
  uint32_t abtBank[3];
  uint32_t irqBank[3];
  uint32_t undBank[3];
};

extern CpuState g_cpuState;
extern CpuState* g_cpu;

constexpr uint32_t CPU_MODE_USER = 0x10;
constexpr uint32_t CPU_MODE_FIQ = 0x11;
constexpr uint32_t CPU_MODE_IRQ = 0x12;
constexpr uint32_t CPU_MODE_SVC = 0x13;
constexpr uint32_t CPU_MODE_ABT = 0x17;
constexpr uint32_t CPU_MODE_UND = 0x1B;
constexpr uint32_t CPU_MODE_SYSTEM = 0x1F;
constexpr uint32_t CPU_MODE_MASK = 0x1F;

constexpr uint32_t CPSR_N = 0x80000000;
constexpr uint32_t CPSR_Z = 0x40000000;
constexpr uint32_t CPSR_C = 0x20000000;
constexpr uint32_t CPSR_V = 0x10000000;
constexpr uint32_t CPSR_I = 0x80;
constexpr uint32_t CPSR_F = 0x40;
constexpr uint32_t CPSR_T = 0x20;

constexpr uint32_t CPU_VECTOR_SWI = 0x08;
constexpr uint32_t CPU_VECTOR_IRQ = 0x18;

// Whether a mode number (low five bits) names one of the seven modes.
bool cpuModeValid(uint32_t mode);

void switchMode(uint32_t oldMode, uint32_t newMode);
// A debugger's new CPSR: banks the registers of a new mode as a mode switch does and keeps
// r15 naming the same next instruction when the T bit changes (r15 runs 4 bytes ahead of it
// in ARM state, 2 in Thumb state). False, with nothing changed, for an invalid mode.
bool cpuSetCpsrKeepingPc(uint32_t value);
void enterException(uint32_t vector, uint32_t mode);
int32_t emuReturnInterrupt();
// The processor's reset values.
void cpuReset();
