// The hardware renderer's vector compositor sixteen columns at a time, for processors with
// AVX2. This file alone is built for AVX2 (CMakeLists.txt); the renderer calls it only
// where the processor reports AVX2, and everything it instantiates has internal linkage.
#include "video/hw_compose.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

namespace {
struct Avx2 {
  using R = __m256i;
  static constexpr int LANES = 16;
  static R zero() { return _mm256_setzero_si256(); }
  static R set1(int16_t v) { return _mm256_set1_epi16(v); }
  static R load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(uint16_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static R widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  static R andr(R a, R b) { return _mm256_and_si256(a, b); }
  static R orr(R a, R b) { return _mm256_or_si256(a, b); }
  static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
  static R cmpgt(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  static R cmpeq(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
  static R add(R a, R b) { return _mm256_add_epi16(a, b); }
  static R sub(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R mullo(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R min(R a, R b) { return _mm256_min_epi16(a, b); }
  static R srli(R a, int n) { return _mm256_srli_epi16(a, n); }
  static R slli(R a, int n) { return _mm256_slli_epi16(a, n); }
  static bool all(R m) { return _mm256_movemask_epi8(m) == -1; }
  static bool any(R m) { return _mm256_movemask_epi8(m) != 0; }
};
} // namespace

const bool hwComposeAvx2Built = true;

void hwComposeVectorAvx2(bool sprites, int kind, int bgCount, uint16_t* out, const HwVectorLine& l) {
  hwVectorComposers<Avx2>[sprites][kind][bgCount](out, l);
}
#else
const bool hwComposeAvx2Built = false;

void hwComposeVectorAvx2(bool, int, int, uint16_t*, const HwVectorLine&) {}
#endif
