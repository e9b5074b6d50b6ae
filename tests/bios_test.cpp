// The built-in open BIOS: every software-interrupt function called from ARM and Thumb code
// in the emulator, compared with a plain C++ version of the same function.
#include <gtest/gtest.h>

#include "core/builtin.h"
#include "core/cpu.h"
#include "core/emu.h"
#include "core/memsystem.h"
#include "tests/test_util.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <queue>
#include <random>
#include <string>

namespace {
constexpr uint32_t CALL = 0x08000100; // where the calling SWI sits
constexpr uint32_t EWRAM = 0x02000000;
constexpr uint32_t SRC = 0x02000000;
constexpr uint32_t DST = 0x02020000;
constexpr uint32_t VRAM = 0x06000000;

enum Caller { ARM, THUMB };

void put(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    *memHostPtr(address + static_cast<uint32_t>(i)) = bytes[i];
}
std::vector<uint8_t> get(uint32_t address, size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i)
    out[i] = memRead8(address + static_cast<uint32_t>(i));
  return out;
}
void put16(uint32_t address, uint16_t v) {
  std::memcpy(memHostPtr(address), &v, 2);
}
void put32(uint32_t address, uint32_t v) {
  std::memcpy(memHostPtr(address), &v, 4);
}
void header(std::vector<uint8_t>* out, uint8_t type, uint32_t size) {
  out->insert(out->begin(), {type, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16)});
}

class Bios : public ::testing::Test {
public:
  void SetUp() override {
    freshMachine();
    memUseBuiltinBios();
    g_emuState = EMU_IDLE;
  }

  // Calls BIOS function `number` with r0-r3 from an ARM SWI (number in bits 16-23) or a
  // Thumb SWI, in System mode with interrupts enabled, and runs until the SWI has
  // returned to the loop after it. The registers are then in g_cpuState.
  void call(uint8_t number, std::array<uint32_t, 4> args, Caller caller = ARM,
            uint32_t armComment = 0xFFFFFFFF) {
    uint32_t loop;
    if (caller == THUMB) {
      put16(CALL, static_cast<uint16_t>(0xDF00 | number));
      put16(CALL + 2, 0xE7FE); // B .
      loop = CALL + 2 + 2;
      g_cpuState.cpsr = 0x3F;
      g_cpuState.r[15] = CALL + 2;
    } else {
      uint32_t comment = armComment != 0xFFFFFFFF ? armComment : static_cast<uint32_t>(number) << 16;
      put32(CALL, 0xEF000000 | comment);
      put32(CALL + 4, 0xEAFFFFFE); // B .
      loop = CALL + 4 + 4;
      g_cpuState.cpsr = 0x1F;
      g_cpuState.r[15] = CALL + 4;
    }
    for (int i = 0; i < 4; ++i)
      g_cpuState.r[i] = args[static_cast<size_t>(i)];
    g_cpuState.r[13] = 0x03007F00;
    g_cpuState.r[14] = 0x0BADC0DE;
    g_emuState = EMU_RUN;
    int slices = 0;
    while (g_emuState == EMU_RUN && g_cpuState.r[15] != loop && slices < 5000) {
      emuRunSlice();
      ++slices;
    }
    ASSERT_EQ(g_emuState, EMU_RUN) << "BIOS function 0x" << std::hex << int(number);
    ASSERT_EQ(g_cpuState.r[15], loop) << "BIOS function 0x" << std::hex << int(number) << " did not return";
    EXPECT_EQ(g_cpuState.cpsr & 0xFF, caller == THUMB ? 0x3Fu : 0x1Fu);
    EXPECT_EQ(g_cpuState.r[13], 0x03007F00u);
    EXPECT_EQ(g_cpuState.r[14], 0x0BADC0DEu);
  }
  uint32_t r(int i) const { return g_cpuState.r[i]; }
};

// ---- Arithmetic --------------------------------------------------------------------------

struct DivResult {
  uint32_t quotient, remainder, absQuotient;
};
DivResult refDiv(int32_t n, int32_t d) {
  uint32_t un = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  uint32_t ud = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  // Division by zero gives what the handheld gives: 1 or -1 by the numerator's sign, the
  // numerator as remainder, 1 as the absolute quotient.
  if (d == 0) return {n < 0 ? 0xFFFFFFFFu : 1u, static_cast<uint32_t>(n), 1};
  uint32_t q = un / ud;
  uint32_t rem = un % ud;
  if ((n < 0) != (d < 0)) q = 0u - q;
  if (n < 0) rem = 0u - rem;
  uint32_t a = static_cast<int32_t>(q) < 0 ? 0u - q : q;
  return {q, rem, a};
}

