// SPDX-License-Identifier: BSD-2-Clause
// SSSE3 forms of the 24- and 32-bit colour rows, plain, Mmx and grey results: four pairs (eight
// pixels) per step, the arithmetic of convert/x86/rgb_arith.h on 128-bit registers and the stores
// of convert/x86/stores128.h.
#include <tmmintrin.h>

#include "convert/x86/rgb_arith.h"
#include "convert/x86/stores128.h"

namespace drk {
namespace {

struct Ops {
  using V = __m128i;
  static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V Set8(std::int8_t x) { return _mm_set1_epi8(x); }
  static V Set16(std::int16_t x) { return _mm_set1_epi16(x); }
  static V Set32(std::int32_t x) { return _mm_set1_epi32(x); }
  static V Mask(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10, int a11, int a12, int a13, int a14, int a15) {
    return _mm_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2),
                         static_cast<char>(a3), static_cast<char>(a4), static_cast<char>(a5),
                         static_cast<char>(a6), static_cast<char>(a7), static_cast<char>(a8),
                         static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                         static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14),
                         static_cast<char>(a15));
  }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V SubSatU16(V a, V b) { return _mm_subs_epu16(a, b); }
  static V AddSatU8(V a, V b) { return _mm_adds_epu8(a, b); }
  static V SubSatU8(V a, V b) { return _mm_subs_epu8(a, b); }
  static V Srli16(int n, V a) { return _mm_srli_epi16(a, n); }
  static V Slli16(int n, V a) { return _mm_slli_epi16(a, n); }
  static V Srai16(int n, V a) { return _mm_srai_epi16(a, n); }
  static V MulHrs(V a, V b) { return _mm_mulhrs_epi16(a, b); }
  static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V CmpGt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
  // Unsigned bytes of a times signed bytes of b, adjacent products summed into 16-bit lanes.
  static V Maddubs(V a, V b) { return _mm_maddubs_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
  static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V Shuffle8(V a, V m) { return _mm_shuffle_epi8(a, m); }
  // Each 32-bit lane's low (even) or high (odd) 16-bit lane in both of its halves.
  static V DupEven16(V a) {
    return Shuffle8(a, Mask(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  }
  static V DupOdd16(V a) {
    return Shuffle8(a, Mask(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  }
  static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V PackS16(V a, V b) { return _mm_packs_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
};

__m128i Compact24(__m128i q) {
  return x86::Compact24<Ops>(q);
}

using Stores = x86::Stores128<Compact24>;

}  // namespace

// The plain 32-bit rows keep their SSE2 forms (the block's packed words read four pairs at a
// time), measured faster than this arithmetic; the 24-bit ones, whose SSE2 byte compaction is
// dearer, take it.
void InitConvertKernelsSsse3(ConvertKernels* k) {
  const RgbRow plain32 = k->rgb[kRgb32], plain32ZeroFourth = k->rgb[kRgb32ZeroFourth];
  x86::ColourRows<Ops, Stores>::Init(k);
  k->rgb[kRgb32] = plain32;
  k->rgb[kRgb32ZeroFourth] = plain32ZeroFourth;
}

}  // namespace drk
