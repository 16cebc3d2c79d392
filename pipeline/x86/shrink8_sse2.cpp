// SPDX-License-Identifier: BSD-2-Clause
// SSE2 form of the 8-bit shrinker's row for the steps a register picks whole: step 1 (a copy),
// step 2 (the low byte of each 16-bit lane) and step 4 (the low byte of each 32-bit lane), sixteen
// target pixels per step; other steps and the row's last pixels go to the C form. A step reads
// 16 x step bytes from the first pixel's on, so steps stop where that would pass the row's last
// picked byte.
#include <emmintrin.h>

#include "pipeline/frame_kernels.h"

namespace drk {
namespace {

inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

std::uint32_t ShrinkPixels8Steps(std::uint32_t count, std::uint32_t step) {
  // For step 1 the 16 bytes of a step end on its last pixel; for larger steps they end within
  // step - 1 bytes after it, which the next pixel's byte covers.
  const std::uint32_t safe = step == 1 ? count : (count == 0 ? 0 : count - 1);
  return safe & ~15u;
}

void ShrinkPixels8Row_Sse2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                           std::uint32_t step) {
  std::uint32_t whole = 0;
  if (step == 1 || step == 2 || step == 4) whole = ShrinkPixels8Steps(count, step);
  if (step == 1) {
    for (std::uint32_t x = 0; x < whole; x += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Load(in + x));
    }
  } else if (step == 2) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (std::uint32_t x = 0; x < whole; x += 16) {
      const std::uint8_t* p = in + 2 * static_cast<std::size_t>(x);
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + x),
          _mm_packus_epi16(_mm_and_si128(Load(p), low), _mm_and_si128(Load(p + 16), low)));
    }
  } else if (step == 4) {
    const __m128i low = _mm_set1_epi32(0xFF);
    for (std::uint32_t x = 0; x < whole; x += 16) {
      const std::uint8_t* p = in + 4 * static_cast<std::size_t>(x);
      const __m128i a =
          _mm_packs_epi32(_mm_and_si128(Load(p), low), _mm_and_si128(Load(p + 16), low));
      const __m128i b =
          _mm_packs_epi32(_mm_and_si128(Load(p + 32), low), _mm_and_si128(Load(p + 48), low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
    }
  }
  if (whole != count) {
    ShrinkPixels8Row_C(in + static_cast<std::size_t>(whole) * step, out + whole, count - whole,
                       step);
  }
}

void InitShrink8KernelsSse2(FrameKernels* k) {
  k->shrinkPixels8 = ShrinkPixels8Row_Sse2;
}

}  // namespace drk