TEST_F(Bios, DivAndDivArmRoundTowardZeroAndSurviveDivisionByZero) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 1},
                                                          {7, 2},
                                                          {-7, 2},
                                                          {7, -2},
                                                          {-7, -2},
                                                          {-1234, 10},
                                                          {1, 7},
                                                          {INT_MIN, -1},
                                                          {INT_MIN, 1},
                                                          {INT_MAX, -1},
                                                          {INT_MIN, INT_MIN},
                                                          {1, INT_MIN},
                                                          {INT_MAX, 3},
                                                          {123456789, 1000},
                                                          {5, 0},
                                                          {-5, 0},
                                                          {0, 0},
                                                          {INT_MIN, 0},
                                                          {-1, INT_MAX},
                                                          {0x40000000, 0x40000001}};
  for (auto [n, d] : cases) {
    for (Caller caller : {ARM, THUMB}) {
      SCOPED_TRACE(testing::Message() << n << " / " << d << (caller == THUMB ? " thumb" : " arm"));
      DivResult want = refDiv(n, d);
      call(0x06, {static_cast<uint32_t>(n), static_cast<uint32_t>(d), 0x22222222, 0x33333333}, caller);
      EXPECT_EQ(r(0), want.quotient);
      EXPECT_EQ(r(1), want.remainder);
      EXPECT_EQ(r(3), want.absQuotient);
      if (d != 0) {
        EXPECT_EQ(r(2), 0x22222222u);
      }
      call(0x07, {static_cast<uint32_t>(d), static_cast<uint32_t>(n), 0, 0}, caller);
      EXPECT_EQ(r(0), want.quotient);
      EXPECT_EQ(r(1), want.remainder);
      EXPECT_EQ(r(3), want.absQuotient);
    }
  }
  EXPECT_EQ(refDiv(-1234, 10).quotient, static_cast<uint32_t>(-123));
  EXPECT_EQ(refDiv(-1234, 10).remainder, static_cast<uint32_t>(-4));
  EXPECT_EQ(refDiv(5, 0).quotient, 1u);
  EXPECT_EQ(refDiv(0, 0).quotient, 1u);
  EXPECT_EQ(refDiv(-5, 0).quotient, 0xFFFFFFFFu);
}

TEST_F(Bios, ArmSwiTakesTheNumberFromBits16To23OrTheLowByte) {
  call(0, {100, 7, 0, 0}, ARM, 0x000006); // SWI 6
  EXPECT_EQ(r(0), 14u);
  call(0, {100, 7, 0, 0}, ARM, 0x060000); // SWI 0x60000
  EXPECT_EQ(r(0), 14u);
}

uint32_t refSqrt(uint32_t v) {
  uint32_t s = static_cast<uint32_t>(std::sqrt(static_cast<double>(v)));
  while (static_cast<uint64_t>(s) * s > v)
    --s;
  while (static_cast<uint64_t>(s + 1) * (s + 1) <= v)
    ++s;
  return s;
}

TEST_F(Bios, SqrtRoundsDown) {
  std::vector<uint32_t> values = {0,          1,          2,          3,          4,          15,
                                  16,         17,         65535,      65536,      0x3FFFFFFF, 0x40000000,
                                  0x7FFFFFFF, 0x80000000, 0xFFFE0000, 0xFFFE0001, 0xFFFFFFFF, 12345678};
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i)
    values.push_back(rng());
  for (uint32_t v : values) {
    SCOPED_TRACE(v);
    call(0x08, {v, 0, 0, 0}, v & 1 ? THUMB : ARM);
    EXPECT_EQ(r(0), refSqrt(v));
  }
}

// The BIOS's arctangent: t times a polynomial in t * t (fixed point); 0x10000 is a turn.
int32_t refAtanCore(int32_t t) {
  static const int32_t coefficients[] = {-601, 2487, -5129, 8185, -13895, 41721};
  int32_t u = (t * t) >> 14;
  int32_t p = coefficients[0];
  for (int i = 1; i < 6; ++i)
    p = coefficients[i] + ((u * p) >> 14);
  return (t * p + 0x8000) >> 16;
}
uint32_t refArcTan(uint32_t v) {
  int32_t s = static_cast<int32_t>(v);
  uint32_t m = s < 0 ? 0u - v : v;
  int32_t a = m <= 0x4000 ? refAtanCore(static_cast<int32_t>(m))
                          : 0x4000 - refAtanCore(static_cast<int32_t>(0x10000000u / m));
  return static_cast<uint32_t>(s < 0 ? -a : a);
}
uint32_t refArcTan2(int32_t x, int32_t y) {
  uint32_t ax = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  uint32_t ay = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
  if ((ax | ay) == 0) return 0;
  while (ax >= 0x10000 || ay >= 0x10000) {
    ax >>= 1;
    ay >>= 1;
  }
  int32_t a = ay <= ax ? refAtanCore(static_cast<int32_t>((ay << 14) / ax))
                       : 0x4000 - refAtanCore(static_cast<int32_t>((ax << 14) / ay));
  if (x < 0) a = 0x8000 - a;
  if (y < 0) a = 0x10000 - a;
  return static_cast<uint32_t>(a) & 0xFFFF;
}

TEST_F(Bios, ArcTanMatchesItsReferenceAndTheTrueAngle) {
  constexpr double UNITS_PER_RADIAN = 32768.0 / M_PI;
  std::vector<uint32_t> values = {0,      1,          0x4000,     0xFFFFC000, 0x4001,
                                  0x7FFF, 0xFFFF8000, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF};
  for (int32_t t = -0x8000; t <= 0x8000; t += 0x3A1)
    values.push_back(static_cast<uint32_t>(t));
  for (uint32_t v : values) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    call(0x09, {v, 0, 0, 0}, v & 1 ? THUMB : ARM);
    EXPECT_EQ(r(0), refArcTan(v));
    double exact = std::atan(static_cast<int32_t>(v) / 16384.0) * UNITS_PER_RADIAN;
    EXPECT_NEAR(static_cast<int32_t>(r(0)), exact, 2.0);
  }
}

