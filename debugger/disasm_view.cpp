// The disassembler window's logic.
#include "debugger/disasm_view.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "debugger/viewer.h"

#include <cstdio>
#include <cstring>
#include <vector>

uint32_t g_disasmTop = 0;
int32_t g_disasmRows = 0;
uint32_t g_disasmThumb = 0;

namespace {

uint32_t disasmRowBytes() {
  return g_disasmThumb ? 2 : 4;
}

// The rows of the listing while the program has symbols: instruction addresses, each label
// row marked. Built anew when the top, the display mode, the row count or the symbols
// change; without symbols there is none and row i lies at top + i rows.
struct DisasmLine {
  uint32_t address;
  bool label;
};
struct DisasmLayout {
  std::vector<DisasmLine> lines;
  uint32_t top = 0, thumb = 0, generation = 0;
  int32_t rows = -1;
};
DisasmLayout g_layout;

const std::vector<DisasmLine>* disasmLayout() {
  if (!symbolsLoaded()) return nullptr;
  DisasmLayout& l = g_layout;
  if (l.top != g_disasmTop || l.thumb != g_disasmThumb || l.rows != g_disasmRows ||
      l.generation != symbolGeneration()) {
    l.top = g_disasmTop;
    l.thumb = g_disasmThumb;
    l.rows = g_disasmRows;
    l.generation = symbolGeneration();
    l.lines.clear();
    uint32_t address = g_disasmTop;
    while (static_cast<int32_t>(l.lines.size()) < g_disasmRows) {
      if (symbolStartingAt(address)) l.lines.push_back({address, true});
      if (static_cast<int32_t>(l.lines.size()) < g_disasmRows) l.lines.push_back({address, false});
      address += disasmRowBytes();
    }
  }
  return &l.lines;
}

// The row's line: its address and whether it is a label.
DisasmLine disasmLine(int index) {
  const std::vector<DisasmLine>* lines = disasmLayout();
  if (lines && index >= 0 && static_cast<size_t>(index) < lines->size()) return (*lines)[static_cast<size_t>(index)];
  return {g_disasmTop + static_cast<uint32_t>(index) * disasmRowBytes(), false};
}
} // namespace

void disasmOpen() {
  g_disasmTop = g_cpuState.r[15] - 16;
}

int disasmBeginPaint(int height) {
  g_disasmThumb = (g_cpuState.cpsr & CPSR_T) ? 1 : 0;
  g_disasmRows = viewRowCount(height, DISASM_LIST_Y);
  return g_disasmRows;
}

void disasmBuildRow(int index, DisasmRow& row) {
  bool thumb = g_disasmThumb != 0;
  const DisasmLine line = disasmLine(index);
  uint32_t address = line.address;
  uint32_t r15 = g_cpuState.r[15];
  row.address = address;
  row.status = memRegionStatus(address);
  row.label = line.label;
  if (line.label) {
    row.arrow = row.breakpoint = false;
    row.word = 0;
    row.addressText[0] = row.wordText[0] = 0;
    symbolLabel(row.text, sizeof row.text, address);
    row.textX = DISASM_ADDRESS_X;
    return;
  }
  // r15 runs one instruction ahead of the next instruction to execute.
  row.arrow = address == r15 - disasmRowBytes();
  // A Thumb breakpoint lives on the odd byte of the halfword.
  row.breakpoint = bpRead8(thumb ? address + 1 : address) != 0;
  viewHex8(row.addressText, address);
  if (thumb) {
    row.word = memRead16(address);
    viewHex4(row.wordText, row.word);
    row.textX = DISASM_THUMB_TEXT_X;
  } else {
    row.word = memRead32(address);
    viewHex8(row.wordText, row.word);
    row.textX = DISASM_ARM_TEXT_X;
  }
  symbolDisasm(row.text, row.word, address, thumb);
}

