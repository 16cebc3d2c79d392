// AVX-512 (F, BW, VL) form of the 16-bit colour rows, whose plain and Mmx results are the same
// look-ups: sixteen pairs (32 pixels) per step, the table indices computed in 32-bit lanes and the
// pixels read with gathers, as the AVX2 form does on half the lanes (see rgb16_avx2.cpp for why
// the block is read, not recomputed, and why no read leaves it).
#include <immintrin.h>

#include "convert/kernels.h"
#include "convert/x86/any_row.h"

namespace drk {
namespace {

// The entries at `index` (one per 32-bit lane) in the low halves of the lanes, the high halves
// unspecified.
__m512i Entries(const int* words, __m512i index) {
  const __m512i pair = _mm512_i32gather_epi32(_mm512_srli_epi32(index, 1), words, 4);
  return _mm512_srlv_epi32(pair,
                           _mm512_slli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(1)), 4));
}

// Each lane a YUY2 pair word y0 | u << 8 | y1 << 16 | v << 24; the colour table's index of a
// pixel is (y >> 2) << 10 | (u >> 3) << 5 | v >> 3.
void Rgb16Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                const ConversionTables* tables) {
  const auto* words = reinterpret_cast<const int*>(tables);
  const __m512i lumaField = _mm512_set1_epi32(0xFC00), uField = _mm512_set1_epi32(0x03E0);
  for (std::uint32_t i = 0; i < pairs; i += 16, in += 64, out += 64) {
    const __m512i w = _mm512_loadu_si512(in);
    const __m512i chroma = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(w, 6), uField),
                                           _mm512_srli_epi32(w, 27));
    const __m512i left =
        _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi32(w, 8), lumaField), chroma);
    const __m512i right =
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(w, 8), lumaField), chroma);
    // The left pixel's entry in the low half of each lane, the right one's in the high half.
    const __m512i pixels = _mm512_mask_blend_epi16(0xAAAAAAAAu, Entries(words, left),
                                                   _mm512_slli_epi32(Entries(words, right), 16));
    _mm512_storeu_si512(out, pixels);
  }
}

using Row16 = x86::AnyRow<16, 4, 4>;

}  // namespace

void InitRgb16KernelsAvx512(ConvertKernels* k) {
  k->rgb[kRgb16] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16_C>;
  k->rgb[kRgb16Mmx] = Row16::Rgb<Rgb16Steps, Yuy2ToRgb16Mmx_C>;
}

}  // namespace drk
