#include "core/cpu.h"
#include "core/log.h"
#include "core/emu.h"

CpuState g_cpuState;
CpuState* g_cpu = &g_cpuState;

namespace {
// The r13/r14 bank and stored SPSR of a mode that banks only those two; null otherwise.
struct SmallBank {
  uint32_t* bank;
  uint32_t* spsr;
};

SmallBank smallBankOf(CpuState& c, uint32_t mode) {
  switch (mode) {
  case CPU_MODE_IRQ: return {c.irqBank, &c.spsrIrq};
  case CPU_MODE_SVC: return {c.svcBank, &c.spsrSvc};
  case CPU_MODE_ABT: return {c.abtBank, &c.spsrAbt};
  case CPU_MODE_UND: return {c.undBank, &c.spsrUnd};
  default: return {nullptr, nullptr};
  }
}

bool modeHasSpsr(uint32_t mode) {
  return mode == CPU_MODE_FIQ || smallBankOf(g_cpuState, mode).bank != nullptr;
}
} // namespace

bool cpuSetCpsrKeepingPc(uint32_t value) {
  if (!cpuModeValid(value)) return false;
  const uint32_t next = g_cpuState.r[15] - (g_cpuState.cpsr & CPSR_T ? 2 : 4);
  switchMode(g_cpuState.cpsr, value);
  g_cpuState.cpsr = value;
  g_cpuState.r[15] = next + (value & CPSR_T ? 2 : 4);
  return true;
}

bool cpuModeValid(uint32_t mode) {
  switch (mode & CPU_MODE_MASK) {
  case CPU_MODE_USER:
  case CPU_MODE_FIQ:
  case CPU_MODE_IRQ:
  case CPU_MODE_SVC:
  case CPU_MODE_ABT:
  case CPU_MODE_UND:
  case CPU_MODE_SYSTEM: return true;
  default: return false;
  }
}

void switchMode(uint32_t oldMode, uint32_t newMode) {
  CpuState& c = g_cpuState;
  oldMode &= CPU_MODE_MASK;
  newMode &= CPU_MODE_MASK;
  if (oldMode == newMode) return;

  if (oldMode == CPU_MODE_FIQ) {
    for (int n = 8; n <= 14; ++n) {
      c.fiqBank[n - 8] = c.r[n];
      c.r[n] = c.userBank[n];
    }
    c.spsrFiq = c.spsr;
  } else if (SmallBank b = smallBankOf(c, oldMode); b.bank) {
    for (int n = 13; n <= 14; ++n) {
      b.bank[n - 13] = c.r[n];
      c.r[n] = c.userBank[n];
    }
    *b.spsr = c.spsr;
  }

  if (newMode == CPU_MODE_FIQ) {
    for (int n = 8; n <= 14; ++n) {
      c.userBank[n] = c.r[n];
      c.r[n] = c.fiqBank[n - 8];
    }
    c.spsr = c.spsrFiq;
  } else if (SmallBank b = smallBankOf(c, newMode); b.bank) {
    for (int n = 13; n <= 14; ++n) {
      c.userBank[n] = c.r[n];
      c.r[n] = b.bank[n - 13];
    }
    c.spsr = *b.spsr;
  } else if (!cpuModeValid(newMode)) {
    g_emuState = EMU_BAD_MODE;
  }

  c.cpsr = (c.cpsr & ~CPU_MODE_MASK) | newMode;
}

void enterException(uint32_t vector, uint32_t mode) {
  CpuState& c = g_cpuState;
  uint32_t oldCpsr = c.cpsr;
  uint32_t oldPc = c.r[15];
  switchMode(oldCpsr & CPU_MODE_MASK, mode);
  uint32_t next = oldPc - ((oldCpsr & CPSR_T) ? 2 : 4);
  c.r[14] = vector == CPU_VECTOR_IRQ ? next + 4 : next;
  c.spsr = oldCpsr;
  c.cpsr = (c.cpsr & ~CPSR_T) | CPSR_I;
  c.r[15] = vector + 4;
}

int32_t emuReturnInterrupt() {
  CpuState& c = g_cpuState;
  uint32_t mode = c.cpsr & CPU_MODE_MASK;
  if (!modeHasSpsr(mode)) {
    logMessage("emuReturnInterrupt: Current mode has no SPSR!");
    return 0;
  }
  uint32_t restored = c.spsr;
  switchMode(mode, restored & CPU_MODE_MASK);
  bool changed = ((restored ^ c.cpsr) & CPSR_T) != 0;
  c.cpsr = restored;
  if (restored & CPSR_T) c.r[15] -= 2;
  c.r[15] &= ~1u;
  return changed ? EMU_LEAVE_FLAG : 0;
}

void cpuReset() {
  CpuState& c = g_cpuState;
  for (int n = 0; n < 15; ++n)
    c.r[n] = 0;
  c.r[13] = 0x03007F00;
  c.r[15] = 0x08000004;
  c.cpsr = 0x5F;
  c.spsr = 0;
  for (uint32_t& v : c.fiqBank)
    v = 0;
  c.svcBank[0] = c.svcBank[1] = 0;
  c.abtBank[0] = c.abtBank[1] = 0;
  c.irqBank[0] = c.irqBank[1] = 0;
  c.svcBank[0] = 0x03007FE0;
  c.irqBank[0] = 0x03007FA0;
  c.userBank[0] = c.userBank[1] = 0;
}