TEST_F(Bios, ArcTan2CoversTheWholeTurn) {
  constexpr double UNITS_PER_RADIAN = 32768.0 / M_PI;
  std::vector<std::pair<int32_t, int32_t>> cases = {
      {0, 0},           {0x4000, 0},       {-0x4000, 0},       {0, 0x4000},        {0, -0x4000},
      {0x4000, 0x4000}, {-0x4000, 0x4000}, {-0x4000, -0x4000}, {0x4000, -0x4000},  {1, 0x7FFF},
      {0x7FFF, -1},     {INT_MIN, 0},      {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {100000, -3},
      {-7, 3}};
  for (int i = 0; i < 64; ++i) {
    double angle = i * 2 * M_PI / 64 + 0.01;
    cases.push_back(
        {static_cast<int32_t>(std::cos(angle) * 12000), static_cast<int32_t>(std::sin(angle) * 12000)});
  }
  for (auto [x, y] : cases) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    call(0x0A, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0}, (x ^ y) & 1 ? THUMB : ARM);
    EXPECT_EQ(r(0), refArcTan2(x, y));
    if (x || y) {
      double exact = std::atan2(static_cast<double>(y), static_cast<double>(x)) * UNITS_PER_RADIAN;
      if (exact < 0) exact += 65536;
      double diff = std::fabs(r(0) - exact);
      EXPECT_LE(std::min(diff, 65536 - diff), 2.0);
    }
  }
}

// ---- Copies --------------------------------------------------------------------------------

TEST_F(Bios, CpuSetAndCpuFastSetCopyAndFill) {
  std::vector<uint8_t> data(256);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13 + 1);
  struct Case {
    const char* name;
    uint8_t number;
    uint32_t control;
    uint32_t bytes; // bytes written
    bool fill;
    uint32_t unit; // fill unit size
  };
  const Case cases[] = {
      {"16-bit copy", 0x0B, 5, 10, false, 2},
      {"32-bit copy", 0x0B, 0x04000000 | 7, 28, false, 4},
      {"16-bit fill", 0x0B, 0x01000000 | 9, 18, true, 2},
      {"32-bit fill", 0x0B, 0x05000000 | 3, 12, true, 4},
      {"count 0", 0x0B, 0x04000000, 0, false, 4},
      {"fast copy rounds up to 8 words", 0x0C, 9, 64, false, 4},
      {"fast fill", 0x0C, 0x01000000 | 16, 64, true, 4},
      {"fast count 0", 0x0C, 0, 0, false, 4},
  };
  for (const Case& c : cases) {
    for (Caller caller : {ARM, THUMB}) {
      SCOPED_TRACE(c.name);
      put(SRC, data);
      put(DST, std::vector<uint8_t>(128, 0xEE));
      call(c.number, {SRC, DST, c.control, 0}, caller);
      std::vector<uint8_t> want(128, 0xEE);
      for (uint32_t i = 0; i < c.bytes; ++i)
        want[i] = c.fill ? data[i % c.unit] : data[i];
      EXPECT_EQ(get(DST, 128), want);
    }
  }
}

// ---- Affine parameters -------------------------------------------------------------------

int32_t sine(uint32_t step) {
  return static_cast<int32_t>(std::lround(std::sin(2 * M_PI * (step & 0xFF) / 256.0) * 0x4000));
}
struct Affine {
  int32_t pa, pb, pc, pd;
};
Affine refAffine(int16_t sx, int16_t sy, uint16_t angle) {
  uint32_t step = angle >> 8;
  int32_t s = sine(step), c = sine(step + 64);
  return {(sx * c) >> 14, -((sx * s) >> 14), (sy * s) >> 14, (sy * c) >> 14};
}

