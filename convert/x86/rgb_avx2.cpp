// SPDX-License-Identifier: BSD-2-Clause
// AVX2 forms of the 24- and 32-bit colour rows, plain, Mmx and grey results: eight pairs (sixteen
// pixels) per step, the arithmetic of convert/x86/rgb_arith.h on 256-bit registers. That
// arithmetic works within 128-bit halves; the stores put the halves back in pixel order.
#include <immintrin.h>

#include <cstring>

#include "convert/x86/rgb_arith.h"

namespace drk {
namespace {

struct Ops {
  using V = __m256i;
  static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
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
    return _mm256_setr_m128i(half, half);
  }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V SubSatU16(V a, V b) { return _mm256_subs_epu16(a, b); }
  static V AddSatU8(V a, V b) { return _mm256_adds_epu8(a, b); }
  static V SubSatU8(V a, V b) { return _mm256_subs_epu8(a, b); }
  static V Srli16(int n, V a) { return _mm256_srli_epi16(a, n); }
  static V Slli16(int n, V a) { return _mm256_slli_epi16(a, n); }
  static V Srai16(int n, V a) { return _mm256_srai_epi16(a, n); }
  static V MulHrs(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
  static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V CmpGt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
  // Unsigned bytes of a times signed bytes of b, adjacent products summed into 16-bit lanes.
  static V Maddubs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static V SelectGt16(V a, V b, V ifGreater, V otherwise) {
    return _mm256_blendv_epi8(otherwise, ifGreater, _mm256_cmpgt_epi16(a, b));
  }
  static V Shuffle8(V a, V m) { return _mm256_shuffle_epi8(a, m); }
  // Each 32-bit lane's low (even) or high (odd) 16-bit lane in both of its halves.
  static V DupEven16(V a) {
    return Shuffle8(a, Mask(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  }
  static V DupOdd16(V a) {
    return Shuffle8(a, Mask(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  }
  static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V PackS16(V a, V b) { return _mm256_packs_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
};

void Store128(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The sixteen pixels of one vector into the output: lo holds pixels 0-3 | 8-11 (low half | high
// half), hi 4-7 | 12-15, except for the 32-bit rows, whose Load32 swaps the middle 64-bit lanes of
// the input so that lo holds pixels 0-7 and hi 8-15. `last` is true for the last vector of a
// call: the 24-bit store then writes no byte past its pixels.
struct Stores {
  static __m256i Load24(const std::uint8_t* in) { return Ops::Load(in); }
  static __m256i Load32(const std::uint8_t* in) {
    return _mm256_permute4x64_epi64(Ops::Load(in), 0xD8);
  }
  static void Store32(std::uint8_t* out, __m256i lo, __m256i hi, bool) {
    Ops::Store(out, lo);
    Ops::Store(out + 32, hi);
  }
  static void Store32KeepFourth(std::uint8_t* out, __m256i lo, __m256i hi, bool) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    Ops::Store(out, _mm256_or_si256(lo, _mm256_and_si256(Ops::Load(out), fourth)));
    Ops::Store(out + 32, _mm256_or_si256(hi, _mm256_and_si256(Ops::Load(out + 32), fourth)));
  }
  // 12 bytes per four pixels; each 16-byte store's last four bytes are rewritten by the next one.
  static void Store24(std::uint8_t* out, __m256i lo, __m256i hi, bool last) {
    const __m256i a = x86::Compact24<Ops>(lo), b = x86::Compact24<Ops>(hi);
    Store128(out, _mm256_castsi256_si128(a));
    Store128(out + 12, _mm256_castsi256_si128(b));
    Store128(out + 24, _mm256_extracti128_si256(a, 1));
    const __m128i fourth = _mm256_extracti128_si256(b, 1);
    if (!last) {
      Store128(out + 36, fourth);
      return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), fourth);
    const auto tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(fourth, 8)));
    std::memcpy(out + 44, &tail, 4);
  }
};

}  // namespace

void InitRgbKernelsAvx2(ConvertKernels* k) {
  x86::ColourRows<Ops, Stores>::Init(k);
}

}  // namespace drk
