// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the packed copies and their level's upgrade of the table: four pairs (16 bytes)
// per step, the same byte reordering as the word forms of convert/packed.cpp on 16-bit lanes. The
// straight copy stays the C row's memcpy, which no vector loop of ours beats.
#include <emmintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

using Row4 = x86::AnyRow<4, 4, 4>;

template <typename Transform>
void Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; i < pairs; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), Transform::Apply(v));
  }
}

struct GreyPair {
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(-0x8000));
  }
};
struct SwapPair {
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  }
};
struct SwapGreyPair {
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_set1_epi16(0x0080));
  }
};

}  // namespace

void InitConvertKernelsSse2(ConvertKernels* k) {
  k->packed[kYuy2ToYuy2Grey] = Row4::Packed<Steps<GreyPair>, Yuy2ToYuy2Grey_C>;
  k->packed[kYuy2ToUyvy] = Row4::Packed<Steps<SwapPair>, Yuy2ToUyvy_C>;
  k->packed[kYuy2ToUyvyGrey] = Row4::Packed<Steps<SwapGreyPair>, Yuy2ToUyvyGrey_C>;
  InitPlanarKernelsSse2(k);
  InitRgbKernelsSse2(k);
  InitRgb16KernelsSse2(k);
}

}  // namespace drk
