// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) forms of the packed copies and their level's upgrade of the table: sixteen
// pairs (64 bytes) per step, two steps per iteration where the row allows, the byte reordering of
// convert/packed.cpp on 16-bit lanes.
#include <immintrin.h>

#include "convert/x86/any_row.h"

namespace drk {
namespace {

using Row16 = x86::AnyRow<16, 4, 4>;

template <typename Transform>
void Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  std::uint32_t i = 0;
  for (; i + 32 <= pairs; i += 32) {
    const __m512i a = _mm512_loadu_si512(in + 4 * i);
    const __m512i b = _mm512_loadu_si512(in + 4 * i + 64);
    _mm512_storeu_si512(out + 4 * i, Transform::Apply(a));
    _mm512_storeu_si512(out + 4 * i + 64, Transform::Apply(b));
  }
  if (i < pairs) _mm512_storeu_si512(out + 4 * i, Transform::Apply(_mm512_loadu_si512(in + 4 * i)));
}

struct GreyPair {
  static __m512i Apply(__m512i v) {
    return _mm512_or_si512(_mm512_and_si512(v, _mm512_set1_epi16(0x00FF)),
                           _mm512_set1_epi16(-0x8000));
  }
};
struct SwapPair {
  static __m512i Apply(__m512i v) {
    return _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_srli_epi16(v, 8));
  }
};
struct SwapGreyPair {
  static __m512i Apply(__m512i v) {
    return _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_set1_epi16(0x0080));
  }
};

}  // namespace

void InitConvertKernelsAvx512(ConvertKernels* k) {
  k->packed[kYuy2ToYuy2Grey] = Row16::Packed<Steps<GreyPair>, Yuy2ToYuy2Grey_C>;
  k->packed[kYuy2ToUyvy] = Row16::Packed<Steps<SwapPair>, Yuy2ToUyvy_C>;
  k->packed[kYuy2ToUyvyGrey] = Row16::Packed<Steps<SwapGreyPair>, Yuy2ToUyvyGrey_C>;
  InitPlanarKernelsAvx512(k);
  InitRgbKernelsAvx512(k);
  // The 16-bit colour rows keep their AVX2 form (sixteen-lane gathers from the 128 KB block were
  // measured slower than eight-lane ones: 0.55-0.57 against 0.53-0.54 ms, 1280 x 1024); the 16-bit
  // grey row's block fits in registers.
  InitRgb16KernelsAvx512(k);
}

}  // namespace drk