TEST_F(Bios, ObjAffineSetAndBgAffineSet) {
  struct Entry {
    int16_t sx, sy;
    uint16_t angle;
  };
  const Entry entries[] = {{0x100, 0x100, 0},         {0x200, 0x80, 0x4000},  {-0x100, 0x100, 0x8000},
                           {0x7FFF, -0x8000, 0x2A55}, {0x133, 0x0F0, 0xFFFF}, {0, 0, 0x1234}};
  constexpr uint32_t N = sizeof entries / sizeof entries[0];
  for (uint32_t stride : {2u, 8u}) {
    SCOPED_TRACE(stride);
    for (uint32_t i = 0; i < N; ++i) {
      put16(SRC + 8 * i, static_cast<uint16_t>(entries[i].sx));
      put16(SRC + 8 * i + 2, static_cast<uint16_t>(entries[i].sy));
      put16(SRC + 8 * i + 4, entries[i].angle);
    }
    put(DST, std::vector<uint8_t>(512, 0));
    call(0x0F, {SRC, DST, N, stride}, stride == 8 ? THUMB : ARM);
    for (uint32_t i = 0; i < N; ++i) {
      Affine a = refAffine(entries[i].sx, entries[i].sy, entries[i].angle);
      uint32_t base = DST + i * 4 * stride;
      EXPECT_EQ(memRead16(base), static_cast<uint16_t>(a.pa)) << i;
      EXPECT_EQ(memRead16(base + stride), static_cast<uint16_t>(a.pb)) << i;
      EXPECT_EQ(memRead16(base + 2 * stride), static_cast<uint16_t>(a.pc)) << i;
      EXPECT_EQ(memRead16(base + 3 * stride), static_cast<uint16_t>(a.pd)) << i;
    }
  }
  // A rotation by a quarter turn swaps the axes.
  Affine quarter = refAffine(0x100, 0x100, 0x4000);
  EXPECT_EQ(quarter.pa, 0);
  EXPECT_EQ(quarter.pb, -0x100);
  EXPECT_EQ(quarter.pc, 0x100);

  struct BgEntry {
    int32_t tx, ty;
    int16_t x, y, sx, sy;
    uint16_t angle;
  };
  const BgEntry bg[] = {{128 << 8, 128 << 8, 120, 80, 0x100, 0x100, 0},
                        {64 << 8, 32 << 8, 0, 0, 0x200, 0x200, 0x4000},
                        {-5000, 700000, -30, 200, -0x180, 0x90, 0xC123},
                        {0, 0, 0x7FFF, -0x8000, 0x7FFF, 0x7FFF, 0x2000}};
  constexpr uint32_t NB = sizeof bg / sizeof bg[0];
  for (uint32_t i = 0; i < NB; ++i) {
    put32(SRC + 20 * i, static_cast<uint32_t>(bg[i].tx));
    put32(SRC + 20 * i + 4, static_cast<uint32_t>(bg[i].ty));
    put16(SRC + 20 * i + 8, static_cast<uint16_t>(bg[i].x));
    put16(SRC + 20 * i + 10, static_cast<uint16_t>(bg[i].y));
    put16(SRC + 20 * i + 12, static_cast<uint16_t>(bg[i].sx));
    put16(SRC + 20 * i + 14, static_cast<uint16_t>(bg[i].sy));
    put16(SRC + 20 * i + 16, bg[i].angle);
  }
  call(0x0E, {SRC, DST, NB, 0});
  for (uint32_t i = 0; i < NB; ++i) {
    Affine a = refAffine(bg[i].sx, bg[i].sy, bg[i].angle);
    uint32_t base = DST + 16 * i;
    EXPECT_EQ(memRead16(base), static_cast<uint16_t>(a.pa)) << i;
    EXPECT_EQ(memRead16(base + 2), static_cast<uint16_t>(a.pb)) << i;
    EXPECT_EQ(memRead16(base + 4), static_cast<uint16_t>(a.pc)) << i;
    EXPECT_EQ(memRead16(base + 6), static_cast<uint16_t>(a.pd)) << i;
    uint32_t x = static_cast<uint32_t>(bg[i].tx) - static_cast<uint32_t>(a.pa * bg[i].x) -
                 static_cast<uint32_t>(a.pb * bg[i].y);
    uint32_t y = static_cast<uint32_t>(bg[i].ty) - static_cast<uint32_t>(a.pc * bg[i].x) -
                 static_cast<uint32_t>(a.pd * bg[i].y);
    EXPECT_EQ(memRead32(base + 8), x) << i;
    EXPECT_EQ(memRead32(base + 12), y) << i;
  }
  // The identity centred on the screen centre puts texel (128, 128) there.
  EXPECT_EQ(memRead32(DST + 8), static_cast<uint32_t>((128 - 120) << 8));
}

// ---- BitUnPack -------------------------------------------------------------------------------

std::vector<uint8_t> refBitUnPack(const std::vector<uint8_t>& src, int srcWidth, int dstWidth,
                                  uint32_t offset) {
  std::vector<uint8_t> out;
  uint32_t word = 0;
  int bit = 0;
  uint32_t dstMask = dstWidth == 32 ? 0xFFFFFFFFu : (1u << dstWidth) - 1;
  auto flush = [&] {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    word = 0;
    bit = 0;
  };
  for (uint8_t b : src) {
    for (int k = 0; k < 8; k += srcWidth) {
      uint32_t v = (b >> k) & ((1u << srcWidth) - 1);
      if (v || (offset & 0x80000000u)) v += offset & 0x7FFFFFFF;
      word |= (v & dstMask) << bit;
      bit += dstWidth;
      if (bit == 32) flush();
    }
  }
  if (bit) flush();
  return out;
}

TEST_F(Bios, BitUnPackWidensUnitsAndAddsTheOffset) {
  const std::vector<uint8_t> src = {0x00, 0x01, 0x80, 0xFF, 0x5A, 0xC3, 0x10, 0x07, 0x00};
  struct Case {
    uint8_t srcWidth, dstWidth;
    uint32_t offset;
  };
  const Case cases[] = {{1, 4, 0},           {1, 8, 3},          {2, 4, 1},         {2, 8, 0x80000001},
                        {4, 8, 0},           {4, 4, 0x80000002}, {8, 16, 0x100},    {8, 32, 0x7FFFFF00},
                        {4, 32, 0x80000000}, {1, 1, 0},          {1, 2, 0x80000001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.srcWidth) << " -> " << int(c.dstWidth) << " + " << std::hex
                                    << c.offset);
    put(SRC, src);
    put(DST, std::vector<uint8_t>(600, 0xEE));
    const uint32_t info = SRC + 0x100;
    put(info, {static_cast<uint8_t>(src.size()), 0, c.srcWidth, c.dstWidth, static_cast<uint8_t>(c.offset),
               static_cast<uint8_t>(c.offset >> 8), static_cast<uint8_t>(c.offset >> 16),
               static_cast<uint8_t>(c.offset >> 24)});
    call(0x10, {SRC, DST, info, 0}, c.dstWidth & 8 ? THUMB : ARM);
    std::vector<uint8_t> want = refBitUnPack(src, c.srcWidth, c.dstWidth, c.offset);
    EXPECT_EQ(get(DST, want.size()), want);
    EXPECT_EQ(memRead8(DST + static_cast<uint32_t>(want.size())), 0xEE);
  }
  // Widths that do not divide a byte or a word write nothing.
  for (auto [s, d] : {std::pair{3, 8}, std::pair{8, 12}, std::pair{0, 8}, std::pair{16, 32}}) {
    put(DST, std::vector<uint8_t>(16, 0xEE));
    put(SRC + 0x100, {4, 0, static_cast<uint8_t>(s), static_cast<uint8_t>(d), 0, 0, 0, 0});
    call(0x10, {SRC, DST, SRC + 0x100, 0});
    EXPECT_EQ(get(DST, 16), std::vector<uint8_t>(16, 0xEE)) << s << " -> " << d;
  }
}

