// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the 24- and 32-bit colour rows, for processors without SSSE3. The plain results
// read the guard-bit packed words of the block four pairs at a time and do the clamp table's work
// in 32- and 16-bit lanes; the 32-bit grey result is the arithmetic of convert/x86/rgb_arith.h
// on 128-bit registers (the SSSE3 instructions it uses stated in SSE2 ones with the same
// results); the Mmx results go pair by pair from the lanes of the block read as they are (each
// pair's chroma term once, both pixels by one saturating addition and one narrowing), the C
// form's arithmetic on 16-bit lanes.
#include <emmintrin.h>

#include <cstring>

#include "convert/kernels.h"
#include "convert/rgb.h"
#include "convert/x86/rgb_arith.h"
#include "convert/x86/stores128.h"

namespace drk {
namespace {

struct Ops {
  using V = __m128i;
  static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V Set8(std::int8_t x) { return _mm_set1_epi8(x); }
  static V Set16(std::int16_t x) { return _mm_set1_epi16(x); }
  static V Set32(std::int32_t x) { return _mm_set1_epi32(x); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V SubSatU16(V a, V b) { return _mm_subs_epu16(a, b); }
  static V Srli16(int n, V a) { return _mm_srli_epi16(a, n); }
  static V Slli16(int n, V a) { return _mm_slli_epi16(a, n); }
  static V Srai16(int n, V a) { return _mm_srai_epi16(a, n); }
  // The rounding high multiply (a b + 2^14) >> 15 from the product's halves: twice the high half,
  // plus (low + 2^14) >> 15, which depends only on the low half's top two bits t: (t + 1) >> 1.
  static V MulHrs(V a, V b) {
    const V high = _mm_mulhi_epi16(a, b);
    const V round = _mm_srli_epi16(
        _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, b), 14), _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_add_epi16(high, high), round);
  }
  static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
  static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V DupEven16(V a) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(2, 2, 0, 0)),
                               _MM_SHUFFLE(2, 2, 0, 0));
  }
  static V DupOdd16(V a) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 1, 1)),
                               _MM_SHUFFLE(3, 3, 1, 1));
  }
  static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
};

// Four pixels' B G R 0 words into their 12 bytes of 24-bit colour (the last four bytes zero):
// within each 64-bit half the second pixel moves down one byte, then the high half two.
__m128i Compact24(__m128i q) {
  const __m128i first = _mm_set_epi32(0, -1, 0, -1);
  const __m128i second =
      _mm_set_epi32(0xFFFF, static_cast<int>(0xFF000000u), 0xFFFF, static_cast<int>(0xFF000000u));
  const __m128i six =
      _mm_or_si128(_mm_and_si128(q, first), _mm_and_si128(_mm_srli_epi64(q, 8), second));
  const __m128i low = _mm_set_epi32(0, 0, -1, -1);
  return _mm_or_si128(_mm_and_si128(six, low), _mm_srli_si128(_mm_andnot_si128(low, six), 2));
}

using Stores = x86::Stores128<Compact24>;

__m128i Lanes(const std::int16_t (&words)[4]) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words));
}

// B G R X bytes of both pixels of each pair, the fourth byte 0 (as the C form writes it).
template <typename Store>
void Pairs(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
           const ConversionTables* tables, std::size_t pairBytes, Store store) {
  const auto& t = *reinterpret_cast<const PackedRgbTables*>(tables);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (std::uint32_t i = 0; i < pairs; ++i, in += 4, out += pairBytes) {
    const __m128i c = _mm_adds_epi16(Lanes(t.uWords[in[1]]), Lanes(t.vWords[in[3]]));
    const __m128i p =
        _mm_adds_epi16(_mm_unpacklo_epi64(Lanes(t.yWords[in[0]]), Lanes(t.yWords[in[2]])),
                       _mm_unpacklo_epi64(c, c));
    store(out, _mm_and_si128(_mm_packus_epi16(p, p), colour));
  }
}

void Rgb24Mmx(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
              const ConversionTables* tables) {
  Pairs(in, out, pairs, tables, 6, [](std::uint8_t* o, __m128i bytes) {
    const auto left = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    const auto right = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(bytes, 32)));
    const std::uint64_t q = left | static_cast<std::uint64_t>(right) << 24;
    std::memcpy(o, &q, 6);
  });
}

