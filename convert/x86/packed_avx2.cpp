// SPDX-License-Identifier: BSD-2-Clause
// AVX2 forms of the packed copies and their level's upgrade of the table: eight pairs (32 bytes)
// per step, two steps per iteration where the row allows, the byte reordering of
// convert/packed.cpp on 16-bit lanes.
#include <immintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

using Row8 = x86::AnyRow<8, 4, 4>;

template <typename Transform>
void Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  std::uint32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), Transform::Apply(a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), Transform::Apply(b));
  }
  if (i < pairs) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), Transform::Apply(a));
  }
}

struct GreyPair {
  static __m256i Apply(__m256i v) {
    return _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi16(0x00FF)),
                           _mm256_set1_epi16(-0x8000));
  }
};
struct SwapPair {
  static __m256i Apply(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
  }
};
struct SwapGreyPair {
  static __m256i Apply(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_set1_epi16(0x0080));
  }
};

}  // namespace

void InitConvertKernelsAvx2(ConvertKernels* k) {
  k->packed[kYuy2ToYuy2Grey] = Row8::Packed<Steps<GreyPair>, Yuy2ToYuy2Grey_C>;
  k->packed[kYuy2ToUyvy] = Row8::Packed<Steps<SwapPair>, Yuy2ToUyvy_C>;
  k->packed[kYuy2ToUyvyGrey] = Row8::Packed<Steps<SwapGreyPair>, Yuy2ToUyvyGrey_C>;
  InitPlanarKernelsAvx2(k);
  InitRgbKernelsAvx2(k);
  InitRgb16KernelsAvx2(k);
}

}  // namespace drk
