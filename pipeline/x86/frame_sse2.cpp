// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the vertical stretcher's blends: eight pixels (16 bytes) per step, lumas on the
// low bytes of 16-bit lanes, chroma kept from row A. The thirds come from a multiply: for every
// sum s up to 765, (s x 21846) >> 16 is s / 3, the byte the thirds part of a stretch table holds.
#include <emmintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

using Row8 = x86::FrameRow<8>;

template <typename Lumas>
void Steps(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::uint32_t pixels,
           const std::uint8_t*) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (std::uint32_t i = 0; i < pixels; i += 8) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i));
    const __m128i y = Lumas::Apply(_mm_and_si128(va, low), _mm_and_si128(vb, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm_or_si128(y, _mm_andnot_si128(low, va)));
  }
}

struct Half {
  static __m128i Apply(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_add_epi16(a, b), 1); }
};
struct ThirdA {
  static __m128i Apply(__m128i a, __m128i b) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(a, a), b), _mm_set1_epi16(21846));
  }
};
struct ThirdB {
  static __m128i Apply(__m128i a, __m128i b) { return ThirdA::Apply(b, a); }
};
struct QuarterA {
  static __m128i Apply(__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), a), b), 2);
  }
};
struct QuarterB {
  static __m128i Apply(__m128i a, __m128i b) { return QuarterA::Apply(b, a); }
};

}  // namespace

void InitFrameKernelsSse2(FrameKernels* k) {
  k->blend[kBlendHalf] = Row8::Blend<Steps<Half>, BlendHalf_C>;
  k->blend[kBlendThirdA] = Row8::Blend<Steps<ThirdA>, BlendThirdA_C>;
  k->blend[kBlendThirdB] = Row8::Blend<Steps<ThirdB>, BlendThirdB_C>;
  k->blend[kBlendQuarterA] = Row8::Blend<Steps<QuarterA>, BlendQuarterA_C>;
  k->blend[kBlendQuarterB] = Row8::Blend<Steps<QuarterB>, BlendQuarterB_C>;
  InitShrinkKernelsSse2(k);
}

}  // namespace drk
