// SPDX-License-Identifier: BSD-2-Clause
// SSSE3 forms of the mirror and the 4:1:1 expansion: one byte shuffle reverses four pairs and
// swaps their lumas; four packed groups (16 bytes) expand into four pairs per output register.
#include <tmmintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

using Row4 = x86::FrameRow<4>;

inline __m128i Reverse4(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
}

// Four pairs from each end per step: both blocks are read before either is written.
void MirrorSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; 2 * (i + 4) <= pairs; i += 4) {
    const std::uint32_t k = pairs - 4 - i;
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), Reverse4(right));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), Reverse4(left));
  }
}

// Groups g = 0..3 of a register: bytes 4g..4g+3 are s0..s3. In 16-bit lanes (s0 | s1 << 8 and
// s2 | s3 << 8) the two lumas of each half are (w << 3) & 0xFF and ((w >> 2) & 0xF8) << 8; the
// chroma bytes are s1 & 0xFC (V) and s3 & 0xFC (U).
void ExpandSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
  const __m128i lumaLow = _mm_set1_epi16(0x00FF), lumaHigh = _mm_set1_epi16(-0x0800);
  const __m128i chroma = _mm_set1_epi8(static_cast<char>(0xFC));
  const __m128i yFirst = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1);
  const __m128i yLast = _mm_setr_epi8(8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const __m128i cFirst = _mm_setr_epi8(-1, 3, -1, 1, -1, 3, -1, 1, -1, 7, -1, 5, -1, 7, -1, 5);
  const __m128i cLast = _mm_setr_epi8(-1, 11, -1, 9, -1, 11, -1, 9, -1, 15, -1, 13, -1, 15, -1, 13);
  // From the last step to the first, as the C form goes.
  for (std::uint32_t g = groups; g != 0; g -= 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * (g - 4)));
    const __m128i y = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 3), lumaLow),
                                   _mm_and_si128(_mm_slli_epi16(w, 6), lumaHigh));
    const __m128i c = _mm_and_si128(w, chroma);
    std::uint8_t* o = out + 8 * (g - 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_or_si128(_mm_shuffle_epi8(y, yFirst), _mm_shuffle_epi8(c, cFirst)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                     _mm_or_si128(_mm_shuffle_epi8(y, yLast), _mm_shuffle_epi8(c, cLast)));
  }
}

}  // namespace

void InitFrameKernelsSsse3(FrameKernels* k) {
  k->mirror = Row4::Mirror<MirrorSteps, MirrorRow_C>;
  k->expand411 = Row4::Expand411<ExpandSteps, Expand411Row_C>;
}

}  // namespace drk