// ---- Compressed streams ------------------------------------------------------------------

// A greedy LZ77 compressor in the BIOS's format, distances minDistance to 4096, lengths 3
// to 18. Streams for video RAM need a minimum distance of 2.
std::vector<uint8_t> lz77Compress(const std::vector<uint8_t>& data, size_t minDistance = 1) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t flagAt = out.size();
    out.push_back(0);
    for (int item = 0; item < 8 && pos < data.size(); ++item) {
      size_t bestLength = 0, bestDistance = 0;
      for (size_t d = minDistance; d <= 4096 && d <= pos; ++d) {
        size_t l = 0;
        while (l < 18 && pos + l < data.size() && data[pos + l] == data[pos + l - d])
          ++l;
        if (l > bestLength) {
          bestLength = l;
          bestDistance = d;
        }
      }
      if (bestLength >= 3) {
        out[flagAt] = static_cast<uint8_t>(out[flagAt] | (0x80 >> item));
        out.push_back(static_cast<uint8_t>(((bestLength - 3) << 4) | ((bestDistance - 1) >> 8)));
        out.push_back(static_cast<uint8_t>(bestDistance - 1));
        pos += bestLength;
      } else {
        out.push_back(data[pos++]);
      }
    }
  }
  header(&out, 0x10, static_cast<uint32_t>(data.size()));
  return out;
}

// LZ77UnCompVram as the handheld's BIOS does it: bytes gather into halfwords, and a
// halfword is stored once both its bytes are known, so a copied byte is read from the
// destination as it stands, without the byte still waiting for its halfword. `memory` is
// the destination before the call; the result is the destination after it. *unwritten
// counts the copied bytes read from where the stream had not written yet.
std::vector<uint8_t> lz77UnpackHalfwords(const std::vector<uint8_t>& stream, std::vector<uint8_t> memory,
                                         int* unwritten = nullptr) {
  size_t size = stream[1] | (stream[2] << 8) | (stream[3] << 16);
  size_t in = 4, pos = 0;
  uint8_t low = 0;
  if (unwritten) *unwritten = 0;
  auto emit = [&](uint8_t b) {
    if (pos & 1) {
      memory[pos - 1] = low;
      memory[pos] = b;
    } else {
      low = b;
    }
    ++pos;
  };
  while (pos < size) {
    uint8_t flags = stream[in++];
    for (int item = 0; item < 8 && pos < size; ++item, flags <<= 1) {
      if (!(flags & 0x80)) {
        emit(stream[in++]);
        continue;
      }
      size_t length = (stream[in] >> 4) + 3;
      size_t distance = (((stream[in] & 0x0F) << 8) | stream[in + 1]) + 1;
      in += 2;
      for (; length && pos < size; --length) {
        size_t from = pos - distance;
        if (unwritten && from + 1 == pos && (pos & 1)) ++*unwritten;
        emit(memory[from]);
      }
    }
  }
  if (pos & 1) memory[pos - 1] = low; // the last odd byte, with the byte after it kept
  return memory;
}

// Run-length: runs of 3 to 130 equal bytes, literals of 1 to 128 bytes.
std::vector<uint8_t> rlCompress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t run = 1;
    while (run < 130 && pos + run < data.size() && data[pos + run] == data[pos])
      ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 3)));
      out.push_back(data[pos]);
      pos += run;
      continue;
    }
    size_t start = pos, n = 0;
    while (n < 128 && pos < data.size()) {
      if (pos + 2 < data.size() && data[pos] == data[pos + 1] && data[pos] == data[pos + 2]) break;
      ++pos;
      ++n;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(pos));
  }
  header(&out, 0x30, static_cast<uint32_t>(data.size()));
  return out;
}

std::vector<uint8_t> diff8Filter(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint8_t previous = 0;
  for (uint8_t b : data) {
    out.push_back(static_cast<uint8_t>(b - previous));
    previous = b;
  }
  header(&out, 0x81, static_cast<uint32_t>(data.size()));
  return out;
}

std::vector<uint8_t> diff16Filter(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  uint16_t previous = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    uint16_t v = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    uint16_t d = static_cast<uint16_t>(v - previous);
    out.push_back(static_cast<uint8_t>(d));
    out.push_back(static_cast<uint8_t>(d >> 8));
    previous = v;
  }
  header(&out, 0x82, static_cast<uint32_t>(data.size()));
  return out;
}

