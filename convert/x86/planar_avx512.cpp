// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) forms of the planar rows: 64 luma pixels, 32 4:2:0 pairs or 16 YVU9
// quadruples per step. The packing instructions work within 128-bit quarters; one permutation of
// 64-bit words after each packing puts the bytes back in row order. The YVU9 row narrows each
// quadruple's 64-bit word to its U and its V byte.
#include <immintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

// packus of two vectors, in row order.
__m512i PackInOrder(__m512i a, __m512i b) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                  _mm512_packus_epi16(a, b));
}

void LumaSteps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first, std::uint8_t*,
               std::uint32_t count) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  for (std::uint32_t x = 0; x < count; x += 64) {
    const __m512i luma = PackInOrder(_mm512_and_si512(_mm512_loadu_si512(top + 2 * x), low),
                                     _mm512_and_si512(_mm512_loadu_si512(top + 2 * x + 64), low));
    _mm512_storeu_si512(first + x, luma);
  }
}

// U V U V ... bytes of 32 pairs, in row order, into 32 U and 32 V.
void StoreSplit(__m512i uv, std::uint8_t* first, std::uint8_t* second) {
  const __m512i split =
      PackInOrder(_mm512_and_si512(uv, _mm512_set1_epi16(0x00FF)), _mm512_srli_epi16(uv, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), _mm512_castsi512_si256(split));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(second), _mm512_extracti64x4_epi64(split, 1));
}

void Chroma420Steps(const std::uint8_t*, const std::uint8_t* bottom, std::uint8_t* first,
                    std::uint8_t* second, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; j += 32) {
    const __m512i uv = PackInOrder(_mm512_srli_epi16(_mm512_loadu_si512(bottom + 4 * j), 8),
                                   _mm512_srli_epi16(_mm512_loadu_si512(bottom + 4 * j + 64), 8));
    StoreSplit(uv, first + j, second + j);
  }
}

void Chroma420MeanSteps(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                        std::uint8_t* second, std::uint32_t count) {
  // The byte mean rounds up as the mean of the chroma bytes does; the luma bytes' means are
  // dropped with the shift.
  for (std::uint32_t j = 0; j < count; j += 32) {
    const __m512i mean0 = _mm512_srli_epi16(
        _mm512_avg_epu8(_mm512_loadu_si512(top + 4 * j), _mm512_loadu_si512(bottom + 4 * j)), 8);
    const __m512i mean1 =
        _mm512_srli_epi16(_mm512_avg_epu8(_mm512_loadu_si512(top + 4 * j + 64),
                                          _mm512_loadu_si512(bottom + 4 * j + 64)),
                          8);
    StoreSplit(PackInOrder(mean0, mean1), first + j, second + j);
  }
}

// Sixteen quadruples (128 bytes), one 64-bit word each with U at byte 1 and V at byte 3.
void ChromaYvu9Steps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first,
                     std::uint8_t* second, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; j += 16) {
    const __m512i a = _mm512_loadu_si512(top + 8 * j);
    const __m512i b = _mm512_loadu_si512(top + 8 * j + 64);
    const __m128i u = _mm_unpacklo_epi64(_mm512_cvtepi64_epi8(_mm512_srli_epi64(a, 8)),
                                         _mm512_cvtepi64_epi8(_mm512_srli_epi64(b, 8)));
    const __m128i v = _mm_unpacklo_epi64(_mm512_cvtepi64_epi8(_mm512_srli_epi64(a, 24)),
                                         _mm512_cvtepi64_epi8(_mm512_srli_epi64(b, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + j), u);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + j), v);
  }
}

}  // namespace

void InitPlanarKernelsAvx512(ConvertKernels* k) {
  k->planar[kLumaRow] = x86::AnyRow<64, 2, 1>::Planar<LumaSteps, LumaRow_C>;
  k->planar[kChroma420] = x86::AnyRow<32, 4, 1>::Planar<Chroma420Steps, Chroma420_C>;
  k->planar[kChroma420Mean] = x86::AnyRow<32, 4, 1>::Planar<Chroma420MeanSteps, Chroma420Mean_C>;
  k->planar[kChromaYvu9] = x86::AnyRow<16, 8, 1>::Planar<ChromaYvu9Steps, ChromaYvu9_C>;
}

}  // namespace drk
