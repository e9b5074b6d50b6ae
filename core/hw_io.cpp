// The hardware profile's I/O region: a table of registers, one row per halfword, saying
// how the handheld reads it back and what a store does. Registers without an action of
// their own here go to the classic machine's store path (stored, unknown ones logged).
#include "core/hw_io.h"

#include "core/hw_bus.h"
#include "core/hw_devices.h"
#include "core/hw_sound.h"
#include "core/memsystem.h"

#include "video/hw_render.h"

#include <array>

namespace {
enum HwIoRead : uint8_t {
  HW_READ_OPEN,  // write-only or unused: the bus's open-bus value
  HW_READ_ZERO,  // unused, or a write-only half that reads 0
  HW_READ_MASK,  // the stored value, masked
  HW_READ_TIMER, // the timer device's value (a counter's live count), masked
  HW_READ_DMA,   // the DMA device's value, masked
  HW_READ_SOUND, // the sound hardware's value (the channels' on flags), masked
};

enum HwIoWrite : uint8_t {
  HW_WRITE_CLASSIC, // the classic store path: stored, unknown registers logged
  HW_WRITE_STORE,   // stored as written
  HW_WRITE_REFERENCE, // an affine reference point: stored, and the renderer reloads it
  HW_WRITE_IGNORE,  // read-only
  HW_WRITE_DISPCNT,
  HW_WRITE_DISPSTAT,
  HW_WRITE_IE,
  HW_WRITE_IF,
  HW_WRITE_IME,
  HW_WRITE_WAITCNT,
  HW_WRITE_KEYCNT,
  HW_WRITE_TIMER,
  HW_WRITE_DMA,
  HW_WRITE_SOUND,
  HW_WRITE_POSTFLG_HALTCNT,
};

struct HwIoRow {
  HwIoRead read = HW_READ_OPEN;
  uint16_t mask = 0;
  HwIoWrite write = HW_WRITE_CLASSIC;
};

constexpr uint16_t IO_POSTFLG = 0x300;
constexpr uint16_t IRQ_KEYPAD = 0x1000;

// One row per halfword register (offset / 2). Unlisted halfwords read as open bus and
// store through the classic path.
constexpr std::array<HwIoRow, 512> makeHwIoRows() {
  std::array<HwIoRow, 512> rows{};
  auto set = [&](uint32_t from, uint32_t to, HwIoRead read, uint16_t mask, HwIoWrite write) {
    for (uint32_t offset = from; offset <= to; offset += 2)
      rows[offset / 2] = {read, mask, write};
  };
  // Display.
  set(0x000, 0x000, HW_READ_MASK, 0xFFFF, HW_WRITE_DISPCNT);
  set(0x002, 0x002, HW_READ_MASK, 0x0001, HW_WRITE_STORE); // green swap
  set(0x004, 0x004, HW_READ_MASK, 0xFF3F, HW_WRITE_DISPSTAT);
  set(0x006, 0x006, HW_READ_MASK, 0x00FF, HW_WRITE_IGNORE); // VCOUNT
  set(0x008, 0x00A, HW_READ_MASK, 0xDFFF, HW_WRITE_STORE);  // BG0CNT, BG1CNT: no wrap bit
  set(0x00C, 0x00E, HW_READ_MASK, 0xFFFF, HW_WRITE_STORE);  // BG2CNT, BG3CNT
  set(0x010, 0x03E, HW_READ_OPEN, 0, HW_WRITE_STORE);       // scroll and affine parameters
  set(0x028, 0x02E, HW_READ_OPEN, 0, HW_WRITE_REFERENCE);   // BG2X, BG2Y
  set(0x038, 0x03E, HW_READ_OPEN, 0, HW_WRITE_REFERENCE);   // BG3X, BG3Y
  set(0x040, 0x046, HW_READ_OPEN, 0, HW_WRITE_STORE);       // WIN0H, WIN1H, WIN0V, WIN1V
  set(0x048, 0x04A, HW_READ_MASK, 0x3F3F, HW_WRITE_STORE);  // WININ, WINOUT
  set(0x04C, 0x04C, HW_READ_OPEN, 0, HW_WRITE_STORE);       // MOSAIC
  set(0x050, 0x050, HW_READ_MASK, 0x3FFF, HW_WRITE_STORE);  // BLDCNT
  set(0x052, 0x052, HW_READ_MASK, 0x1F1F, HW_WRITE_STORE);  // BLDALPHA
  set(0x054, 0x054, HW_READ_OPEN, 0, HW_WRITE_STORE);       // BLDY
  // Sound: lengths, frequencies and start bits are write-only and read 0; the unused
  // upper halves of the channel registers read 0.
  struct Masked {
    uint32_t offset;
    uint16_t mask;
  };
  constexpr Masked soundRegisters[] = {
      {0x060, 0x007F}, {0x062, 0xFFC0}, {0x064, 0x4000}, // SOUND1CNT_L, _H, _X
      {0x068, 0xFFC0}, {0x06C, 0x4000},                  // SOUND2CNT_L, _H
      {0x070, 0x00E0}, {0x072, 0xE000}, {0x074, 0x4000}, // SOUND3CNT_L, _H, _X
      {0x078, 0xFF00}, {0x07C, 0x40FF},                  // SOUND4CNT_L, _H
      {0x080, 0xFF77}, {0x082, 0x770F}, {0x084, 0x008F}, // SOUNDCNT_L, _H (FIFO resets write-only), _X
      {0x088, 0xC3FE},                                   // SOUNDBIAS
  };
  for (const Masked& r : soundRegisters)
    set(r.offset, r.offset, HW_READ_MASK, r.mask, HW_WRITE_SOUND);
  rows[0x084 / 2].read = HW_READ_SOUND; // the channels' on flags
  for (uint32_t offset : {0x066u, 0x06Au, 0x06Eu, 0x076u, 0x07Au, 0x07Eu, 0x086u, 0x08Au})
    set(offset, offset, HW_READ_ZERO, 0, HW_WRITE_IGNORE);
  set(0x090, 0x09E, HW_READ_MASK, 0xFFFF, HW_WRITE_SOUND); // wave RAM: the bank not playing
  set(0x0A0, 0x0A6, HW_READ_OPEN, 0, HW_WRITE_SOUND);       // FIFO A, FIFO B
  // DMA channels 0-3: addresses write-only (open bus), word counts read 0, controls
  // without their unused bits (the game pak request bit only on channel 3).
  for (uint32_t base = 0x0B0; base <= 0x0D4; base += 12) {
    set(base, base + 6, HW_READ_OPEN, 0, HW_WRITE_DMA);
    set(base + 8, base + 8, HW_READ_ZERO, 0, HW_WRITE_DMA);
    set(base + 10, base + 10, HW_READ_DMA, base == 0x0D4 ? 0xFFE0 : 0xF7E0, HW_WRITE_DMA);
  }
  // Timers 0-3.
  for (uint32_t base = 0x100; base <= 0x10C; base += 4) {
    set(base, base, HW_READ_TIMER, 0xFFFF, HW_WRITE_TIMER);
    set(base + 2, base + 2, HW_READ_TIMER, 0x00C7, HW_WRITE_TIMER);
  }
  // Serial communication and key pad.
  set(0x120, 0x12A, HW_READ_MASK, 0xFFFF, HW_WRITE_CLASSIC);
  set(0x130, 0x130, HW_READ_MASK, 0x03FF, HW_WRITE_IGNORE); // KEYINPUT
  set(0x132, 0x132, HW_READ_MASK, 0xC3FF, HW_WRITE_KEYCNT);
  set(0x134, 0x134, HW_READ_MASK, 0xC1FF, HW_WRITE_CLASSIC); // RCNT
  set(0x136, 0x136, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  set(0x140, 0x140, HW_READ_MASK, 0x0047, HW_WRITE_CLASSIC); // JOYCNT
  set(0x142, 0x142, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  set(0x150, 0x156, HW_READ_MASK, 0xFFFF, HW_WRITE_CLASSIC); // JOY_RECV, JOY_TRANS
  set(0x158, 0x158, HW_READ_MASK, 0x003A, HW_WRITE_CLASSIC); // JOYSTAT
  set(0x15A, 0x15A, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  // Interrupts and system control.
  set(0x200, 0x202, HW_READ_MASK, 0x3FFF, HW_WRITE_IE);
  rows[0x202 / 2].write = HW_WRITE_IF;
  set(0x204, 0x204, HW_READ_MASK, 0x5FFF, HW_WRITE_WAITCNT);
  set(0x206, 0x206, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  set(0x208, 0x208, HW_READ_MASK, 0x0001, HW_WRITE_IME);
  set(0x20A, 0x20A, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  set(0x300, 0x300, HW_READ_MASK, 0x0001, HW_WRITE_POSTFLG_HALTCNT); // HALTCNT reads 0
  set(0x302, 0x302, HW_READ_ZERO, 0, HW_WRITE_CLASSIC);
  return rows;
}
constexpr std::array<HwIoRow, 512> hwIoRows = makeHwIoRows();

// The key interrupt: KEYCNT bit 14 enables it; bit 15 asks for all selected buttons held
// (else any of them). KEYINPUT has a 0 bit for a held button.
int32_t keypadIrqCheck() {
  uint16_t control = ioGet16(IO_KEYCNT);
  if (!(control & 0x4000)) return 0;
  uint16_t selected = control & 0x03FF;
  uint16_t held = static_cast<uint16_t>(~ioGet16(IO_KEYINPUT) & 0x03FF) & selected;
  bool raised = (control & 0x8000) ? (selected && held == selected) : held != 0;
  return raised ? irqRequest(IRQ_KEYPAD) : 0;
}
// A device's store result (its cycles, one of them the store's own, and maybe
// EMU_LEAVE_FLAG) as what goes beyond the store the bus has charged.
int32_t beyondStore(int32_t result) {
  int32_t cycles = result & EMU_CYCLE_MASK;
  return (result & EMU_LEAVE_FLAG) | (cycles > 1 ? cycles - 1 : 0);
}
} // namespace

int32_t hwKeypadIrqCheck() {
  return keypadIrqCheck();
}

bool hwIoLoadIsPure(uint32_t offset) {
  HwIoRead read = hwIoRows[(offset & 0x3FE) / 2].read;
  return read == HW_READ_OPEN || read == HW_READ_ZERO || read == HW_READ_MASK;
}

bool hwIoStoreIsPure(uint32_t offset) {
  switch (hwIoRows[(offset & 0x3FE) / 2].write) {
  case HW_WRITE_STORE:
  case HW_WRITE_IGNORE:
  case HW_WRITE_DISPCNT:
  case HW_WRITE_DISPSTAT:
  case HW_WRITE_IE:
  case HW_WRITE_IF:
  case HW_WRITE_IME: return true;
  default: return false;
  }
}

uint16_t hwIoRead16(uint32_t offset) {
  offset &= 0x3FE;
  const HwIoRow& row = hwIoRows[offset / 2];
  switch (row.read) {
  case HW_READ_OPEN: return static_cast<uint16_t>(hwOpenBus() >> ((offset & 2) * 8));
  case HW_READ_ZERO: return 0;
  case HW_READ_MASK: return ioGet16(offset) & row.mask;
  case HW_READ_TIMER: return hwTimerRead(offset) & row.mask;
  case HW_READ_DMA: return hwDmaRead(offset) & row.mask;
  case HW_READ_SOUND: return hwSoundRead(offset) & row.mask;
  }
  return 0;
}

int32_t hwIoWrite16(uint32_t offset, uint16_t value) {
  offset &= 0x3FE;
  switch (hwIoRows[offset / 2].write) {
  case HW_WRITE_CLASSIC: return ioWrite16(0x04000000u + offset, value) & EMU_LEAVE_FLAG;
  case HW_WRITE_STORE: ioSet16(offset, value); return 0;
  case HW_WRITE_REFERENCE:
    // Even the same value again makes the next line start from it.
    ioSet16(offset, value);
    hwRenderReferenceWritten(offset);
    return 0;
  case HW_WRITE_IGNORE: return 0;
  case HW_WRITE_DISPCNT: {
    // Bit 3 (the older handheld's mode) is set only by code in the BIOS.
    uint16_t keep = g_hwBus.address < MEM_BIOS_SIZE ? 0 : 0x0008;
    ioSet16(offset, static_cast<uint16_t>((ioGet16(offset) & keep) | (value & ~keep)));
    return 0;
  }
  case HW_WRITE_DISPSTAT:
    // The three status flags are the display's; bits 6 and 7 do not exist.
    ioSet16(offset, static_cast<uint16_t>((ioGet16(offset) & 0x0007) | (value & 0xFF38)));
    return 0;
  case HW_WRITE_IE:
  case HW_WRITE_IME: ioSet16(offset, value); return irqCheck();
  case HW_WRITE_IF: ioSet16(offset, static_cast<uint16_t>(ioGet16(offset) & ~value)); return 0;
  case HW_WRITE_WAITCNT:
    ioSet16(offset, value & 0x7FFF); // bit 15 (the cartridge type) is read-only
    hwBusSetWaitControl(value);
    return 0;
  case HW_WRITE_KEYCNT: ioSet16(offset, value); return keypadIrqCheck();
  case HW_WRITE_TIMER: return beyondStore(hwTimerWrite(offset, value));
  case HW_WRITE_DMA: return beyondStore(hwDmaWrite(offset, value));
  case HW_WRITE_SOUND: return beyondStore(hwSoundWrite(offset, value));
  case HW_WRITE_POSTFLG_HALTCNT:
    memRanges[4][IO_POSTFLG] = static_cast<uint8_t>(value);
    return hwIoWrite8(IO_POSTFLG + 1, static_cast<uint8_t>(value >> 8));
  }
  return 0;
}

int32_t hwIoWrite8(uint32_t offset, uint8_t value) {
  offset &= 0x3FF;
  if (offset == IO_POSTFLG) {
    memRanges[4][IO_POSTFLG] = value;
    return 0;
  }
  if (offset == IO_POSTFLG + 1) return beyondStore(hwHaltWrite(value));
  // A byte into a sound FIFO is one sample, not a halfword.
  if (offset >= 0x0A0 && offset < 0x0A8) return beyondStore(hwSoundWriteFifo8(offset, value));
  // The register's write action, with the other byte as stored (IF: 0, so that only the
  // written byte's flags are acknowledged).
  uint32_t aligned = offset & ~1u;
  uint16_t other = hwIoRows[aligned / 2].write == HW_WRITE_IF ? 0 : ioGet16(aligned);
  uint16_t halfword = (offset & 1) ? static_cast<uint16_t>((other & 0x00FF) | value << 8)
                                   : static_cast<uint16_t>((other & 0xFF00) | value);
  return hwIoWrite16(aligned, halfword);
}
