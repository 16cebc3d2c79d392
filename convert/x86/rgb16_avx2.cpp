// AVX2 forms of the 16-bit colour rows, whose plain and Mmx results are the same look-ups: eight
// pairs (sixteen pixels) per step, the table indices computed in 32-bit lanes and the pixels read
// with gathers. The 16-bit block is read, not recomputed: its entries depend on the output
// format's masks, which the block does not carry. (The 16-bit grey row keeps its C form: its
// 512-byte table is read faster one pixel at a time than by gathers.)
//
// Every gather reads whole 32-bit words counted from the block's start (entries i & ~1 and i | 1)
// and keeps the half the entry's low bit names, so no read leaves the block at either end.
#include <immintrin.h>

#include "convert/kernels.h"
#include "convert/x86/any_row.h"

namespace drk {
namespace {

// The entries at `index` (one per 32-bit lane) in the low halves of the lanes, the high halves
// unspecified.
__m256i Entries(const int* words, __m256i index) {
  const __m256i pair = _mm256_i32gather_epi32(words, _mm256_srli_epi32(index, 1), 4);
  return _mm256_srlv_epi32(pair,
                           _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(1)), 4));
}

// Each lane a YUY2 pair word y0 | u << 8 | y1 << 16 | v << 24; the colour table's index of a
// pixel is (y >> 2) << 10 | (u >> 3) << 5 | v >> 3.
void Rgb16Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                const ConversionTables* tables) {
  const auto* words = reinterpret_cast<const int*>(tables);
  const __m256i lumaField = _mm256_set1_epi32(0xFC00), uField = _mm256_set1_epi32(0x03E0);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  for (std::uint32_t i = 0; i < pairs; i += 8, in += 32, out += 32) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i chroma = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 6), uField),
                                           _mm256_srli_epi32(w, 27));
    const __m256i left =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(w, 8), lumaField), chroma);
    const __m256i right =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 8), lumaField), chroma);
    const __m256i pixels = _mm256_or_si256(_mm256_and_si256(Entries(words, left), low),
                                           _mm256_slli_epi32(Entries(words, right), 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
  }
}

using Row16 = x86::AnyRow<8, 4, 4>;

}  // namespace

void InitRgb16KernelsAvx2(ConvertKernels* k) {
  k->rgb[kRgb16] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16_C>;
  k->rgb[kRgb16Mmx] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16Mmx_C>;
}

}  // namespace drk
