// SPDX-License-Identifier: BSD-2-Clause
// AVX2 form of the grey map look-up: 32 pixels per step. The 256-byte map is held as sixteen
// 16-byte parts; every part looks up the low nibbles of all 32 lumas with one byte shuffle, and
// the part whose number is a luma's high nibble gives that luma's byte.
#include <immintrin.h>

#include "palette/palette_kernels.h"

namespace drk {
namespace {

void GreySteps(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
               const std::uint8_t* map) {
  __m256i parts[16];
  for (int k = 0; k < 16; ++k) {
    parts[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * k)));
  }
  const __m256i low = _mm256_set1_epi16(0x00FF), nibble = _mm256_set1_epi8(0x0F);
  for (std::uint32_t i = 0; i < pixels; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuy2 + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuy2 + 2 * i + 32));
    const __m256i y = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low)), 0xD8);
    const __m256i index = _mm256_and_si256(y, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(y, 4), nibble);
    __m256i r = _mm256_shuffle_epi8(parts[0], index);
    for (int k = 1; k < 16; ++k) {
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(parts[k], index),
                             _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(k))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
  }
}

// Whole steps here, the rest of the row through the C form.
void Grey(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
          const std::uint8_t* map) {
  const std::uint32_t whole = pixels & ~31u;
  if (whole != 0) GreySteps(yuy2, out, whole, map);
  if (whole != pixels) GreyRow_C(yuy2 + 2 * whole, out + whole, pixels - whole, map);
}

}  // namespace

void InitPaletteKernelsAvx2(PaletteKernels* k) {
  k->grey = Grey;
}

}  // namespace drk
