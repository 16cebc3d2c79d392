// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) form of the 16-bit grey row (chroma-disabled frames): sixteen pairs (32
// pixels) per step. The row's 256-entry block of 16-bit pixels (512 bytes) is held in eight
// registers; each pixel's luma is its 16-bit lane's index, the two-register word permutation looks
// it up in each quarter of the block (index bits 0-5) and bits 6 and 7 pick the quarter with
// masked blends. Masks finish the row: the last 1 to 15 pairs are read with a masked load and
// written with a masked store of exactly their bytes.
#include <immintrin.h>

#include "convert/kernels.h"

namespace drk {
namespace {

void Rgb16Grey(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
               const ConversionTables* tables) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(tables);
  __m512i part[8];
  for (int k = 0; k < 8; ++k) part[k] = _mm512_loadu_si512(block + 64 * k);
  const __m512i luma = _mm512_set1_epi16(0x00FF);
  const __m512i bit6 = _mm512_set1_epi16(0x40), bit7 = _mm512_set1_epi16(0x80);
  auto convert = [&](__m512i words) {
    const __m512i index = _mm512_and_si512(words, luma);
    const __mmask32 high6 = _mm512_test_epi16_mask(index, bit6);
    const __mmask32 high7 = _mm512_test_epi16_mask(index, bit7);
    auto quarter = [&](int k) { return _mm512_permutex2var_epi16(part[k], index, part[k + 1]); };
    const __m512i low = _mm512_mask_blend_epi16(high6, quarter(0), quarter(2));
    const __m512i high = _mm512_mask_blend_epi16(high6, quarter(4), quarter(6));
    return _mm512_mask_blend_epi16(high7, low, high);
  };
  std::uint32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    _mm512_storeu_si512(out + 4 * i, convert(_mm512_loadu_si512(in + 4 * i)));
  }
  if (i == pairs) return;
  const auto part16 = static_cast<__mmask16>((1u << (pairs - i)) - 1);
  const __m512i words = _mm512_maskz_loadu_epi32(part16, in + 4 * i);
  _mm512_mask_storeu_epi32(out + 4 * i, part16, convert(words));
}

}  // namespace

void InitRgb16KernelsAvx512(ConvertKernels* k) {
  k->rgb[kRgb16Grey] = Rgb16Grey;
}

}  // namespace drk
