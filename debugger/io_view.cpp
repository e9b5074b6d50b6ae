// The I/O viewer's logic.
#include "debugger/io_view.h"
#include "core/hw_io.h"
#include "core/memsystem.h"
#include "core/profile.h"

#include <cctype>
#include <cstdio>

namespace {
// Each field is {name, shift, width} in bits; ioViewFieldGet and ioViewFieldSet use these numbers
// directly, and one table can serve several registers (bgcnt for all four BGxCNT, interrupts for
// IE and IF).
constexpr IoViewField dispcnt[] = {{"BG mode", 0, 3},   {"CGB mode", 3, 1},    {"Frame", 4, 1},
                                   {"H-Blank OAM", 5, 1}, {"OBJ 1D mapping", 6, 1}, {"Forced blank", 7, 1},
                                   {"BG0", 8, 1},       {"BG1", 9, 1},         {"BG2", 10, 1},
                                   {"BG3", 11, 1},      {"OBJ", 12, 1},        {"WIN0", 13, 1},
                                   {"WIN1", 14, 1},     {"OBJ window", 15, 1}};
constexpr IoViewField dispstat[] = {{"V-Blank", 0, 1},      {"H-Blank", 1, 1},     {"V-Count match", 2, 1},
                                    {"V-Blank IRQ", 3, 1},  {"H-Blank IRQ", 4, 1}, {"V-Count IRQ", 5, 1},
                                    {"V-Count line", 8, 8}};
constexpr IoViewField vcount[] = {{"Line", 0, 8}};
constexpr IoViewField bgcnt[] = {{"Priority", 0, 2},   {"Char base", 2, 2}, {"Mosaic", 6, 1},
                                 {"256 colours", 7, 1}, {"Screen base", 8, 5}, {"Wrap", 13, 1},
                                 {"Size", 14, 2}};
constexpr IoViewField offset9[] = {{"Offset", 0, 9}};
constexpr IoViewField param16[] = {{"Value (8.8)", 0, 16}};
constexpr IoViewField reference28[] = {{"Value (20.8)", 0, 28}};
constexpr IoViewField winh[] = {{"Right", 0, 8}, {"Left", 8, 8}};
constexpr IoViewField winv[] = {{"Bottom", 0, 8}, {"Top", 8, 8}};
constexpr IoViewField winin[] = {{"WIN0 BGs", 0, 4}, {"WIN0 OBJ", 4, 1}, {"WIN0 effects", 5, 1},
                                 {"WIN1 BGs", 8, 4}, {"WIN1 OBJ", 12, 1}, {"WIN1 effects", 13, 1}};
constexpr IoViewField winout[] = {{"Outside BGs", 0, 4},    {"Outside OBJ", 4, 1},    {"Outside effects", 5, 1},
                                  {"OBJ window BGs", 8, 4}, {"OBJ window OBJ", 12, 1}, {"OBJ window effects", 13, 1}};
constexpr IoViewField mosaic[] = {{"BG width", 0, 4}, {"BG height", 4, 4}, {"OBJ width", 8, 4}, {"OBJ height", 12, 4}};
constexpr IoViewField bldcnt[] = {{"First targets", 0, 6}, {"Effect", 6, 2}, {"Second targets", 8, 6}};
constexpr IoViewField bldalpha[] = {{"EVA", 0, 5}, {"EVB", 8, 5}};
constexpr IoViewField bldy[] = {{"EVY", 0, 5}};
constexpr IoViewField sweep[] = {{"Sweep shift", 0, 3}, {"Sweep down", 3, 1}, {"Sweep time", 4, 3}};
constexpr IoViewField dutyEnvelope[] = {{"Length", 0, 6},        {"Duty", 6, 2}, {"Envelope step", 8, 3},
                                        {"Envelope up", 11, 1}, {"Volume", 12, 4}};
constexpr IoViewField frequency[] = {{"Frequency", 0, 11}, {"Length enable", 14, 1}, {"Restart", 15, 1}};
constexpr IoViewField wave[] = {{"Two banks", 5, 1}, {"Bank", 6, 1}, {"Playing", 7, 1}};
constexpr IoViewField waveLength[] = {{"Length", 0, 8}, {"Volume", 13, 2}, {"Force 75%", 15, 1}};
constexpr IoViewField noiseEnvelope[] = {{"Length", 0, 6}, {"Envelope step", 8, 3}, {"Envelope up", 11, 1},
                                         {"Volume", 12, 4}};
constexpr IoViewField noise[] = {{"Ratio", 0, 3},         {"7-bit counter", 3, 1}, {"Shift", 4, 4},
                                 {"Length enable", 14, 1}, {"Restart", 15, 1}};
constexpr IoViewField soundcntL[] = {{"Right volume", 0, 3}, {"Left volume", 4, 3}, {"Right channels", 8, 4},
                                     {"Left channels", 12, 4}};
constexpr IoViewField soundcntH[] = {{"PSG volume", 0, 2}, {"A volume", 2, 1}, {"B volume", 3, 1},
                                     {"A right", 8, 1},    {"A left", 9, 1},   {"A timer", 10, 1},
                                     {"A reset", 11, 1},   {"B right", 12, 1}, {"B left", 13, 1},
                                     {"B timer", 14, 1},   {"B reset", 15, 1}};
constexpr IoViewField soundcntX[] = {{"Channel 1 on", 0, 1}, {"Channel 2 on", 1, 1}, {"Channel 3 on", 2, 1},
                                     {"Channel 4 on", 3, 1}, {"Master enable", 7, 1}};
// Bits not covered by any field in a table are shown only in the raw value, never as a field.
constexpr IoViewField soundbias[] = {{"Bias level", 1, 9}, {"Resolution", 14, 2}};
constexpr IoViewField value32[] = {{"Value", 0, 32}};
constexpr IoViewField address28[] = {{"Address", 0, 28}};
constexpr IoViewField count14[] = {{"Count", 0, 14}};
constexpr IoViewField count16[] = {{"Count", 0, 16}};
constexpr IoViewField dmacnt[] = {{"Destination control", 5, 2}, {"Source control", 7, 2}, {"Repeat", 9, 1},
                                  {"32-bit", 10, 1},             {"Game Pak DRQ", 11, 1}, {"Timing", 12, 2},
                                  {"IRQ", 14, 1},                {"Enable", 15, 1}};
constexpr IoViewField timerCounter[] = {{"Counter / reload", 0, 16}};
constexpr IoViewField timercnt[] = {{"Prescaler", 0, 2}, {"Count-up", 2, 1}, {"IRQ", 6, 1}, {"Enable", 7, 1}};
constexpr IoViewField keys[] = {{"A", 0, 1},     {"B", 1, 1},    {"Select", 2, 1}, {"Start", 3, 1},
                                {"Right", 4, 1}, {"Left", 5, 1}, {"Up", 6, 1},     {"Down", 7, 1},
                                {"R", 8, 1},     {"L", 9, 1}};
constexpr IoViewField keycnt[] = {{"Keys", 0, 10}, {"IRQ", 14, 1}, {"All keys", 15, 1}};
constexpr IoViewField interrupts[] = {{"V-Blank", 0, 1}, {"H-Blank", 1, 1}, {"V-Count", 2, 1}, {"Timer 0", 3, 1},
                                      {"Timer 1", 4, 1}, {"Timer 2", 5, 1}, {"Timer 3", 6, 1}, {"Serial", 7, 1},
                                      {"DMA 0", 8, 1},   {"DMA 1", 9, 1},   {"DMA 2", 10, 1},  {"DMA 3", 11, 1},
                                      {"Keypad", 12, 1}, {"Game Pak", 13, 1}};
constexpr IoViewField waitcnt[] = {{"SRAM", 0, 2},       {"WS0 first", 2, 2},  {"WS0 second", 4, 1},
                                   {"WS1 first", 5, 2},  {"WS1 second", 7, 1}, {"WS2 first", 8, 2},
                                   {"WS2 second", 10, 1}, {"PHI", 11, 2},      {"Prefetch", 14, 1}};
constexpr IoViewField ime[] = {{"Enable", 0, 1}};
constexpr IoViewField postflg[] = {{"Booted", 0, 1}};
constexpr IoViewField haltcnt[] = {{"Stop", 7, 1}};

// fieldCount comes from sizeof on the array, so fields must name a real array here; a pointer
// would give a wrong count.
#define IO_REG(offset, size, name, fields) \
  { offset, size, name, fields, static_cast<uint8_t>(sizeof(fields) / sizeof(fields[0])) }
// Expands to four consecutive entries: SAD at base, DAD at base + 4, CNT_L at base + 8 with the
// given count table, and CNT_H at base + 10.
#define IO_DMA(n, base, count)                                              \
  IO_REG(base, 4, "DMA" #n "SAD", address28), IO_REG(base + 4, 4, "DMA" #n "DAD", address28), \
      IO_REG(base + 8, 2, "DMA" #n "CNT_L", count), IO_REG(base + 10, 2, "DMA" #n "CNT_H", dmacnt)
// Expands to the counter/reload halfword at base and the control halfword at base + 2.
#define IO_TIMER(n, base) \
  IO_REG(base, 2, "TM" #n "CNT_L", timerCounter), IO_REG(base + 2, 2, "TM" #n "CNT_H", timercnt)

// True only for 0x100, 0x104, 0x108 and 0x10C, the TMxCNT_L offsets; 0x102, for example, is a
// control register and fails the alignment test.
bool isTimerCounter(uint32_t offset) {
  return offset >= 0x100 && offset < 0x110 && (offset & 3) == 0;
}
} // namespace

// Each row is one IoViewRegister, listed by ascending offset.
const IoViewRegister ioViewRegisters[] = {
    IO_REG(0x000, 2, "DISPCNT", dispcnt),     IO_REG(0x004, 2, "DISPSTAT", dispstat),
    IO_REG(0x006, 2, "VCOUNT", vcount),       IO_REG(0x008, 2, "BG0CNT", bgcnt),
    IO_REG(0x00A, 2, "BG1CNT", bgcnt),        IO_REG(0x00C, 2, "BG2CNT", bgcnt),
    IO_REG(0x00E, 2, "BG3CNT", bgcnt),        IO_REG(0x010, 2, "BG0HOFS", offset9),
    IO_REG(0x012, 2, "BG0VOFS", offset9),     IO_REG(0x014, 2, "BG1HOFS", offset9),
    IO_REG(0x016, 2, "BG1VOFS", offset9),     IO_REG(0x018, 2, "BG2HOFS", offset9),
    IO_REG(0x01A, 2, "BG2VOFS", offset9),     IO_REG(0x01C, 2, "BG3HOFS", offset9),
    IO_REG(0x01E, 2, "BG3VOFS", offset9),     IO_REG(0x020, 2, "BG2PA", param16),
    IO_REG(0x022, 2, "BG2PB", param16),       IO_REG(0x024, 2, "BG2PC", param16),
    IO_REG(0x026, 2, "BG2PD", param16),       IO_REG(0x028, 4, "BG2X", reference28),
    IO_REG(0x02C, 4, "BG2Y", reference28),    IO_REG(0x030, 2, "BG3PA", param16),
    IO_REG(0x032, 2, "BG3PB", param16),       IO_REG(0x034, 2, "BG3PC", param16),
    IO_REG(0x036, 2, "BG3PD", param16),       IO_REG(0x038, 4, "BG3X", reference28),
    IO_REG(0x03C, 4, "BG3Y", reference28),    IO_REG(0x040, 2, "WIN0H", winh),
    IO_REG(0x042, 2, "WIN1H", winh),          IO_REG(0x044, 2, "WIN0V", winv),
    IO_REG(0x046, 2, "WIN1V", winv),          IO_REG(0x048, 2, "WININ", winin),
    IO_REG(0x04A, 2, "WINOUT", winout),       IO_REG(0x04C, 2, "MOSAIC", mosaic),
    IO_REG(0x050, 2, "BLDCNT", bldcnt),       IO_REG(0x052, 2, "BLDALPHA", bldalpha),
    IO_REG(0x054, 2, "BLDY", bldy),           IO_REG(0x060, 2, "SOUND1CNT_L", sweep),
    IO_REG(0x062, 2, "SOUND1CNT_H", dutyEnvelope), IO_REG(0x064, 2, "SOUND1CNT_X", frequency),
    IO_REG(0x068, 2, "SOUND2CNT_L", dutyEnvelope), IO_REG(0x06C, 2, "SOUND2CNT_H", frequency),
    IO_REG(0x070, 2, "SOUND3CNT_L", wave),    IO_REG(0x072, 2, "SOUND3CNT_H", waveLength),
    IO_REG(0x074, 2, "SOUND3CNT_X", frequency), IO_REG(0x078, 2, "SOUND4CNT_L", noiseEnvelope),
    IO_REG(0x07C, 2, "SOUND4CNT_H", noise),   IO_REG(0x080, 2, "SOUNDCNT_L", soundcntL),
    IO_REG(0x082, 2, "SOUNDCNT_H", soundcntH), IO_REG(0x084, 2, "SOUNDCNT_X", soundcntX),
    IO_REG(0x088, 2, "SOUNDBIAS", soundbias), IO_REG(0x090, 4, "WAVE_RAM0", value32),
    IO_REG(0x094, 4, "WAVE_RAM1", value32),   IO_REG(0x098, 4, "WAVE_RAM2", value32),
    IO_REG(0x09C, 4, "WAVE_RAM3", value32),   IO_REG(0x0A0, 4, "FIFO_A", value32),
    IO_REG(0x0A4, 4, "FIFO_B", value32),      IO_DMA(0, 0x0B0, count14),
    IO_DMA(1, 0x0BC, count14),                IO_DMA(2, 0x0C8, count14),
    IO_DMA(3, 0x0D4, count16),                IO_TIMER(0, 0x100),
    IO_TIMER(1, 0x104),                       IO_TIMER(2, 0x108),
    IO_TIMER(3, 0x10C),                       IO_REG(0x130, 2, "KEYINPUT", keys),
    IO_REG(0x132, 2, "KEYCNT", keycnt),       IO_REG(0x200, 2, "IE", interrupts),
    IO_REG(0x202, 2, "IF", interrupts),       IO_REG(0x204, 2, "WAITCNT", waitcnt),
    IO_REG(0x208, 2, "IME", ime),             IO_REG(0x300, 1, "POSTFLG", postflg),
    IO_REG(0x301, 1, "HALTCNT", haltcnt),
};
// Derived from the array size, so adding a row to the table updates the count with no other
// change.
const int IO_VIEW_REGISTER_COUNT = static_cast<int>(sizeof ioViewRegisters / sizeof ioViewRegisters[0]);

// A linear scan that matches exact offsets only: an address inside a register, such as 0x029
// within BG2X, returns nullptr.
const IoViewRegister* ioViewFind(uint32_t offset) {
  for (const IoViewRegister& r : ioViewRegisters)
    if (r.offset == offset) return &r;
  return nullptr;
}

uint32_t ioViewRead(const IoViewRegister& reg) {
  // One-byte registers are read straight from the I/O region's buffer; the 0x3FF mask keeps
  // offsets 0x300 and 0x301 inside it.
  if (reg.size == 1) return memRanges[4][reg.offset & 0x3FF];
  // In the hardware profile a timer's counter is taken from hwIoRead16, which has the current
  // count; otherwise the stored value is shown.
  if (isTimerCounter(reg.offset) && g_machineProfile == MACHINE_HARDWARE) return hwIoRead16(reg.offset);
  if (reg.size == 4) return ioGet32(reg.offset);
  return ioGet16(reg.offset);
}

void ioViewWrite(const IoViewRegister& reg, uint32_t value) {
  // The full bus address is used only by the memWrite path; the hardware path takes the offset.
  const uint32_t address = 0x04000000u + reg.offset;
  const bool hardware = g_machineProfile == MACHINE_HARDWARE;
  if (reg.size == 1) {
    if (hardware) hwIoWrite8(reg.offset, static_cast<uint8_t>(value));
    else memWrite8(address, static_cast<uint8_t>(value));
    return;
  }
  // Four-byte registers go out as two halfword writes, low half first: 0x12345678 to BG2X writes
  // 0x5678 at 0x028, then 0x1234 at 0x02A.
  for (uint32_t half = 0; half < reg.size; half += 2) {
    // half is a byte offset (0 or 2), so the shift is 0 or 16 bits.
    const uint16_t v = static_cast<uint16_t>(value >> (8 * half));
    if (hardware) hwIoWrite16(reg.offset + half, v);
    else memWrite16(address + half, v);
  }
}

uint32_t ioViewFieldGet(uint32_t value, const IoViewField& field) {
  // Width 32 is special-cased because shifting 1u by 32 is undefined; width 28, for example, gives
  // 0x0FFFFFFF.
  const uint32_t mask = field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1;
  return (value >> field.shift) & mask;
}

uint32_t ioViewFieldSet(uint32_t value, const IoViewField& field, uint32_t fieldValue) {
  const uint32_t mask = field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1;
  // Example: BG mode (shift 0, width 3) on 0x0403 with fieldValue 5 gives 0x0405; fieldValue 9 is
  // cut to 9 & 7 = 1.
  return (value & ~(mask << field.shift)) | ((fieldValue & mask) << field.shift);
}

std::string ioViewRowText(const IoViewRegister& reg, uint32_t value) {
  char text[64];
  // The value is printed in size * 2 digits (4 for a halfword register) and the name is padded to
  // 12 characters; longer output is cut to the 64-byte buffer.
  std::snprintf(text, sizeof text, "%08X %-12s %0*X", 0x04000000u + reg.offset, reg.name, reg.size * 2,
                value);
  return text;
}

std::string ioViewFieldText(const IoViewField& field, uint32_t value) {
  char text[80];
  const uint32_t v = ioViewFieldGet(value, field);
  // One-bit fields read on/off, fields up to 4 bits plain decimal, wider ones hex with decimal
  // after, e.g. Screen base 31 as "Screen base: 0x1F (31)".
  if (field.width == 1) std::snprintf(text, sizeof text, "%s: %s", field.name, v ? "on" : "off");
  else if (field.width <= 4) std::snprintf(text, sizeof text, "%s: %u", field.name, v);
  else std::snprintf(text, sizeof text, "%s: 0x%X (%u)", field.name, v, v);
  return text;
}

bool ioViewParseValue(const char* text, int bits, uint32_t& value) {
  while (*text == ' ') ++text;
  bool decimal = false;
  // At most one prefix is accepted: '#' switches to decimal, '$' and "0x"/"0X" are skipped and
  // leave hexadecimal.
  if (*text == '#') {
    decimal = true;
    ++text;
  } else if (*text == '$') {
    ++text;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text += 2;
  }
  uint64_t v = 0;
  int digits = 0;
  // Digits run until a space or the end; characters after a space are checked below.
  for (; *text && *text != ' '; ++text, ++digits) {
    const int c = static_cast<unsigned char>(*text);
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (!decimal && std::isxdigit(c)) d = std::tolower(c) - 'a' + 10;
    else return false;
    v = v * (decimal ? 10 : 16) + static_cast<uint64_t>(d);
    // Checked after every digit, so the 64-bit accumulator never overflows; a ninth significant
    // hex digit fails here.
    if (v > 0xFFFFFFFFull) return false;
  }
  while (*text == ' ') ++text;
  // Only spaces may follow the number: "1F 2" fails, and so do empty text and a bare "0x" or "#",
  // which have no digits.
  if (digits == 0 || *text) return false;
  // Rejects any bit at or above bits: with bits 9, 0x200 fails and 0x1FF passes; bits of 32 or
  // more skip the test.
  if (bits < 32 && v >> bits) return false;
  // value is written only on success; every failure leaves it as the caller had it.
  value = static_cast<uint32_t>(v);
  return true;
}
