// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the 16-bit colour rows (plain and Mmx results, the same look-ups), the AVX2 form's
// way on 128-bit registers: four pairs per step, the table indices of both pixels of a pair in one
// 32-bit lane, stored to a small buffer, and the pixels read from the 16-bit block with scalar
// loads. Vector arithmetic forms the indices; the look-ups themselves stay one load per pixel.
#include <emmintrin.h>

#include <cstring>

#include "convert/kernels.h"
#include "convert/x86/any_row.h"

namespace drk {
namespace {

// Each lane a YUY2 pair word y0 | u << 8 | y1 << 16 | v << 24; the colour table's index of a
// pixel is (y >> 2) << 10 | (u >> 3) << 5 | v >> 3, the left pixel's in the lane's low half and
// the right pixel's in its high half.
__m128i PairIndices(__m128i w) {
  const __m128i chroma = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 6), _mm_set1_epi32(0x03E0)),
                                      _mm_srli_epi32(w, 27));
  const __m128i luma =
      _mm_and_si128(_mm_slli_epi32(w, 8), _mm_set1_epi32(static_cast<int>(0xFC00FC00u)));
  return _mm_or_si128(luma, _mm_or_si128(chroma, _mm_slli_epi32(chroma, 16)));
}

void Rgb16Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                const ConversionTables* tables) {
  const auto* table = reinterpret_cast<const std::uint16_t*>(tables);
  alignas(16) std::uint32_t indices[4];
  for (std::uint32_t i = 0; i < pairs; i += 4, in += 16, out += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(indices),
                    PairIndices(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t pixels =
          std::uint32_t{table[indices[k] & 0xFFFF]} | std::uint32_t{table[indices[k] >> 16]} << 16;
      std::memcpy(out + 4 * k, &pixels, 4);
    }
  }
}

using Row16 = x86::AnyRow<4, 4, 4>;

}  // namespace

void InitRgb16KernelsSse2(ConvertKernels* k) {
  k->rgb[kRgb16] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16_C>;
  k->rgb[kRgb16Mmx] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16Mmx_C>;
}

}  // namespace drk
