// SPDX-License-Identifier: BSD-2-Clause
// AVX-512 (F, BW, VL) form of the grey map look-up: 64 pixels per step. The 256-byte map is held
// as sixteen 16-byte parts, each in every quarter of a register; every part looks up the low
// nibbles of all 64 lumas with one byte shuffle, and the high nibble's four bits then pick among
// the sixteen results in a tree of byte-masked blends (eight by bit 4, four by bit 5, two by bit
// 6, one by bit 7): fifteen blends and four tests where the AVX2 form compares and blends fifteen
// times.
#include <immintrin.h>

#include "palette/palette_kernels.h"

namespace drk {
namespace {

void GreySteps(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
               const std::uint8_t* map) {
  __m512i parts[16];
  for (int k = 0; k < 16; ++k) {
    // (The zero-masking form: GCC 12's plain one starts from an "undefined" register that its
    // uninitialized warning reports in this loop.)
    parts[k] = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * k)));
  }
  const __m512i low = _mm512_set1_epi16(0x00FF), nibble = _mm512_set1_epi8(0x0F);
  // packus works within quarters: its 64-bit words back in row order.
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  for (std::uint32_t i = 0; i < pixels; i += 64) {
    const __m512i a = _mm512_loadu_si512(yuy2 + 2 * i);
    const __m512i b = _mm512_loadu_si512(yuy2 + 2 * i + 64);
    const __m512i y = _mm512_permutexvar_epi64(
        order, _mm512_packus_epi16(_mm512_and_si512(a, low), _mm512_and_si512(b, low)));
    const __m512i index = _mm512_and_si512(y, nibble);
    auto look = [&](int k) { return _mm512_shuffle_epi8(parts[k], index); };
    auto bit = [&](int n) {
      return _mm512_test_epi8_mask(y, _mm512_set1_epi8(static_cast<char>(16 << n)));
    };
    // The part of each luma's high nibble: by bit 4 between parts 2j and 2j + 1, then by bit 5
    // between those pairs, and so on.
    const __mmask64 b4 = bit(0), b5 = bit(1), b6 = bit(2), b7 = bit(3);
    auto pick = [](__mmask64 m, __m512i clear, __m512i set) {
      return _mm512_mask_blend_epi8(m, clear, set);
    };
    auto quarter = [&](int k) {
      return pick(b5, pick(b4, look(k), look(k + 1)), pick(b4, look(k + 2), look(k + 3)));
    };
    const __m512i r = pick(b7, pick(b6, quarter(0), quarter(4)), pick(b6, quarter(8), quarter(12)));
    _mm512_storeu_si512(out + i, r);
  }
}

// Whole steps here, the rest of the row through the C form.
void Grey(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
          const std::uint8_t* map) {
  const std::uint32_t whole = pixels & ~63u;
  if (whole != 0) GreySteps(yuy2, out, whole, map);
  if (whole != pixels) GreyRow_C(yuy2 + 2 * whole, out + whole, pixels - whole, map);
}

}  // namespace

void InitPaletteKernelsAvx512(PaletteKernels* k) {
  k->grey = Grey;
}

}  // namespace drk
