// AVX2 form of the 8-bit shrinker's row: for steps of 5 and more, eight target pixels per step
// from one gather of the 32-bit words at the picked bytes (their low bytes kept); steps up to 4
// are the SSSE3 form's. A gather reads three bytes past each picked one, which stays inside the
// row as long as the next picked byte follows, so the row's last pixel goes to the C form.
#include <immintrin.h>

#include "pipeline/frame_kernels.h"

namespace drk {
namespace {

void ShrinkPixels8Row_Avx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                           std::uint32_t step) {
  // Offsets are 32-bit lanes: rows whose picked bytes lie 2^31 bytes or more from the first take
  // the C form.
  if (step < 5 || static_cast<std::uint64_t>(count) * step >= (1ull << 31)) {
    ShrinkPixels8Row_Ssse3(in, out, count, step);
    return;
  }
  const std::uint32_t whole = (count == 0 ? 0 : count - 1) & ~7u;
  const auto s = static_cast<int>(step);
  const __m256i eight = _mm256_set1_epi32(8 * s);
  __m256i offsets =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(s));
  const __m256i lows =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (std::uint32_t x = 0; x < whole; x += 8) {
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), offsets, 1);
    const __m256i bytes = _mm256_shuffle_epi8(words, lows);
    const __m128i packed =
        _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), packed);
    offsets = _mm256_add_epi32(offsets, eight);
  }
  if (whole != count) {
    ShrinkPixels8Row_C(in + static_cast<std::size_t>(whole) * step, out + whole, count - whole,
                       step);
  }
}

}  // namespace

void InitShrink8KernelsAvx2(FrameKernels* k) {
  k->shrinkPixels8 = ShrinkPixels8Row_Avx2;
}

}  // namespace drk