void disasmPanelLine(int line, char* out) {
  if (line < 16) {
    int pos = std::snprintf(out, DISASM_PANEL_TEXT_MAX, "R%d=", line);
    viewHex8(out + pos, g_cpuState.r[line]);
  } else if (line == 16) {
    std::snprintf(out, DISASM_PANEL_TEXT_MAX, "CPSR=");
    viewHex8(out + 5, g_cpuState.cpsr);
  } else if (line == 17) {
    std::snprintf(out, DISASM_PANEL_TEXT_MAX, "SPSR=");
    viewHex8(out + 5, g_cpuState.spsr);
  } else if (line == 18) {
    const uint32_t c = g_cpuState.cpsr;
    std::snprintf(out, DISASM_PANEL_TEXT_MAX, "flags %c%c%c%c", c & CPSR_N ? 'N' : '-', c & CPSR_Z ? 'Z' : '-',
                  c & CPSR_C ? 'C' : '-', c & CPSR_V ? 'V' : '-');
  } else if (line == 19) {
    std::snprintf(out, DISASM_PANEL_TEXT_MAX, "CPU mode %s", disasmModeName(g_cpuState.cpsr));
  } else {
    out[0] = 0;
  }
}

void disasmFollowPc(uint32_t pc) {
  g_disasmThumb = (g_cpuState.cpsr & CPSR_T) ? 1 : 0;
  uint32_t rowBytes = disasmRowBytes();
  // Label rows show no instruction: the listing ends after its last instruction row.
  uint32_t instructionRows = static_cast<uint32_t>(g_disasmRows);
  if (const std::vector<DisasmLine>* lines = disasmLayout())
    for (const DisasmLine& line : *lines)
      instructionRows -= line.label ? 1 : 0;
  uint32_t end = g_disasmTop + rowBytes * instructionRows;
  // The moved listing shows the next instruction (r15 minus one row) in its second row.
  if (pc < g_disasmTop || pc >= end) g_disasmTop = pc - 2 * rowBytes;
}

bool disasmScroll(int request, int32_t trackPosition) {
  int64_t target = viewScrollTarget(g_disasmTop, request, trackPosition, 4, 4);
  if (target < 0 || static_cast<uint32_t>(target) == g_disasmTop) return false;
  g_disasmTop = static_cast<uint32_t>(target);
  return true;
}

bool disasmClick(int x, int y) {
  if (x >= DISASM_ARROW_X || y <= DISASM_LIST_Y) return false;
  const DisasmLine line = disasmLine((y - DISASM_LIST_Y) / VIEW_ROW_HEIGHT);
  if (line.label) return false;
  uint32_t address = g_disasmThumb ? line.address + 1 : line.address;
  bpWrite8(address, bpRead8(address) ^ BP_USER);
  return true;
}

void disasmGo(const char* text) {
  g_disasmTop = viewGoAddress(text);
}

const char* disasmModeName(uint32_t cpsr) {
  switch (cpsr & CPU_MODE_MASK) {
  case CPU_MODE_USER: return "USR";
  case CPU_MODE_FIQ: return "FIQ";
  case CPU_MODE_IRQ: return "IRQ";
  case CPU_MODE_SVC: return "SVC";
  case CPU_MODE_ABT: return "ABT";
  case CPU_MODE_UND: return "UND";
  case CPU_MODE_SYSTEM: return "SYS";
  default: return "???";
  }
}

bool disasmEditRegister(int line, uint32_t value) {
  if (line >= 0 && line < 16) {
    g_cpuState.r[line] = value;
    return true;
  }
  if (line == 16) return cpuSetCpsrKeepingPc(value);
  if (line == 17) {
    const uint32_t mode = g_cpuState.cpsr & CPU_MODE_MASK;
    if (mode == CPU_MODE_USER || mode == CPU_MODE_SYSTEM) return false; // no SPSR there
    g_cpuState.spsr = value;
    return true;
  }
  return false;
}

int disasmPanelHit(int x, int y, int width) {
  if (x < width - DISASM_PANEL_RIGHT || y < DISASM_LIST_Y) return -1;
  const int line = (y - DISASM_LIST_Y) / VIEW_ROW_HEIGHT;
  return line <= 17 ? line : -1;
}

bool disasmCanEditRegisters() {
  switch (g_emuState) {
  case EMU_RUN:
  case EMU_TRACE:
  case EMU_LOG_TRACE:
  case EMU_REGCMP_TRACE: return false;
  default: return true;
  }
}
