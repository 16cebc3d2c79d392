// SPDX-License-Identifier: BSD-2-Clause
// AVX2 forms of the 16-bit colour rows, whose plain and Mmx results are the same look-ups: eight
// pairs (sixteen pixels) per step. The table indices of a step are computed in 32-bit lanes, both
// of a pair in one lane (16 bits each), and stored to a small buffer; the pixels are then read from
// the 16-bit block one by one with scalar loads, which on processors with several load ports
// outrun gathers (eight-lane gathers took twice the time of this form). The block is read, not
// recomputed: its entries depend on the output format's masks, which the block does not carry.
// (The 16-bit grey row keeps its C form: its 512-byte table is read faster one pixel at a time.)
#include <immintrin.h>

#include <cstring>

#include "convert/kernels.h"
#include "convert/x86/any_row.h"

namespace drk {
namespace {

// Each lane a YUY2 pair word y0 | u << 8 | y1 << 16 | v << 24; the colour table's index of a
// pixel is (y >> 2) << 10 | (u >> 3) << 5 | v >> 3, the left pixel's in the lane's low half and
// the right pixel's in its high half.
__m256i PairIndices(__m256i w) {
  const __m256i chroma =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 6), _mm256_set1_epi32(0x03E0)),
                      _mm256_srli_epi32(w, 27));
  const __m256i luma =
      _mm256_and_si256(_mm256_slli_epi32(w, 8), _mm256_set1_epi32(static_cast<int>(0xFC00FC00u)));
  return _mm256_or_si256(luma, _mm256_or_si256(chroma, _mm256_slli_epi32(chroma, 16)));
}

void Rgb16Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                const ConversionTables* tables) {
  const auto* table = reinterpret_cast<const std::uint16_t*>(tables);
  alignas(32) std::uint32_t indices[8];
  for (std::uint32_t i = 0; i < pairs; i += 8, in += 32, out += 32) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices),
                       PairIndices(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))));
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t pixels =
          std::uint32_t{table[indices[k] & 0xFFFF]} | std::uint32_t{table[indices[k] >> 16]} << 16;
      std::memcpy(out + 4 * k, &pixels, 4);
    }
  }
}

using Row16 = x86::AnyRow<8, 4, 4>;

}  // namespace

void InitRgb16KernelsAvx2(ConvertKernels* k) {
  k->rgb[kRgb16] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16_C>;
  k->rgb[kRgb16Mmx] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16Mmx_C>;
}

}  // namespace drk