// Huffman coding of 4- or 8-bit units in the BIOS's tree format, nodes laid out breadth
// first so that every child offset fits its 6 bits (small alphabets only).
std::vector<uint8_t> huffCompress(const std::vector<uint8_t>& data, int bits) {
  std::vector<uint8_t> units;
  for (uint8_t b : data) {
    if (bits == 4) {
      units.push_back(b & 15);
      units.push_back(b >> 4);
    } else {
      units.push_back(b);
    }
  }
  struct Node {
    int weight;
    int value; // -1 for an inner node
    int child[2];
  };
  std::vector<Node> nodes;
  std::map<int, int> counts;
  for (uint8_t u : units)
    ++counts[u];
  using Item = std::pair<int, int>; // weight, node index
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  for (auto [value, count] : counts) {
    nodes.push_back({count, value, {-1, -1}});
    heap.push({count, static_cast<int>(nodes.size()) - 1});
  }
  if (heap.size() == 1) { // one symbol: the root needs two children all the same
    nodes.push_back(nodes[0]);
    heap.push({nodes[0].weight, 1});
  }
  while (heap.size() > 1) {
    Item a = heap.top();
    heap.pop();
    Item b = heap.top();
    heap.pop();
    nodes.push_back({a.first + b.first, -1, {a.second, b.second}});
    heap.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
  }
  int root = heap.top().second;
  // Codes.
  std::map<int, std::string> codes;
  std::vector<std::pair<int, std::string>> stack = {{root, ""}};
  while (!stack.empty()) {
    auto [n, code] = stack.back();
    stack.pop_back();
    if (nodes[static_cast<size_t>(n)].value >= 0) {
      if (!codes.count(nodes[static_cast<size_t>(n)].value))
        codes[nodes[static_cast<size_t>(n)].value] = code;
      continue;
    }
    stack.push_back({nodes[static_cast<size_t>(n)].child[0], code + "0"});
    stack.push_back({nodes[static_cast<size_t>(n)].child[1], code + "1"});
  }
  // Tree table, breadth first: the root at byte 1, each inner node's children in the next
  // free pair.
  std::vector<uint8_t> table(2, 0);
  std::queue<std::pair<int, size_t>> queue; // node, its byte in the table
  queue.push({root, 1});
  while (!queue.empty()) {
    auto [n, at] = queue.front();
    queue.pop();
    const Node& node = nodes[static_cast<size_t>(n)];
    if (node.value >= 0) {
      table[at] = static_cast<uint8_t>(node.value);
      continue;
    }
    size_t pair = table.size();
    table.resize(pair + 2);
    size_t offset = (pair - (at & ~size_t{1}) - 2) / 2;
    EXPECT_LT(offset, 64u);
    uint8_t v = static_cast<uint8_t>(offset);
    if (nodes[static_cast<size_t>(node.child[0])].value >= 0) v |= 0x80;
    if (nodes[static_cast<size_t>(node.child[1])].value >= 0) v |= 0x40;
    table[at] = v;
    queue.push({node.child[0], pair});
    queue.push({node.child[1], pair + 1});
  }
  while (table.size() % 4)
    table.push_back(0);
  table[0] = static_cast<uint8_t>(table.size() / 2 - 1);
  // Code words, bit 31 first.
  std::vector<uint8_t> out = table;
  uint32_t word = 0;
  int used = 0;
  auto flush = [&] {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    word = 0;
    used = 0;
  };
  for (uint8_t u : units) {
    for (char c : codes[u]) {
      if (c == '1') word |= 0x80000000u >> used;
      if (++used == 32) flush();
    }
  }
  if (used) flush();
  header(&out, static_cast<uint8_t>(0x20 | bits), static_cast<uint32_t>(data.size()));
  return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> sampleData() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> samples;
  std::string text = "Varnel decompresses what the BIOS calls give it. ";
  std::vector<uint8_t> repeated;
  for (int i = 0; i < 12; ++i)
    repeated.insert(repeated.end(), text.begin(), text.end());
  samples.push_back({"repeated text", repeated});
  samples.push_back({"zeros, odd length", std::vector<uint8_t>(301, 0)});
  std::vector<uint8_t> runs;
  for (int i = 0; i < 40; ++i)
    runs.insert(runs.end(), static_cast<size_t>(1 + i % 9), static_cast<uint8_t>(i * 37));
  samples.push_back({"runs", runs});
  std::mt19937 rng(12);
  std::vector<uint8_t> noise(777);
  for (uint8_t& b : noise)
    b = static_cast<uint8_t>(rng() % 11 * 23);
  samples.push_back({"few values", noise});
  std::vector<uint8_t> random(1000);
  for (uint8_t& b : random)
    b = static_cast<uint8_t>(rng());
  samples.push_back({"random", random});
  samples.push_back({"one byte", {0x42}});
  samples.push_back({"empty", {}});
  return samples;
}

// Decompresses into work RAM with the Wram function and into video RAM with the Vram one;
// the output must equal the data (or vramWant for the Vram function when given), and the
// bytes after it must keep their value. The destination holds 0xA5 bytes before.
void checkDecompress(Bios& test, const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data,
                     uint8_t wramNumber, uint8_t vramNumber, const std::vector<uint8_t>* vramWant = nullptr) {
  for (auto [number, dst] : {std::pair{wramNumber, DST}, std::pair{vramNumber, VRAM}}) {
    if (number == 0) continue;
    const std::vector<uint8_t>& want = dst == VRAM && vramWant ? *vramWant : data;
    for (Caller caller : {ARM, THUMB}) {
      SCOPED_TRACE(testing::Message()
                   << "function 0x" << std::hex << int(number) << (caller ? " thumb" : " arm"));
      put(SRC, stream);
      put(dst, std::vector<uint8_t>(want.size() + 8, 0xA5));
      test.call(number, {SRC, dst, 0, 0}, caller);
      EXPECT_EQ(get(dst, want.size()), want);
      EXPECT_EQ(get(dst + static_cast<uint32_t>(want.size()), 4), std::vector<uint8_t>(4, 0xA5));
    }
  }
}

