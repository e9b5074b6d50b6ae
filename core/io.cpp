#include "core/log.h"

#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "core/sched.h"
#include <array>

const int32_t dmaStepTable[4] = {1, -1, 0, 1};

namespace {
enum IoAction : uint8_t {
  IO_STORE,
  IO_LOG,
  IO_IGNORE,
  IO_DISPSTAT_W,
  IO_DMA3CNT_H_W,
  IO_IE_W,
  IO_IF_W,
  IO_IME_W
};

// What a halfword store does, per register (offset / 2).
constexpr auto makeIoActions() {
  std::array<IoAction, 512> a{};
  auto set = [&](uint32_t from, uint32_t to, IoAction act) {
    for (uint32_t off = from; off <= to; off += 2)
      a[off / 2] = act;
  };
  set(0x000, 0x3FE, IO_LOG);
  set(0x000, 0x002, IO_STORE);
  set(0x004, 0x004, IO_DISPSTAT_W);
  set(0x006, 0x006, IO_IGNORE);
  set(0x008, 0x03E, IO_STORE);
  set(0x04C, 0x04C, IO_STORE);
  set(0x060, 0x0DC, IO_STORE);
  set(0x0DE, 0x0DE, IO_DMA3CNT_H_W);
  set(0x100, 0x10E, IO_STORE);
  set(0x130, 0x130, IO_IGNORE);
  set(0x132, 0x132, IO_STORE);
  set(0x200, 0x200, IO_IE_W);
  set(0x202, 0x202, IO_IF_W);
  set(0x208, 0x208, IO_IME_W);
  return a;
}
constexpr auto ioActions = makeIoActions();

// Stores at the address itself; an odd address stays inside the buffer because the
// halfword never starts past offset 0x3FF and the buffer has spare bytes after it.
void ioStore(uint32_t address, uint16_t value) {
  std::memcpy(memRanges[4] + (address & 0x3FF), &value, 2);
}

// Set while a channel 3 transfer runs. A transfer whose units land on DMA3CNT_H would
// otherwise start itself again from the unchanged registers, without end; such a write
// is stored but starts nothing.
bool dma3Active = false;

// Returns EMU_LEAVE_FLAG when a unit of the transfer made the processor take an interrupt
// (a unit stored into IE or IME), else 0; the transfer's cycles are not charged.
int32_t dma3Control(uint16_t value) {
  int32_t total = 0;
  if ((value & 0x8000) && (value & 0x3800) == 0 && !dma3Active) {
    dma3Active = true;
    uint32_t source = ioGet32(IO_DMA3SAD);
    uint32_t destination = ioGet32(IO_DMA3DAD);
    uint16_t count = ioGet16(IO_DMA3CNT_L);
    int32_t sourceStep = dmaStepTable[(value >> 7) & 3];
    int32_t destinationStep = dmaStepTable[(value >> 5) & 3];
    if (value & 0x0400) {
      logMessage("DMA3_32 [0x%X]->[0x%X] (0x%X)", source, destination, count);
      total = dma3Copy32(source, destination, count, sourceStep * 4, destinationStep * 4);
    } else {
      logMessage("DMA3_16 [0x%X]->[0x%X] (0x%X)", source, destination, count);
      total = dma3Copy16(source, destination, count, sourceStep * 2, destinationStep * 2);
    }
    dma3Active = false;
  }
  ioSet16(IO_DMA3CNT_H, value & 0x7FFF);
  // The interrupt sets the I bit, so at most one unit can carry the flag, and the cycles of
  // 65535 units stay far below it.
  return total & EMU_LEAVE_FLAG;
}
} // namespace

