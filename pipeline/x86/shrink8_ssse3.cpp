// SPDX-License-Identifier: BSD-2-Clause
// SSSE3 form of the 8-bit shrinker's row: step 3 from three registers (48 bytes, sixteen target
// pixels) by byte shuffles; the other steps are the SSE2 form's.
#include <tmmintrin.h>

#include "pipeline/frame_kernels.h"

namespace drk {

void ShrinkPixels8Row_Ssse3(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                            std::uint32_t step) {
  if (step != 3) {
    ShrinkPixels8Row_Sse2(in, out, count, step);
    return;
  }
  const std::uint32_t whole = ShrinkPixels8Steps(count, step);
  // Pixels 0-5 from the first 16 bytes, 6-10 from the second, 11-15 from the third.
  const __m128i first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  for (std::uint32_t x = 0; x < whole; x += 16) {
    const std::uint8_t* p = in + 3 * static_cast<std::size_t>(x);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), second);
    const __m128i c =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), third);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_or_si128(a, b), c));
  }
  if (whole != count) {
    ShrinkPixels8Row_C(in + static_cast<std::size_t>(whole) * step, out + whole, count - whole,
                       step);
  }
}

void InitShrink8KernelsSsse3(FrameKernels* k) {
  k->shrinkPixels8 = ShrinkPixels8Row_Ssse3;
}

}  // namespace drk
