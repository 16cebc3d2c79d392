// SPDX-License-Identifier: BSD-2-Clause
// AVX2 forms of the planar rows: thirty-two luma pixels, sixteen 4:2:0 pairs or sixteen YVU9
// quadruples per step. The instructions work within 128-bit halves; one cross-half permutation
// after each packing puts the bytes back in row order.
#include <immintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

const __m256i* At(const std::uint8_t* p) {
  return reinterpret_cast<const __m256i*>(p);
}

// packus of two vectors, in row order.
__m256i PackInOrder(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

void LumaSteps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first, std::uint8_t*,
               std::uint32_t count) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  for (std::uint32_t x = 0; x < count; x += 32) {
    const __m256i luma =
        PackInOrder(_mm256_and_si256(_mm256_loadu_si256(At(top + 2 * x)), low),
                    _mm256_and_si256(_mm256_loadu_si256(At(top + 2 * x + 32)), low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + x), luma);
  }
}

// U V U V ... bytes of sixteen pairs, in row order, into sixteen U and sixteen V.
void StoreSplit(__m256i uv, std::uint8_t* first, std::uint8_t* second) {
  const __m256i split =
      PackInOrder(_mm256_and_si256(uv, _mm256_set1_epi16(0x00FF)), _mm256_srli_epi16(uv, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(split));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(split, 1));
}

void Chroma420Steps(const std::uint8_t*, const std::uint8_t* bottom, std::uint8_t* first,
                    std::uint8_t* second, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; j += 16) {
    const __m256i uv =
        PackInOrder(_mm256_srli_epi16(_mm256_loadu_si256(At(bottom + 4 * j)), 8),
                    _mm256_srli_epi16(_mm256_loadu_si256(At(bottom + 4 * j + 32)), 8));
    StoreSplit(uv, first + j, second + j);
  }
}

void Chroma420MeanSteps(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                        std::uint8_t* second, std::uint32_t count) {
  // The byte mean rounds up as the mean of the chroma bytes does; the luma bytes' means are
  // dropped with the shift.
  for (std::uint32_t j = 0; j < count; j += 16) {
    const __m256i mean0 = _mm256_srli_epi16(_mm256_avg_epu8(_mm256_loadu_si256(At(top + 4 * j)),
                                                            _mm256_loadu_si256(At(bottom + 4 * j))),
                                            8);
    const __m256i mean1 =
        _mm256_srli_epi16(_mm256_avg_epu8(_mm256_loadu_si256(At(top + 4 * j + 32)),
                                          _mm256_loadu_si256(At(bottom + 4 * j + 32))),
                          8);
    StoreSplit(PackInOrder(mean0, mean1), first + j, second + j);
  }
}

// The same U and V bytes of two adjacent quadruples (16 source bytes, U at 1 and 9, V at 3 and 11)
// moved to bytes 2m, 2m + 1 (U) and 8 + 2m, 9 + 2m (V) of a 128-bit half, the rest zero.
__m256i QuadruplePairAt(int m) {
  alignas(16) std::int8_t mask[16];
  for (int i = 0; i < 16; ++i) mask[i] = -128;
  mask[2 * m] = 1;
  mask[2 * m + 1] = 9;
  mask[8 + 2 * m] = 3;
  mask[9 + 2 * m] = 11;
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Sixteen quadruples (128 bytes): U and V are bytes 1 and 3 of every 8-byte quadruple. Vector m
// holds quadruples 2m, 2m + 1 in its low half and 8 + 2m, 9 + 2m in its high half, so that the
// four shuffled vectors combine into U 0-7, V 0-7 | U 8-15, V 8-15.
void ChromaYvu9Steps(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first,
                     std::uint8_t* second, std::uint32_t count) {
  const __m256i masks[4] = {QuadruplePairAt(0), QuadruplePairAt(1), QuadruplePairAt(2),
                            QuadruplePairAt(3)};
  for (std::uint32_t j = 0; j < count; j += 16) {
    const std::uint8_t* in = top + 8 * j;
    __m256i uv = _mm256_setzero_si256();
    for (int m = 0; m < 4; ++m) {
      const __m256i two = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * m))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 64 + 16 * m)), 1);
      uv = _mm256_or_si256(uv, _mm256_shuffle_epi8(two, masks[m]));
    }
    const __m256i split = _mm256_permute4x64_epi64(uv, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + j), _mm256_castsi256_si128(split));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + j), _mm256_extracti128_si256(split, 1));
  }
}

}  // namespace

void InitPlanarKernelsAvx2(ConvertKernels* k) {
  k->planar[kLumaRow] = x86::AnyRow<32, 2, 1>::Planar<LumaSteps, LumaRow_C>;
  k->planar[kChroma420] = x86::AnyRow<16, 4, 1>::Planar<Chroma420Steps, Chroma420_C>;
  k->planar[kChroma420Mean] = x86::AnyRow<16, 4, 1>::Planar<Chroma420MeanSteps, Chroma420Mean_C>;
  k->planar[kChromaYvu9] = x86::AnyRow<16, 8, 1>::Planar<ChromaYvu9Steps, ChromaYvu9_C>;
}

}  // namespace drk