TEST_F(Bios, LZ77UnCompWramAndVram) {
  for (const auto& [name, data] : sampleData()) {
    SCOPED_TRACE(name);
    // Without distance-1 copies both functions give the data; with them the Vram function
    // gives what the handheld gives.
    checkDecompress(*this, lz77Compress(data, 2), data, 0x11, 0x12);
    std::vector<uint8_t> stream = lz77Compress(data);
    std::vector<uint8_t> vram = lz77UnpackHalfwords(stream, std::vector<uint8_t>(data.size(), 0xA5));
    checkDecompress(*this, stream, data, 0x11, 0x12, &vram);
  }
  // Copies that reach back exactly one byte across halfword boundaries: byte by byte they
  // repeat the 'a'; into video RAM the high byte of each halfword is read before its low
  // byte is stored, so it is the 0xA5 that stood there.
  std::vector<uint8_t> stream = {0x10, 9, 0, 0, 0x40, 'a', 0x30, 0x00, 'b', 'c'};
  std::vector<uint8_t> vram = {'a', 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 'b', 'c'};
  EXPECT_EQ(lz77UnpackHalfwords(stream, std::vector<uint8_t>(9, 0xA5)), vram);
  checkDecompress(*this, stream, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b', 'c'}, 0x11, 0x12, &vram);
}

// The demo cartridge's graphics: every LZ77 stream in roms/demo/assets.inc, unpacked into
// video RAM as the handheld does it, gives the drawings (tests/golden/demo_assets.bin,
// written by the same script), without ever reading a byte it has not written.
TEST_F(Bios, DemoStreamsUnpackIntoVideoRamAsDrawn) {
  std::ifstream inc(std::string(VARNEL_SOURCE_DIR) + "/roms/demo/assets.inc");
  ASSERT_TRUE(inc) << "roms/demo/assets.inc";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
  bool inStream = false;
  for (std::string line; std::getline(inc, line);) {
    if (!line.empty() && line.back() == ':') {
      inStream = line.size() > 4 && line.compare(line.size() - 4, 4, "_lz:") == 0;
      if (inStream) streams.push_back({line, {}});
    } else if (inStream && line.find(".byte") != std::string::npos) {
      for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
        streams.back().second.push_back(static_cast<uint8_t>(std::stoul(line.substr(at, 4), nullptr, 16)));
    }
  }
  ASSERT_EQ(streams.size(), 3u);
  std::ifstream goldenFile(std::string(VARNEL_SOURCE_DIR) + "/tests/golden/demo_assets.bin", std::ios::binary);
  const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(goldenFile)), std::istreambuf_iterator<char>());
  size_t offset = 0;
  for (const auto& [name, stream] : streams) {
    SCOPED_TRACE(name);
    ASSERT_GE(stream.size(), 4u);
    const size_t size = stream[1] | (stream[2] << 8) | (stream[3] << 16);
    ASSERT_LE(offset + size, golden.size());
    const std::vector<uint8_t> want(golden.begin() + static_cast<long>(offset),
                                    golden.begin() + static_cast<long>(offset + size));
    offset += size;
    int unwritten = 0;
    EXPECT_EQ(lz77UnpackHalfwords(stream, std::vector<uint8_t>(size, 0xA5), &unwritten), want);
    EXPECT_EQ(unwritten, 0);
    checkDecompress(*this, stream, want, 0, 0x12);
  }
  EXPECT_EQ(offset, golden.size());
}

TEST_F(Bios, RLUnCompWramAndVram) {
  for (const auto& [name, data] : sampleData()) {
    SCOPED_TRACE(name);
    checkDecompress(*this, rlCompress(data), data, 0x14, 0x15);
  }
}

TEST_F(Bios, DiffUnFilters) {
  for (const auto& [name, data] : sampleData()) {
    SCOPED_TRACE(name);
    checkDecompress(*this, diff8Filter(data), data, 0x16, 0x17);
    std::vector<uint8_t> even(data.begin(), data.begin() + static_cast<long>(data.size() & ~size_t{1}));
    checkDecompress(*this, diff16Filter(even), even, 0x18, 0);
  }
}

