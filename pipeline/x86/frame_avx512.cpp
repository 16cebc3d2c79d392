// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) forms of the mirror (sixteen pairs per register: a reversal of the 32-bit
// words across the register, then the luma swap inside each), of the 4:1:1 expansion (sixteen
// groups per step, the SSSE3 form's arithmetic and shuffles in each 128-bit quarter) and of the
// vertical stretcher's blends (32 pixels per step, the SSE2 forms' arithmetic on four times the
// lanes).
#include <immintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

using Row16 = x86::FrameRow<16>;
using Row32 = x86::FrameRow<32>;

// The same sixteen bytes in every quarter.
__m512i Quarters(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                 int a10, int a11, int a12, int a13, int a14, int a15) {
  return _mm512_broadcast_i32x4(_mm_setr_epi8(
      static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
      static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
      static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
      static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14),
      static_cast<char>(a15)));
}

inline __m512i Reverse16(__m512i v) {
  const __m512i pairs = _mm512_permutexvar_epi32(
      _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
  return _mm512_shuffle_epi8(pairs, Quarters(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

void MirrorSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; 2 * (i + 16) <= pairs; i += 16) {
    const std::uint32_t k = pairs - 16 - i;
    const __m512i left = _mm512_loadu_si512(in + 4 * i);
    const __m512i right = _mm512_loadu_si512(in + 4 * k);
    _mm512_storeu_si512(out + 4 * i, Reverse16(right));
    _mm512_storeu_si512(out + 4 * k, Reverse16(left));
  }
}

void ExpandSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
  const __m512i lumaLow = _mm512_set1_epi16(0x00FF), lumaHigh = _mm512_set1_epi16(-0x0800);
  const __m512i chroma = _mm512_set1_epi8(static_cast<char>(0xFC));
  const __m512i yFirst = Quarters(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1);
  const __m512i yLast = Quarters(8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const __m512i cFirst = Quarters(-1, 3, -1, 1, -1, 3, -1, 1, -1, 7, -1, 5, -1, 7, -1, 5);
  const __m512i cLast = Quarters(-1, 11, -1, 9, -1, 11, -1, 9, -1, 15, -1, 13, -1, 15, -1, 13);
  // Quarter q of `first` holds groups 4q, 4q + 1 expanded, of `last` groups 4q + 2, 4q + 3: the
  // 64-bit words of both in group order.
  const __m512i lowHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i highHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  // From the last step to the first, as the C form goes.
  for (std::uint32_t g = groups; g != 0; g -= 16) {
    const __m512i w = _mm512_loadu_si512(in + 4 * (g - 16));
    const __m512i y = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(w, 3), lumaLow),
                                      _mm512_and_si512(_mm512_slli_epi16(w, 6), lumaHigh));
    const __m512i c = _mm512_and_si512(w, chroma);
    const __m512i first =
        _mm512_or_si512(_mm512_shuffle_epi8(y, yFirst), _mm512_shuffle_epi8(c, cFirst));
    const __m512i last =
        _mm512_or_si512(_mm512_shuffle_epi8(y, yLast), _mm512_shuffle_epi8(c, cLast));
    std::uint8_t* o = out + 8 * (g - 16);
    _mm512_storeu_si512(o, _mm512_permutex2var_epi64(first, lowHalf, last));
    _mm512_storeu_si512(o + 64, _mm512_permutex2var_epi64(first, highHalf, last));
  }
}

template <typename Lumas>
void BlendSteps(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                std::uint32_t pixels, const std::uint8_t*) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  for (std::uint32_t i = 0; i < pixels; i += 32) {
    const __m512i va = _mm512_loadu_si512(a + 2 * i);
    const __m512i vb = _mm512_loadu_si512(b + 2 * i);
    const __m512i y = Lumas::Apply(_mm512_and_si512(va, low), _mm512_and_si512(vb, low));
    // The blended lumas in the even bytes, row A's chroma in the odd ones.
    _mm512_storeu_si512(out + 2 * i, _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, y, va));
  }
}

struct Half {
  static __m512i Apply(__m512i a, __m512i b) {
    return _mm512_srli_epi16(_mm512_add_epi16(a, b), 1);
  }
};
struct ThirdA {
  static __m512i Apply(__m512i a, __m512i b) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(a, a), b),
                              _mm512_set1_epi16(21846));
  }
};
struct ThirdB {
  static __m512i Apply(__m512i a, __m512i b) { return ThirdA::Apply(b, a); }
};
struct QuarterA {
  static __m512i Apply(__m512i a, __m512i b) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(a, a), a), b), 2);
  }
};
struct QuarterB {
  static __m512i Apply(__m512i a, __m512i b) { return QuarterA::Apply(b, a); }
};

}  // namespace

void InitFrameKernelsAvx512(FrameKernels* k) {
  k->mirror = Row16::Mirror<MirrorSteps, MirrorRow_C>;
  k->expand411 = Row16::Expand411<ExpandSteps, Expand411Row_C>;
  k->blend[kBlendHalf] = Row32::Blend<BlendSteps<Half>, BlendHalf_C>;
  k->blend[kBlendThirdA] = Row32::Blend<BlendSteps<ThirdA>, BlendThirdA_C>;
  k->blend[kBlendThirdB] = Row32::Blend<BlendSteps<ThirdB>, BlendThirdB_C>;
  k->blend[kBlendQuarterA] = Row32::Blend<BlendSteps<QuarterA>, BlendQuarterA_C>;
  k->blend[kBlendQuarterB] = Row32::Blend<BlendSteps<QuarterB>, BlendQuarterB_C>;
}

}  // namespace drk
