// AVX2 forms of the 24- and 32-bit colour rows, plain and Mmx results: sixteen pairs (thirty-two
// pixels) per step, the arithmetic of convert/x86/rgb_arith.h on 256-bit registers. That
// arithmetic works within 128-bit halves; the stores put the halves back in pixel order.
#include <immintrin.h>

#include "convert/x86/any_row.h"
#include "convert/x86/rgb_arith.h"

namespace drk {
namespace {

struct Ops {
  using V = __m256i;
  static V Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  }
  static void Store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V Set8(std::int8_t x) { return _mm256_set1_epi8(x); }
  static V Set16(std::int16_t x) { return _mm256_set1_epi16(x); }
  static V Set32(std::int32_t x) { return _mm256_set1_epi32(x); }
  static V Mask(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10, int a11, int a12, int a13, int a14, int a15) {
    const __m128i half = _mm_setr_epi8(
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10),
        static_cast<char>(a11), static_cast<char>(a12), static_cast<char>(a13),
        static_cast<char>(a14), static_cast<char>(a15));
    return _mm256_broadcastsi128_si256(half);
  }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V Srli16(int n, V a) { return _mm256_srli_epi16(a, n); }
  static V Slli16(int n, V a) { return _mm256_slli_epi16(a, n); }
  static V Srai16(int n, V a) { return _mm256_srai_epi16(a, n); }
  static V MulHrs(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
  static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static V Shuffle8(V a, V m) { return _mm256_shuffle_epi8(a, m); }
  static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V PackS16(V a, V b) { return _mm256_packs_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
};

// The interleaved words hold pixels q[0] = 0-3 | 8-11, q[1] = 4-7 | 12-15, q[2] = 16-19 |
// 24-27, q[3] = 20-23 | 28-31 (low half | high half); these are the thirty-two in pixel order.
void InPixelOrder(const __m256i q[4], __m256i o[4]) {
  o[0] = _mm256_permute2x128_si256(q[0], q[1], 0x20);
  o[1] = _mm256_permute2x128_si256(q[0], q[1], 0x31);
  o[2] = _mm256_permute2x128_si256(q[2], q[3], 0x20);
  o[3] = _mm256_permute2x128_si256(q[2], q[3], 0x31);
}

void Store32(std::uint8_t* out, const __m256i q[4]) {
  __m256i o[4];
  InPixelOrder(q, o);
  for (int k = 0; k < 4; ++k) Ops::Store(out + 32 * k, o[k]);
}
void Store32KeepFourth(std::uint8_t* out, const __m256i q[4]) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  __m256i o[4];
  InPixelOrder(q, o);
  for (int k = 0; k < 4; ++k) {
    Ops::Store(out + 32 * k,
               _mm256_or_si256(o[k], _mm256_and_si256(Ops::Load(out + 32 * k), fourth)));
  }
}
// Four groups of four pixels' 12 bytes (low 12 of each register) into 48 bytes.
void Store48(std::uint8_t* out, __m128i g0, __m128i g1, __m128i g2, __m128i g3) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(g0, _mm_slli_si128(g1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_or_si128(_mm_srli_si128(g1, 4), _mm_slli_si128(g2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                   _mm_or_si128(_mm_srli_si128(g2, 8), _mm_slli_si128(g3, 4)));
}
void Store24(std::uint8_t* out, const __m256i q[4]) {
  __m256i c[4];
  for (int k = 0; k < 4; ++k) c[k] = x86::Compact24<Ops>(q[k]);
  auto low = [](__m256i v) { return _mm256_castsi256_si128(v); };
  auto high = [](__m256i v) { return _mm256_extracti128_si256(v, 1); };
  Store48(out, low(c[0]), low(c[1]), high(c[0]), high(c[1]));
  Store48(out + 48, low(c[2]), low(c[3]), high(c[2]), high(c[3]));
}

template <bool kMmx, void (*Store)(std::uint8_t*, const __m256i*), std::uint32_t kPairBytes>
void Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
           const ConversionTables* tables) {
  const std::int16_t white = kMmx ? x86::WhiteOfWords(tables) : x86::WhiteOfPacked(tables);
  const __m256i whiteBelow = _mm256_set1_epi16(static_cast<std::int16_t>(white - 1));
  for (std::uint32_t i = 0; i < pairs; i += 16, in += 64, out += 16 * kPairBytes) {
    const __m256i a = Ops::Load(in), c = Ops::Load(in + 32);
    __m256i q[4];
    if constexpr (kMmx) {
      x86::Interleave<Ops>(x86::NarrowMmx<Ops>(x86::MmxChannels<Ops>(a, whiteBelow),
                                                x86::MmxChannels<Ops>(c, whiteBelow)),
                           q);
    } else {
      x86::Interleave<Ops>(x86::NarrowPlain<Ops>(x86::PlainChannels<Ops>(a, whiteBelow),
                                                  x86::PlainChannels<Ops>(c, whiteBelow)),
                           q);
    }
    Store(out, q);
  }
}

using Row24 = x86::AnyRow<16, 4, 6>;
using Row32 = x86::AnyRow<16, 4, 8>;

}  // namespace

void InitRgbKernelsAvx2(ConvertKernels* k) {
  k->rgb[kRgb24] = Row24::Rgb<Steps<false, Store24, 6>, Yuy2ToRgb24_C>;
  k->rgb[kRgb24Mmx] = Row24::Rgb<Steps<true, Store24, 6>, Yuy2ToRgb24Mmx_C>;
  k->rgb[kRgb32] = Row32::Rgb<Steps<false, Store32KeepFourth, 8>, Yuy2ToRgb32_C>;
  k->rgb[kRgb32ZeroFourth] = Row32::Rgb<Steps<false, Store32, 8>, Yuy2ToRgb32ZeroFourth_C>;
  k->rgb[kRgb32Mmx] = Row32::Rgb<Steps<true, Store32, 8>, Yuy2ToRgb32Mmx_C>;
}

}  // namespace drk
