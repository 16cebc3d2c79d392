// SPDX-License-Identifier: BSD-2-Clause
// The stores of the 128-bit colour rows (SSE2 and SSSE3): eight pixels, as the B G R 0 words of
// pixels 0-3 (lo) and 4-7 (hi), into 32- or 24-bit output. `Compact` turns four pixels' words into
// their 12 bytes of 24-bit colour, the last four bytes zero; `last` is true for the last vector
// of a call, whose 24-bit store then writes no byte past its pixels.
//
// Included only by the vector files; everything here has internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace drk::x86 {
namespace {

inline void Store128(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <__m128i (*Compact)(__m128i)>
struct Stores128 {
  static __m128i Load32(const std::uint8_t* in) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  }
  static __m128i Load24(const std::uint8_t* in) { return Load32(in); }
  static void Store32(std::uint8_t* out, __m128i lo, __m128i hi, bool) {
    Store128(out, lo);
    Store128(out + 16, hi);
  }
  static void Store32KeepFourth(std::uint8_t* out, __m128i lo, __m128i hi, bool) {
    const __m128i fourth = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    const auto* in = reinterpret_cast<const __m128i*>(out);
    Store128(out, _mm_or_si128(lo, _mm_and_si128(_mm_loadu_si128(in), fourth)));
    Store128(out + 16, _mm_or_si128(hi, _mm_and_si128(_mm_loadu_si128(in + 1), fourth)));
  }
  // 12 bytes per four pixels; each 16-byte store's last four bytes are rewritten by the next one.
  static void Store24(std::uint8_t* out, __m128i lo, __m128i hi, bool last) {
    Store128(out, Compact(lo));
    const __m128i second = Compact(hi);
    if (!last) {
      Store128(out + 12, second);
      return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
    const auto tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(second, 8)));
    std::memcpy(out + 20, &tail, 4);
  }
};

}  // namespace
}  // namespace drk::x86
