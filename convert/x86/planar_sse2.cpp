// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the planar rows: sixteen luma pixels, eight 4:2:0 pairs or eight YVU9 quadruples
// per step. The chroma mean is the C form's rounded-up mean, which is exactly what the unsigned
// average instruction computes.
#include <emmintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

const __m128i* At(const std::uint8_t* p) {
  return reinterpret_cast<const __m128i*>(p);
}

void LumaSteps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first, std::uint8_t*,
               std::uint32_t count) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (std::uint32_t x = 0; x < count; x += 16) {
    const __m128i luma =
        _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(At(top + 2 * x)), low),
                         _mm_and_si128(_mm_loadu_si128(At(top + 2 * x + 16)), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + x), luma);
  }
}

// U V U V ... bytes of eight pairs into eight U and eight V.
void StoreSplit(__m128i uv, std::uint8_t* first, std::uint8_t* second) {
  const __m128i split =
      _mm_packus_epi16(_mm_and_si128(uv, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(uv, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first), split);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_srli_si128(split, 8));
}

void Chroma420Steps(const std::uint8_t*, const std::uint8_t* bottom, std::uint8_t* first,
                    std::uint8_t* second, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; j += 8) {
    const __m128i uv =
        _mm_packus_epi16(_mm_srli_epi16(_mm_loadu_si128(At(bottom + 4 * j)), 8),
                         _mm_srli_epi16(_mm_loadu_si128(At(bottom + 4 * j + 16)), 8));
    StoreSplit(uv, first + j, second + j);
  }
}

void Chroma420MeanSteps(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                        std::uint8_t* second, std::uint32_t count) {
  // The byte mean rounds up as the mean of the chroma bytes does; the luma bytes' means are
  // dropped with the shift.
  for (std::uint32_t j = 0; j < count; j += 8) {
    const __m128i mean0 = _mm_srli_epi16(
        _mm_avg_epu8(_mm_loadu_si128(At(top + 4 * j)), _mm_loadu_si128(At(bottom + 4 * j))), 8);
    const __m128i mean1 = _mm_srli_epi16(_mm_avg_epu8(_mm_loadu_si128(At(top + 4 * j + 16)),
                                                      _mm_loadu_si128(At(bottom + 4 * j + 16))),
                                         8);
    StoreSplit(_mm_packus_epi16(mean0, mean1), first + j, second + j);
  }
}

// Eight quadruples (64 bytes): U and V are bytes 1 and 3 of every 8-byte word.
void ChromaYvu9Steps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first,
                     std::uint8_t* second, std::uint32_t count) {
  const __m128i pairLow = _mm_set_epi32(0, -1, 0, -1);  // the first pair of each quadruple
  for (std::uint32_t j = 0; j < count; j += 8) {
    __m128i words[4];
    for (int q = 0; q < 4; ++q) {
      // Y0 U Y1 V of both quadruples as 16-bit lanes U V 0 0 U V 0 0, then U V U V 0 0 0 0.
      const __m128i v = _mm_loadu_si128(At(top + 8 * j + 16 * q));
      words[q] =
          _mm_shuffle_epi32(_mm_srli_epi16(_mm_and_si128(v, pairLow), 8), _MM_SHUFFLE(3, 1, 2, 0));
    }
    const __m128i a = _mm_unpacklo_epi64(words[0], words[1]);  // U V of quadruples 0-3
    const __m128i b = _mm_unpacklo_epi64(words[2], words[3]);  // and of 4-7
    StoreSplit(_mm_packus_epi16(a, b), first + j, second + j);
  }
}

}  // namespace

void InitPlanarKernelsSse2(ConvertKernels* k) {
  k->planar[kLumaRow] = x86::AnyRow<16, 2, 1>::Planar<LumaSteps, LumaRow_C>;
  k->planar[kChroma420] = x86::AnyRow<8, 4, 1>::Planar<Chroma420Steps, Chroma420_C>;
  k->planar[kChroma420Mean] = x86::AnyRow<8, 4, 1>::Planar<Chroma420MeanSteps, Chroma420Mean_C>;
  k->planar[kChromaYvu9] = x86::AnyRow<8, 8, 1>::Planar<ChromaYvu9Steps, ChromaYvu9_C>;
}

}  // namespace drk
