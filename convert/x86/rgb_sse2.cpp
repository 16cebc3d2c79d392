// SSE2 forms of the 24- and 32-bit Mmx colour rows, for processors without SSSE3: pair by pair,
// the lanes of the 24/32-bit block read as they are (each pair's chroma term once, both pixels by
// one saturating addition and one narrowing), which is the C form's arithmetic on 16-bit lanes.
#include <emmintrin.h>

#include <cstring>

#include "convert/kernels.h"
#include "convert/rgb.h"

namespace drk {
namespace {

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

}  // namespace

void InitRgbKernelsSse2(ConvertKernels* k) {
  k->rgb[kRgb24Mmx] = Rgb24Mmx;
  k->rgb[kRgb32Mmx] = Rgb32Mmx;
}

}  // namespace drk
