// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) forms of the 24- and 32-bit colour rows, plain, Mmx and grey results:
// sixteen pairs (32 pixels) per step, the arithmetic of convert/x86/rgb_arith.h on 512-bit
// registers. That arithmetic works within 128-bit quarters; the loads interleave the input's
// 64-bit words so that the stores find the pixels in row order, and the 24-bit store packs its
// quarters with one permutation of 32-bit words. Masks finish every row: the last 1 to 15 pairs
// are read with a masked load and written with masked stores of exactly their bytes, and the
// 32-bit row that keeps every fourth byte writes only the other three.
#include <immintrin.h>

#include "convert/x86/rgb_arith.h"

namespace drk {
namespace {

struct Ops {
  using V = __m512i;
  static V Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(std::uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  static V Set8(std::int8_t x) { return _mm512_set1_epi8(x); }
  static V Set16(std::int16_t x) { return _mm512_set1_epi16(x); }
  static V Set32(std::int32_t x) { return _mm512_set1_epi32(x); }
  // The same sixteen bytes in every 128-bit part, as one constant (a broadcast would be redone in
  // every loop).
  static V Mask(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10, int a11, int a12, int a13, int a14, int a15) {
    auto word = [](int b0, int b1, int b2, int b3) {
      return static_cast<int>(static_cast<std::uint32_t>(b0 & 0xFF) |
                              static_cast<std::uint32_t>(b1 & 0xFF) << 8 |
                              static_cast<std::uint32_t>(b2 & 0xFF) << 16 |
                              static_cast<std::uint32_t>(b3 & 0xFF) << 24);
    };
    return _mm512_set4_epi32(word(a12, a13, a14, a15), word(a8, a9, a10, a11), word(a4, a5, a6, a7),
                             word(a0, a1, a2, a3));
  }
  static V And(V a, V b) { return _mm512_and_si512(a, b); }
  static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }
  static V Or(V a, V b) { return _mm512_or_si512(a, b); }
  static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
  static V SubSatU16(V a, V b) { return _mm512_subs_epu16(a, b); }
  static V AddSatU8(V a, V b) { return _mm512_adds_epu8(a, b); }
  static V SubSatU8(V a, V b) { return _mm512_subs_epu8(a, b); }
  static V Srli16(int n, V a) { return _mm512_srli_epi16(a, static_cast<unsigned>(n)); }
  static V Slli16(int n, V a) { return _mm512_slli_epi16(a, static_cast<unsigned>(n)); }
  static V Srai16(int n, V a) { return _mm512_srai_epi16(a, static_cast<unsigned>(n)); }
  static V MulHrs(V a, V b) { return _mm512_mulhrs_epi16(a, b); }
  static V Madd(V a, V b) { return _mm512_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm512_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm512_min_epi16(a, b); }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
  // The comparisons give masks: the arithmetic selects and adds with them (rgb_arith.h takes
  // these two where an Ops has them), and wants lanes of all ones or zeros only elsewhere.
  static V CmpGt8(V a, V b) { return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b)); }
  static V CmpGt16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
  static V SelectGt16(V a, V b, V ifGreater, V otherwise) {
    return _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(a, b), otherwise, ifGreater);
  }
  static V AddOneWhereNegative8(V a) {
    return _mm512_mask_add_epi8(a, _mm512_movepi8_mask(a), a, _mm512_set1_epi8(1));
  }
  // Unsigned bytes of a times signed bytes of b, adjacent products summed into 16-bit lanes.
  static V Maddubs(V a, V b) { return _mm512_maddubs_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm512_min_epu8(a, b); }
  static V Shuffle8(V a, V m) { return _mm512_shuffle_epi8(a, m); }
  // Each 32-bit lane's low (even) or high (odd) 16-bit lane in both of its halves.
  static V DupEven16(V a) {
    return Shuffle8(a, Mask(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  }
  static V DupOdd16(V a) {
    return Shuffle8(a, Mask(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  }
  static V PackUs16(V a, V b) { return _mm512_packus_epi16(a, b); }
  static V PackS16(V a, V b) { return _mm512_packs_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
};

// The bytes from 0 to n - 1 of a 64-byte mask (n at most 64).
__mmask64 FirstBytes(std::uint32_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// The 32 pixels of one vector into the output. The loads put 64-bit words 0-3 of the input (pixels
// 0-15) in the first halves of the four quarters and words 4-7 (pixels 16-31) in their second
// halves, so that lo holds pixels 0-15 and hi pixels 16-31, each in order. The stores take the
// pairs left in the call from the vector on: from the last sixteen on they write no byte past
// them, and below sixteen only the pairs' bytes, as the masked load read only the pairs.
struct Stores {
  static __m512i Load32(const std::uint8_t* in) { return InOrder(Ops::Load(in)); }
  static __m512i Load24(const std::uint8_t* in) { return Load32(in); }
  static __m512i LoadPart(const std::uint8_t* in, std::uint32_t pairs) {
    return InOrder(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << pairs) - 1), in));
  }
  static __m512i InOrder(__m512i v) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), v);
  }
  static void Store32(std::uint8_t* out, __m512i lo, __m512i hi, std::uint32_t left) {
    if (left >= 16) {
      Ops::Store(out, lo);
      Ops::Store(out + 64, hi);
      return;
    }
    _mm512_mask_storeu_epi8(out, FirstBytes(8 * left), lo);
    if (left > 8) _mm512_mask_storeu_epi8(out + 64, FirstBytes(8 * left - 64), hi);
  }
  // The words' fourth bytes are zero; only the other three are written.
  static void Store32KeepFourth(std::uint8_t* out, __m512i lo, __m512i hi, std::uint32_t left) {
    constexpr __mmask64 kColour = 0x7777777777777777ull;
    const std::uint32_t bytes = left >= 16 ? 128 : 8 * left;
    _mm512_mask_storeu_epi8(out, kColour & FirstBytes(bytes), lo);
    if (bytes > 64) _mm512_mask_storeu_epi8(out + 64, kColour & FirstBytes(bytes - 64), hi);
  }
  // Sixteen pixels' 48 bytes at the start of the vector.
  static __m512i Pack24(__m512i words) {
    const __m512i quarters = x86::Compact24<Ops>(words);
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15), quarters);
  }
  // Each 64-byte store's last 16 bytes are rewritten by the next one, so whole stores need 16
  // bytes (three pairs) after the vector's; the others are masked to the row's bytes.
  static void Store24(std::uint8_t* out, __m512i lo, __m512i hi, std::uint32_t left) {
    if (left >= 16 + 3) {
      Ops::Store(out, Pack24(lo));
      Ops::Store(out + 48, Pack24(hi));
      return;
    }
    const std::uint32_t bytes = 6 * (left < 16 ? left : 16);
    _mm512_mask_storeu_epi8(out, FirstBytes(bytes < 48 ? bytes : 48), Pack24(lo));
    if (bytes > 48) _mm512_mask_storeu_epi8(out + 48, FirstBytes(bytes - 48), Pack24(hi));
  }
};

}  // namespace

void InitRgbKernelsAvx512(ConvertKernels* k) {
  x86::ColourRows<Ops, Stores>::Init(k);
}

}  // namespace drk