int32_t ioWrite16(uint32_t address, uint16_t value) {
  if (address >= 0x04000400u) return 0;
  uint32_t offset = address & 0x3FE;
  switch (ioActions[offset / 2]) {
  case IO_STORE: ioStore(address, value); return 1;
  case IO_LOG:
    logMessage("Unhandled IO register write, [0x%X] = 0x%X", address & 0x3FF, value);
    ioStore(address, value);
    return 1;
  case IO_IGNORE: return 0;
  case IO_DISPSTAT_W:
    ioSet16(IO_DISPSTAT, static_cast<uint16_t>((ioGet16(IO_DISPSTAT) & 0x0003) | (value & 0xFF38)));
    return 1;
  case IO_DMA3CNT_H_W: return dma3Control(value) + 1;
  case IO_IE_W:
  case IO_IME_W: ioStore(address, value); return irqCheck() + 1;
  case IO_IF_W: ioSet16(IO_IF, static_cast<uint16_t>(ioGet16(IO_IF) & ~value)); return 0;
  }
  return 0;
}

bool ioStoreIsQuiet(uint32_t address) {
  if (address >= 0x04000400u) return true; // dropped
  IoAction action = ioActions[(address & 0x3FE) / 2];
  return action != IO_LOG && action != IO_DMA3CNT_H_W;
}

int32_t irqRequest(uint16_t bits) {
  ioSet16(IO_IF, ioGet16(IO_IF) | bits);
  return irqCheck();
}

int32_t irqCheck() {
  if (!(ioGet16(IO_IME) & 1)) return 0;
  if (g_cpuState.cpsr & CPSR_I) return 0;
  if (!(ioGet16(IO_IE) & ioGet16(IO_IF))) return 0;
  enterException(CPU_VECTOR_IRQ, CPU_MODE_IRQ);
  return EMU_LEAVE_FLAG;
}

namespace {
// One immediate channel 3 transfer in units of 16 or 32 bits: the read side is charged at
// the source region's sequential cost, the write side is what the store returns (units
// aimed outside the writable space cost nothing).
template <bool Word>
int32_t dma3Copy(uint32_t source, uint32_t destination, uint16_t count, int32_t sourceStep,
                 int32_t destinationStep) {
  uint32_t n = count ? count : 4096;
  int32_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if constexpr (Word) {
      total += memSeqCost32[memRegionOf(source)];
      total += memWrite32(destination, memRead32(source));
    } else {
      total += memSeqCost16[memRegionOf(source)];
      total += memWrite16(destination, memRead16(source));
    }
    source += static_cast<uint32_t>(sourceStep);
    destination += static_cast<uint32_t>(destinationStep);
  }
  return total;
}
} // namespace

int32_t dma3Copy16(uint32_t source, uint32_t destination, uint16_t count, int32_t sourceStep,
                   int32_t destinationStep) {
  return dma3Copy<false>(source, destination, count, sourceStep, destinationStep);
}

int32_t dma3Copy32(uint32_t source, uint32_t destination, uint16_t count, int32_t sourceStep,
                   int32_t destinationStep) {
  return dma3Copy<true>(source, destination, count, sourceStep, destinationStep);
}

void ioReset() {
  ioSet16(IO_DISPCNT, 0x0080);
  ioSet16(IO_DISPSTAT, 0x0003);
  for (uint32_t off = 0x006; off <= 0x01E; off += 2)
    ioSet16(off, 0);
  ioSet16(IO_BG2PA, 0x0100);
  ioSet16(IO_BG2PB, 0);
  ioSet16(IO_BG2PC, 0);
  ioSet16(IO_BG2PD, 0x0100);
  ioSet16(IO_BG3PA, 0x0100);
  ioSet16(IO_BG3PB, 0);
  ioSet16(IO_BG3PC, 0);
  ioSet16(IO_BG3PD, 0x0100);
  for (uint32_t off = 0x040; off <= 0x04C; off += 2)
    ioSet16(off, 0);
  ioSet16(IO_KEYINPUT, 0x03FF);
  ioSet16(IO_KEYCNT, 0);
  g_lineCountdown = 960;
  g_cycleBudget = g_lineCountdown;
}
