// SPDX-License-Identifier: BSD-2-Clause
// AVX2 forms of the mirror (eight pairs per register: a lane-crossing reversal of the pairs, then
// the luma swap inside each), of the 4:1:1 expansion and of the vertical stretcher's blends
// (sixteen pixels per step, the SSE2 forms' arithmetic on twice the lanes).
#include <immintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

using Row8 = x86::FrameRow<8>;
using Row16 = x86::FrameRow<16>;

// Reverses eight Y0 U Y1 V pairs. The byte shuffle cannot cross a 128-bit lane, so the 32-bit
// permute has to move the pairs first; the shuffle then turns each pair into Y1 U Y0 V, and its
// index list appears once per lane.
inline __m256i Reverse8(__m256i v) {
  const __m256i pairs = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  return _mm256_shuffle_epi8(
      pairs, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                              5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
}

// Takes the full row length, not a rounded one, because the right-hand block is found from the
// row's end. With 37 pairs, i = 0 trades with k = 29 and i = 8 with k = 21; pairs 16 to 20 are
// left to the wrapper's middle routine.
void MirrorSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; 2 * (i + 8) <= pairs; i += 8) {
    const std::uint32_t k = pairs - 8 - i;
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
    // Both blocks are already in registers here, so the row can be mirrored in place.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), Reverse8(right));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), Reverse8(left));
  }
}

// Eight packed groups per step, the SSSE3 form's arithmetic and shuffles in each 128-bit lane;
// the lanes' halves are then put back in group order.
void ExpandSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
  // The mask 0xF800 keeps bits 5-9 of each word once they are shifted up by 6; bits 0-4, shifted
  // by 3, land in the low byte. Both lumas are thus five bits wide at the top of their bytes.
  const __m256i lumaLow = _mm256_set1_epi16(0x00FF), lumaHigh = _mm256_set1_epi16(-0x0800);
  const __m256i chroma = _mm256_set1_epi8(static_cast<char>(0xFC));
  const __m256i yFirst = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 0,
                                          -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1);
  const __m256i yLast =
      _mm256_setr_epi8(8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1, 8, -1, 9, -1,
                       10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  // Each group's U (byte 3) and V (byte 1) go to both of its output pairs. An index of -1 yields
  // zero, which lets luma and chroma be merged with OR.
  const __m256i cFirst = _mm256_setr_epi8(-1, 3, -1, 1, -1, 3, -1, 1, -1, 7, -1, 5, -1, 7, -1, 5,
                                          -1, 3, -1, 1, -1, 3, -1, 1, -1, 7, -1, 5, -1, 7, -1, 5);
  const __m256i cLast =
      _mm256_setr_epi8(-1, 11, -1, 9, -1, 11, -1, 9, -1, 15, -1, 13, -1, 15, -1, 13, -1, 11, -1, 9,
                       -1, 11, -1, 9, -1, 15, -1, 13, -1, 15, -1, 13);
  // From the last step to the first, as the C form goes.
  for (std::uint32_t g = groups; g != 0; g -= 8) {
    // The count must be a multiple of 8, or g would step past zero and wrap. In place, the 64
    // bytes written start at 8 * (g - 8), never below the input still to be read, which ends at 4
    // * (g - 8).
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * (g - 8)));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(w, 3), lumaLow),
                                      _mm256_and_si256(_mm256_slli_epi16(w, 6), lumaHigh));
    const __m256i c = _mm256_and_si256(w, chroma);
    const __m256i first =
        _mm256_or_si256(_mm256_shuffle_epi8(y, yFirst), _mm256_shuffle_epi8(c, cFirst));
    const __m256i last =
        _mm256_or_si256(_mm256_shuffle_epi8(y, yLast), _mm256_shuffle_epi8(c, cLast));
    std::uint8_t* o = out + 8 * (g - 8);
    // Selector 0x20 joins the low lanes (groups 0-3), 0x31 the high lanes (groups 4-7).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_permute2x128_si256(first, last, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                        _mm256_permute2x128_si256(first, last, 0x31));
  }
}

// The thirds table goes unused, as the thirds are multiplied out; the parameter stays so that the
// signature fits BlendRow.
template <typename Lumas>
void BlendSteps(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                std::uint32_t pixels, const std::uint8_t*) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  for (std::uint32_t i = 0; i < pixels; i += 16) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i));
    const __m256i y = Lumas::Apply(_mm256_and_si256(va, low), _mm256_and_si256(vb, low));
    // Every Apply result fits in a byte, so the OR leaves row A's chroma intact.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_or_si256(y, _mm256_andnot_si256(low, va)));
  }
}

// Rounds down: 10 and 13 give 11, where a byte-average instruction would give 12.
struct Half {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_srli_epi16(_mm256_add_epi16(a, b), 1);
  }
};
// For a = 100, b = 50 the sum is 250, and 250 * 21846 >> 16 is 83.
struct ThirdA {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(a, a), b),
                              _mm256_set1_epi16(21846));
  }
};
// Swapping the arguments moves the double weight to row B; chroma still comes from row A.
struct ThirdB {
  static __m256i Apply(__m256i a, __m256i b) { return ThirdA::Apply(b, a); }
};
// The sum 3a + b is at most 1020, well inside a 16-bit lane.
struct QuarterA {
  static __m256i Apply(__m256i a, __m256i b) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a), b), 2);
  }
};
struct QuarterB {
  static __m256i Apply(__m256i a, __m256i b) { return QuarterA::Apply(b, a); }
};

}  // namespace

// Replaces only the entries assigned here and leaves the rest of the table alone. The wrapper's
// step must equal the stride of the loop it wraps: 8 for mirror and expansion, 16 for blends.
void InitFrameKernelsAvx2(FrameKernels* k) {
  k->mirror = Row8::Mirror<MirrorSteps, MirrorRow_C>;
  k->expand411 = Row8::Expand411<ExpandSteps, Expand411Row_C>;
  k->blend[kBlendHalf] = Row16::Blend<BlendSteps<Half>, BlendHalf_C>;
  k->blend[kBlendThirdA] = Row16::Blend<BlendSteps<ThirdA>, BlendThirdA_C>;
  k->blend[kBlendThirdB] = Row16::Blend<BlendSteps<ThirdB>, BlendThirdB_C>;
  k->blend[kBlendQuarterA] = Row16::Blend<BlendSteps<QuarterA>, BlendQuarterA_C>;
  k->blend[kBlendQuarterB] = Row16::Blend<BlendSteps<QuarterB>, BlendQuarterB_C>;
}

}  // namespace drk
