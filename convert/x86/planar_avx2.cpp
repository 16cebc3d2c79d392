// AVX2 forms of the planar rows: thirty-two luma pixels or sixteen 4:2:0 pairs per step. The
// instructions work within 128-bit halves; one cross-half permutation after each packing puts the
// bytes back in row order.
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
  for (std::uint32_t j = 0; j < count; j += 16) {
    const __m256i mean0 =
        _mm256_avg_epu16(_mm256_srli_epi16(_mm256_loadu_si256(At(top + 4 * j)), 8),
                         _mm256_srli_epi16(_mm256_loadu_si256(At(bottom + 4 * j)), 8));
    const __m256i mean1 =
        _mm256_avg_epu16(_mm256_srli_epi16(_mm256_loadu_si256(At(top + 4 * j + 32)), 8),
                         _mm256_srli_epi16(_mm256_loadu_si256(At(bottom + 4 * j + 32)), 8));
    StoreSplit(PackInOrder(mean0, mean1), first + j, second + j);
  }
}

}  // namespace

void InitPlanarKernelsAvx2(ConvertKernels* k) {
  k->planar[kLumaRow] = x86::AnyRow<32, 2, 1>::Planar<LumaSteps, LumaRow_C>;
  k->planar[kChroma420] = x86::AnyRow<16, 4, 1>::Planar<Chroma420Steps, Chroma420_C>;
  k->planar[kChroma420Mean] = x86::AnyRow<16, 4, 1>::Planar<Chroma420MeanSteps, Chroma420Mean_C>;
}

}  // namespace drk