TEST_F(Bios, HuffUnCompFourAndEightBitUnits) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> samples;
  for (auto& [name, data] : sampleData())
    if (name != "random" && name != "empty") samples.push_back({name, data});
  samples.push_back({"one value", std::vector<uint8_t>(64, 0x77)});
  for (const auto& [name, data] : samples) {
    for (int bits : {4, 8}) {
      SCOPED_TRACE(testing::Message() << name << ", " << bits << " bits");
      std::vector<uint8_t> stream = huffCompress(data, bits);
      // Whole words are written: the output is the data padded to a multiple of 4.
      std::vector<uint8_t> want = data;
      while (want.size() % 4)
        want.push_back(0);
      put(SRC, stream);
      put(DST, std::vector<uint8_t>(want.size() + 8, 0xA5));
      call(0x13, {SRC, DST, 0, 0}, bits == 4 ? ARM : THUMB);
      std::vector<uint8_t> got = get(DST, want.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
      EXPECT_EQ(get(DST + static_cast<uint32_t>(want.size()), 4), std::vector<uint8_t>(4, 0xA5));
    }
  }
  // A tree whose node points past the table ends the decoding instead of running on.
  put(SRC, {0x28, 0x40, 0, 0, 0x01, 0x3F, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  put(DST, std::vector<uint8_t>(16, 0xA5));
  call(0x13, {SRC, DST, 0, 0});
  EXPECT_EQ(get(DST, 16), std::vector<uint8_t>(16, 0xA5));
}

// ---- Machine control --------------------------------------------------------------------

TEST_F(Bios, GetBiosChecksumGivesTheHandheldsValue) {
  for (Caller caller : {ARM, THUMB}) {
    call(0x0D, {1, 2, 3, 4}, caller);
    EXPECT_EQ(r(0), 0xBAAE187Fu);
  }
}

TEST_F(Bios, HaltStopAndUnknownNumbersReturnAtOnce) {
  for (uint8_t number : {0x02, 0x03, 0x19, 0x2A, 0xFF}) {
    for (Caller caller : {ARM, THUMB}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(number) << (caller ? " thumb" : " arm"));
      call(number, {1, 2, 3, 4}, caller);
      EXPECT_EQ(r(0), 1u);
      EXPECT_EQ(r(1), 2u);
      EXPECT_EQ(r(2), 3u);
      EXPECT_EQ(r(3), 4u);
    }
  }
}

TEST_F(Bios, RegisterRamResetClearsWhatItIsAskedTo) {
  for (uint32_t region : {2u, 3u, 5u, 6u, 7u})
    std::memset(memRanges[region], 0x5A, memMasks[region] + 1);
  ioSet16(IO_BG0CNT, 0x1234);
  ioSet16(IO_BG2PA, 0x0077);
  ioSet16(IO_IE, 0x0005);
  ioSet16(IO_DISPCNT, 0x0403);
  // Only palette RAM and OAM.
  std::memset(memRanges[3] + 0x7E00, 0x5A, 0x100); // below the stack the call uses
  call(0x01, {0x14, 0, 0, 0});
  EXPECT_EQ(memRead32(0x05000000), 0u);
  EXPECT_EQ(memRead32(0x050003FC), 0u);
  EXPECT_EQ(memRead32(0x07000000), 0u);
  EXPECT_EQ(memRead32(0x02000000), 0x5A5A5A5Au);
  EXPECT_EQ(memRead32(0x06000000), 0x5A5A5A5Au);
  EXPECT_EQ(ioGet16(IO_DISPCNT), 0x0080); // forced blank in every case
  EXPECT_EQ(ioGet16(IO_BG0CNT), 0x1234);
  // Everything.
  call(0x01, {0xFF, 0, 0, 0});
  EXPECT_EQ(memRead32(0x02000000), 0u);
  EXPECT_EQ(memRead32(0x0203FFFC), 0u);
  EXPECT_EQ(memRead32(0x03000000), 0u);
  EXPECT_EQ(memRead32(0x03007DFC), 0u);
  EXPECT_EQ(memRead32(0x03007E00), 0x5A5A5A5Au); // the top 512 bytes stay
  EXPECT_EQ(memRead32(0x06000000), 0u);
  EXPECT_EQ(memRead32(0x06017FFC), 0u);
  EXPECT_EQ(ioGet16(IO_BG0CNT), 0);
  EXPECT_EQ(ioGet16(IO_BG2PA), 0x0100);
  EXPECT_EQ(ioGet16(IO_BG3PD), 0x0100);
  EXPECT_EQ(ioGet16(IO_IE), 0);
  EXPECT_EQ(ioGet16(IO_KEYINPUT), 0x03FF);
}

TEST_F(Bios, SoftResetStartsTheCartridgeOrWorkRam) {
  for (uint8_t flag : {0, 1}) {
    SCOPED_TRACE(int(flag));
    put32(0x08000000, 0xEAFFFFFE); // B . at both entry points
    put32(0x02000000, 0xEAFFFFFE);
    memRanges[3][0x7FFA] = flag;
    memRanges[3][0x7E10] = 0x77;
    put32(CALL, 0xEF000000);
    g_cpuState.r[15] = CALL + 4;
    g_cpuState.cpsr = 0x3F & ~0x20u;
    for (int i = 0; i < 13; ++i)
      g_cpuState.r[i] = 0x1111u * static_cast<uint32_t>(i + 1);
    g_emuState = EMU_RUN;
    emuRunSlice();
    EXPECT_EQ(g_emuState, EMU_RUN);
    EXPECT_EQ(g_cpuState.r[15], (flag ? 0x02000000u : 0x08000000u) + 4);
    EXPECT_EQ(g_cpuState.cpsr & 0xFF, 0x1Fu);
    EXPECT_EQ(g_cpuState.r[13], 0x03007F00u);
    EXPECT_EQ(g_cpuState.svcBank[0], 0x03007FE0u);
    EXPECT_EQ(g_cpuState.irqBank[0], 0x03007FA0u);
    for (int i = 0; i < 13; ++i)
      EXPECT_EQ(g_cpuState.r[i], 0u) << i;
    EXPECT_EQ(memRanges[3][0x7E10], 0);
    EXPECT_EQ(memRanges[3][0x7FFA], 0);
  }
}

TEST_F(Bios, BuiltinBiosIsThePowerOnContentAndGbaRomReplacesIt) {
  ScratchDir dir;
  std::span<const uint8_t> image = builtinBios();
  ASSERT_GT(image.size(), 0x20u);
  ASSERT_LE(image.size(), MEM_BIOS_SIZE);
  emuPowerOn();
  EXPECT_EQ(memBiosSource(), MEM_BIOS_BUILTIN);
  EXPECT_STREQ(memBiosName(), "built-in open BIOS");
  EXPECT_EQ(std::memcmp(memRanges[0], image.data(), image.size()), 0);
  // A short gba.rom replaces it whole: zeros after the file's bytes.
  writeBinary("gba.rom", {1, 2, 3, 4});
  emuReset();
  EXPECT_EQ(memRead32(0), 0x04030201u);
  EXPECT_EQ(memRead32(0x18), 0u);
  EXPECT_STREQ(memBiosName(), "gba.rom");
  // Without the file a reset keeps what was loaded; a power-on brings the built-in back.
  std::filesystem::remove("gba.rom");
  emuReset();
  EXPECT_EQ(memRead32(0), 0x04030201u);
  emuPowerOn();
  EXPECT_EQ(std::memcmp(memRanges[0], image.data(), image.size()), 0);
  memClearBios();
  EXPECT_EQ(memRead32(0), 0u);
  EXPECT_STREQ(memBiosName(), "empty");
}

} // namespace