void Rgb32Mmx(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
              const ConversionTables* tables) {
  Pairs(in, out, pairs, tables, 8, [](std::uint8_t* o, __m128i bytes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), bytes);
  });
}

// The plain result of four pairs from the guard-bit packed words of the block: each pair's chroma
// word and both pixels' luma words in 32-bit lanes, one addition per pixel, then each 10-bit field
// sign-extended, so that narrowing with unsigned saturation and capping at 254 does what the clamp
// table does (0-253 as they are, 254-511 to 254, 512-1023 to 0).
__m128i Words(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                        _mm_cvtsi32_si128(static_cast<int>(b)));
  const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(c)),
                                        _mm_cvtsi32_si128(static_cast<int>(d)));
  return _mm_unpacklo_epi64(ab, cd);
}

template <void (*Store)(std::uint8_t*, __m128i, __m128i, bool), std::uint32_t kPairBytes>
void PlainSteps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                const ConversionTables* tables) {
  const auto& t = *reinterpret_cast<const PackedRgbTables*>(tables);
  const __m128i top = _mm_set1_epi8(static_cast<char>(254));
  for (std::uint32_t i = 0; i < pairs; i += 4, in += 16, out += 4 * kPairBytes) {
    const __m128i chroma = _mm_add_epi32(
        Words(t.uPacked[in[1]], t.uPacked[in[5]], t.uPacked[in[9]], t.uPacked[in[13]]),
        Words(t.vPacked[in[3]], t.vPacked[in[7]], t.vPacked[in[11]], t.vPacked[in[15]]));
    const __m128i p0 = _mm_add_epi32(
        _mm_unpacklo_epi32(chroma, chroma),
        Words(t.yPacked[in[0]], t.yPacked[in[2]], t.yPacked[in[4]], t.yPacked[in[6]]));
    const __m128i p1 = _mm_add_epi32(
        _mm_unpackhi_epi32(chroma, chroma),
        Words(t.yPacked[in[8]], t.yPacked[in[10]], t.yPacked[in[12]], t.yPacked[in[14]]));
    auto field = [](__m128i p, int shift) {
      return _mm_srai_epi32(_mm_sll_epi32(p, _mm_cvtsi32_si128(22 - shift)), 22);
    };
    const __m128i b = _mm_packs_epi32(field(p0, 0), field(p1, 0));
    const __m128i g = _mm_packs_epi32(field(p0, 11), field(p1, 11));
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(p0, 22), _mm_srai_epi32(p1, 22));
    const __m128i bg = _mm_packus_epi16(b, g);
    const __m128i r0 = _mm_packus_epi16(r, _mm_setzero_si128());
    const __m128i br = _mm_unpacklo_epi8(bg, r0);
    const __m128i g0 = _mm_unpackhi_epi8(bg, r0);
    Store(out, _mm_min_epu8(_mm_unpacklo_epi8(br, g0), top),
          _mm_min_epu8(_mm_unpackhi_epi8(br, g0), top), i + 4 == pairs);
  }
}

}  // namespace

// Each entry where its SSE2 form beats the C form: the 24-bit grey row's byte compaction costs
// more in SSE2 than the C form's table reads, so that row keeps its C form.
void InitRgbKernelsSse2(ConvertKernels* k) {
  using Rows = x86::ColourRows<Ops, Stores>;
  using Row24 = x86::AnyRow<4, 4, 6>;
  using Row32 = x86::AnyRow<4, 4, 8>;
  k->rgb[kRgb24Mmx] = Rgb24Mmx;
  k->rgb[kRgb32Mmx] = Rgb32Mmx;
  k->rgb[kRgb32Grey] =
      Row32::Rgb<Rows::Steps<x86::Result::kGrey, Stores::Store32, 8, Stores::Load32>,
                 Yuy2ToRgb32Grey_C>;
  k->rgb[kRgb24] = Row24::Rgb<PlainSteps<Stores::Store24, 6>, Yuy2ToRgb24_C>;
  k->rgb[kRgb32] = Row32::Rgb<PlainSteps<Stores::Store32KeepFourth, 8>, Yuy2ToRgb32_C>;
  k->rgb[kRgb32ZeroFourth] = Row32::Rgb<PlainSteps<Stores::Store32, 8>, Yuy2ToRgb32ZeroFourth_C>;
}

}  // namespace drk
