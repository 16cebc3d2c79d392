// AVX2 forms of the mirror (eight pairs per register: a lane-crossing reversal of the pairs, then
// the luma swap inside each) and of the vertical stretcher's blends (sixteen pixels per step, the
// SSE2 forms' arithmetic on twice the lanes).
#include <immintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

using Row8 = x86::FrameRow<8>;
using Row16 = x86::FrameRow<16>;

inline __m256i Reverse8(__m256i v) {
  const __m256i pairs = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  return _mm256_shuffle_epi8(
      pairs, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                              5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

void MirrorSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; 2 * (i + 8) <= pairs; i += 8) {
    const std::uint32_t k = pairs - 8 - i;
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), Reverse8(right));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), Reverse8(left));
  }
}

template <typename Lumas>
void BlendSteps(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                std::uint32_t pixels, const std::uint8_t*) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  for (std::uint32_t i = 0; i < pixels; i += 16) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i));
    const __m256i y = Lumas::Apply(_mm256_and_si256(va, low), _mm256_and_si256(vb, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_or_si256(y, _mm256_andnot_si256(low, va)));
  }
}

struct Half {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
  }
};
struct ThirdA {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(a, a), b),
                              _mm256_set1_epi16(21846));
  }
};
struct ThirdB {
  static __m256i Apply(__m256i a, __m256i b) { return ThirdA::Apply(b, a); }
};
struct QuarterA {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a), b), 2);
  }
};
struct QuarterB {
  static __m256i Apply(__m256i a, __m256i b) { return QuarterA::Apply(b, a); }
};

}  // namespace

void InitFrameKernelsAvx2(FrameKernels* k) {
  k->mirror = Row8::Mirror<MirrorSteps, MirrorRow_C>;
  k->blend[kBlendHalf] = Row16::Blend<BlendSteps<Half>, BlendHalf_C>;
  k->blend[kBlendThirdA] = Row16::Blend<BlendSteps<ThirdA>, BlendThirdA_C>;
  k->blend[kBlendThirdB] = Row16::Blend<BlendSteps<ThirdB>, BlendThirdB_C>;
  k->blend[kBlendQuarterA] = Row16::Blend<BlendSteps<QuarterA>, BlendQuarterA_C>;
  k->blend[kBlendQuarterB] = Row16::Blend<BlendSteps<QuarterB>, BlendQuarterB_C>;
}

}  // namespace drk
