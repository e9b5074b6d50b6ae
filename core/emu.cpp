#include "core/emu.h"
#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/debugport.h"
#include "core/idle.h"
#include "core/hw_save_file.h"
#include "core/memsystem.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/sched.h"
#include "debugger/trace.h"
#include "platform/platform.h"
#include "video/graphics.h"
#include "video/render.h"

#include <cstring>

EmuState g_emuState = EMU_IDLE;
int32_t g_cycles = 0;
int32_t g_sliceUsed = 0;
uint32_t g_stepOverBreakpoint = 0;
EmuState g_emuStopReason = EMU_IDLE;
int32_t g_stepCycles = 0;
uint64_t g_instructionCount = 0;
void (*g_disasmFollowPc)(uint32_t r15) = nullptr;

namespace {
// One interpreter pass in the processor's current state. The state is looked at anew for
// every pass: a pass that ended because the processor changed state (BX, an exception
// entry or return) is followed by a pass of the other interpreter.
int32_t runPass(int32_t budget) {
  int32_t used = (g_cpuState.cpsr & CPSR_T) ? g_profileHooks.runThumb(budget) : g_profileHooks.runArm(budget);
  return used & EMU_CYCLE_MASK;
}

// Transient states end here: the machine comes to rest with its views up to date.
void comeToRest(EmuState from) {
  g_emuStopReason = from;
  emuRefreshViews();
  g_emuState = EMU_IDLE;
  platSleep1ms();
}

void runCommand(EmuState state) {
  g_emuState = state;
  g_stepOverBreakpoint = 1;
  traceClose();
}
} // namespace

int32_t emuRunPass(int32_t budget) {
  return runPass(budget);
}

void emuRunSlice() {
  g_cpu = &g_cpuState;
  // Code may have changed: a loop that was busy may wait now.
  idleForgetRejections();
  // Save memory the program changed goes to its file once it has rested (hardware profile).
  if (g_saveDirty) [[unlikely]]
    saveTick();
  int32_t total = 0;
  do {
    switch (g_emuState) {
    case EMU_IDLE: platSleep1ms(); return;
    case EMU_RUN: {
      idleForget();
      g_sliceUsed = total;
      int32_t used = runPass(g_cycleBudget);
      total += used;
      g_profileHooks.advance(used);
      // A pass that ended inside a proven waiting loop: the events that follow run without
      // interpreting it, up to the slice's bound, until one of them ends the wait.
      if (idleWaiting()) total += schedRunWaiting(SLICE_CYCLES - total, idleWaitPass, idleStillWaiting);
      break;
    }
    case EMU_RUN_CYCLES: {
      if (g_stepCycles <= 0) {
        comeToRest(EMU_RUN_CYCLES);
        return;
      }
      int32_t used = runPass(g_stepCycles < g_cycleBudget ? g_stepCycles : g_cycleBudget);
      total += used;
      g_stepCycles -= used;
      g_profileHooks.advance(used);
      break;
    }
    case EMU_TRACE:
      g_profileHooks.advance(runPass(1));
      emuRefreshViews();
      return;
    case EMU_LOG_TRACE: {
      int32_t used = runPass(1);
      total += used;
      g_profileHooks.advance(used);
      emuRefreshViews();
      traceLogRecord();
      total += TRACE_STEP_WEIGHT;
      break;
    }
    case EMU_REGCMP_TRACE: {
      // r0-r15 and the CPSR as they stood before the instruction, for the report.
      uint32_t snapshot[17];
      std::memcpy(snapshot, g_cpuState.r, sizeof g_cpuState.r);
      snapshot[16] = g_cpuState.cpsr;
      int32_t used = runPass(1);
      total += used;
      g_profileHooks.advance(used);
      TraceCompareResult compared = traceCompare(snapshot);
      if (compared != TRACE_COMPARE_MATCH) {
        g_emuState = EMU_STOP;
        // The end of the recorded trace has already said so; only a real difference (or no
        // trace to compare with) gets the box.
        if (compared == TRACE_COMPARE_DIFFER) platMessageBox("regcmptrace", "Invalid reg check!");
      }
      total += TRACE_STEP_WEIGHT;
      break;
    }
    case EMU_BAD_MODE:
    case EMU_HALTED:
      // Nothing can run until a command gives a new state; sleeping keeps the loop from
      // spinning a host core at full load meanwhile.
      platSleep1ms();
      return;
    case EMU_UNDEFINED:
    case EMU_BREAKPOINT:
    case EMU_STOP:
    case EMU_EXIT:
    case EMU_WATCHPOINT: comeToRest(g_emuState); return;
    default: return;
    }
  } while (total < SLICE_CYCLES);
}

void emuStart() {
  runCommand(EMU_RUN);
}

void emuStepInto(int32_t cycles) {
  g_stepCycles = cycles;
  runCommand(EMU_RUN_CYCLES);
}

void emuStop() {
  g_emuState = EMU_STOP;
  traceClose();
  saveFlush();
}

void emuTrace() {
  runCommand(EMU_TRACE);
}

void emuLogTrace(const char* fileName) {
  g_emuState = EMU_LOG_TRACE;
  traceClose();
  traceLogOpen(fileName ? fileName : TRACE_LOG_FILE_NAME);
  g_stepOverBreakpoint = 1;
}

void emuRegCompareTrace(const char* fileName) {
  g_emuState = EMU_REGCMP_TRACE;
  traceClose();
  traceCompareOpen(fileName ? fileName : TRACE_RECORDED_FILE_NAME);
  g_stepOverBreakpoint = 1;
}

void emuContinueRegCompareTrace() {
  g_emuState = EMU_REGCMP_TRACE;
  g_stepOverBreakpoint = 1;
}

void emuReset() {
  memReset();
  cartRestoreRam();
  ioReset();
  debugPortReset();
  clearScreen();
  // The reset values: r13 = 0x03007F00, first fetch at the start of the cartridge, System
  // mode with IRQ enabled; the IRQ and Supervisor stacks just below the top of work RAM.
  cpuReset();
  if (g_profileHooks.reset) g_profileHooks.reset();
  g_emuState = EMU_IDLE;
  emuRefreshViews();
}

void emuPowerOn() {
  // What the previous machine's save memory holds is written before a profile switch.
  saveFlush();
  machineInstallHooks();
  logMessage("Machine profile: %s", machineProfileName(g_machineProfile));
  memInit();
  emuReset();
}

void emuRefreshViews() {
  if (g_frameDirty) {
    g_frameDirty = 0;
    presentFrame();
  }
  if (g_disasmFollowPc) g_disasmFollowPc(g_cpuState.r[15]);
  platRequestRepaint(PLAT_WINDOW_DISASM);
  platRequestRepaint(PLAT_WINDOW_MEMORY);
  platRequestRepaint(PLAT_WINDOW_PALETTE);
  platRequestRepaint(PLAT_WINDOW_GRAPHICS);
}

const char* emuStateName(int32_t state) {
  static const char* const names[] = {"EMU_IDLE",      "EMU_RUN",          "EMU_RUN_CYCLES", "EMU_TRACE",
                                      "EMU_LOG_TRACE", "EMU_REGCMP_TRACE", "EMU_BAD_MODE",   "EMU_HALTED",
                                      "EMU_UNDEFINED", "EMU_BREAKPOINT",   "EMU_STOP",       "EMU_EXIT",
                                      "EMU_WATCHPOINT"};
  if (state < 0 || state > EMU_WATCHPOINT) return "EMU_UNKNOWN";
  return names[state];
}
