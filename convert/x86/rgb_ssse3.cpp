// SSSE3 forms of the 24- and 32-bit colour rows, plain, Mmx and grey results: four pairs (eight
// pixels) per step, the arithmetic of convert/x86/rgb_arith.h on 128-bit registers.
#include <tmmintrin.h>

#include <cstring>

#include "convert/x86/rgb_arith.h"

namespace drk {
namespace {

struct Ops {
  using V = __m128i;
  static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V Set8(std::int8_t x) { return _mm_set1_epi8(x); }
  static V Set16(std::int16_t x) { return _mm_set1_epi16(x); }
  static V Set32(std::int32_t x) { return _mm_set1_epi32(x); }
  static V Mask(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10, int a11, int a12, int a13, int a14, int a15) {
    return _mm_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2),
                         static_cast<char>(a3), static_cast<char>(a4), static_cast<char>(a5),
                         static_cast<char>(a6), static_cast<char>(a7), static_cast<char>(a8),
                         static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                         static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14),
                         static_cast<char>(a15));
  }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V SubSatU16(V a, V b) { return _mm_subs_epu16(a, b); }
  static V Srli16(int n, V a) { return _mm_srli_epi16(a, n); }
  static V Slli16(int n, V a) { return _mm_slli_epi16(a, n); }
  static V Srai16(int n, V a) { return _mm_srai_epi16(a, n); }
  static V MulHrs(V a, V b) { return _mm_mulhrs_epi16(a, b); }
  static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V Min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
  static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V Shuffle8(V a, V m) { return _mm_shuffle_epi8(a, m); }
  static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V PackS16(V a, V b) { return _mm_packs_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
};

void Store128(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The eight pixels of one vector (B G R 0 words of pixels 0-3 and 4-7) into the output. `last`
// is true for the last vector of a call: the 24-bit store then writes no byte past its pixels.
struct Stores {
  static void Store32(std::uint8_t* out, __m128i lo, __m128i hi, bool) {
    Store128(out, lo);
    Store128(out + 16, hi);
  }
  static void Store32KeepFourth(std::uint8_t* out, __m128i lo, __m128i hi, bool) {
    const __m128i fourth = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    Store128(out, _mm_or_si128(lo, _mm_and_si128(Ops::Load(out), fourth)));
    Store128(out + 16, _mm_or_si128(hi, _mm_and_si128(Ops::Load(out + 16), fourth)));
  }
  // 12 bytes per four pixels; each 16-byte store's last four bytes are rewritten by the next one.
  static void Store24(std::uint8_t* out, __m128i lo, __m128i hi, bool last) {
    Store128(out, x86::Compact24<Ops>(lo));
    const __m128i second = x86::Compact24<Ops>(hi);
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

void InitConvertKernelsSsse3(ConvertKernels* k) {
  x86::ColourRows<Ops, Stores>::Init(k);
}

}  // namespace drk
