// SPDX-License-Identifier: BSD-2-Clause
// SSE2 forms of the shrinkers' row kernels: one target pixel's n samples summed with all three
// channels in the lanes of one register, and the truncated means (of a row's samples, then of the
// block's rows) taken by multiplying in double precision. For a sum s of n samples, floor(s / n) is
// s x (1 / n) + 2^-20 truncated: the product is within s / n x 2^-52 of s / n (far below 2^-20),
// and when s / n is not whole it is at least 1 / n from the next whole number, which is more than
// 2^-20 while n stays below 2^20. The sums must also fit the 32-bit lanes: a 16-bit pixel's third
// channel is summed as its masked bits (up to 31 x 1024 a sample), so blocks stop at 2^16 - 1
// samples. Larger blocks, and the pixels whose samples reach the row's end, go to the C form. The
// block means take sums below 2^24, so the same argument holds for them.
#include <emmintrin.h>

#include "pipeline/x86/frame_any_row.h"

namespace drk {
namespace {

constexpr std::uint32_t kLargestBlock = (1u << 16) - 1;

// Sixteen-bit pixels: the pixel in every lane, masked to its channel; the masks leave channel c
// scaled by 32^c, which the scale of its lane takes back out (powers of two, exactly).
struct Pixels16 {
  static constexpr std::uint32_t kBytes = 2, kReadBytes = 2;
  static __m128i Lanes(const std::uint8_t* p) {
    const std::uint32_t pixel = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
    return _mm_and_si128(_mm_set1_epi32(static_cast<int>(pixel)),
                         _mm_setr_epi32(0x1F, 0x1F << 5, 0x1F << 10, 0));
  }
  static constexpr double kScale[4] = {1.0, 1.0 / 32, 1.0 / 1024, 0.0};
};
// Twenty-four-bit pixels are read four bytes at a time: the fourth byte (the next pixel's first)
// lands in the unused lane, and the pixel read must not be a row's last.
struct Pixels24 {
  static constexpr std::uint32_t kBytes = 3, kReadBytes = 4;
  static __m128i Lanes(const std::uint8_t* p) {
    std::int32_t word;
    __builtin_memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  }
  static constexpr double kScale[4] = {1.0, 1.0, 1.0, 0.0};
};
struct Pixels32 {
  static constexpr std::uint32_t kBytes = 4, kReadBytes = 4;
  static __m128i Lanes(const std::uint8_t* p) { return Pixels24::Lanes(p); }
  static constexpr double kScale[4] = {1.0, 1.0, 1.0, 0.0};
};

template <typename Format, ShrinkRow kTail>
void Shrink(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0, std::uint32_t count,
            std::uint32_t iw, std::uint32_t step, std::uint32_t n) {
  // The pixels whose every read stays inside the row: the last sample's bytes, and for 24-bit
  // pixels the byte after it.
  const std::uint32_t wideRead = Format::kReadBytes > Format::kBytes ? 1 : 0;
  std::uint32_t whole = 0;
  if (n <= kLargestBlock && n + wideRead <= iw) {
    const std::uint32_t lastStart = iw - n - wideRead;  // the last first column that fits
    const std::uint64_t fits = step == 0 ? count : std::uint64_t{lastStart} / step + 1;
    whole = fits <= x0 ? 0 : (fits - x0 < count ? static_cast<std::uint32_t>(fits - x0) : count);
  }
  const double reciprocal = 1.0 / n;
  const __m128d scaleLow =
      _mm_setr_pd(Format::kScale[0] * reciprocal, Format::kScale[1] * reciprocal);
  const __m128d scaleHigh = _mm_setr_pd(Format::kScale[2] * reciprocal, 0.0);
  const __m128d nudge = _mm_set1_pd(1.0 / (1u << 20));
  for (std::uint32_t i = 0; i < whole; ++i) {
    const std::uint8_t* p = in + static_cast<std::size_t>(x0 + i) * step * Format::kBytes;
    __m128i sum = _mm_setzero_si128();
    for (std::uint32_t k = 0; k < n; ++k)
      sum = _mm_add_epi32(sum, Format::Lanes(p + k * Format::kBytes));
    const __m128i low =
        _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(sum), scaleLow), nudge));
    const __m128i high = _mm_cvttpd_epi32(
        _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)), scaleHigh), nudge));
    std::uint32_t* t = totals + 3 * i;
    t[0] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(low));
    t[1] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(low, 4)));
    t[2] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(high));
  }
  if (whole != count) kTail(in, totals + 3 * whole, x0 + whole, count - whole, iw, step, n);
}

// Eight means per step by the same multiply; the low 16 bits of each, as the C form keeps them.
inline __m128i Means4(const std::uint32_t* totals, __m128d scale, __m128d nudge) {
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(totals));
  const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(t), scale), nudge));
  const __m128i high =
      _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(t, 8)), scale), nudge));
  const __m128i four = _mm_unpacklo_epi64(low, high);
  return _mm_srai_epi32(_mm_slli_epi32(four, 16), 16);
}

void ShrinkMeans(const std::uint32_t* totals, std::uint16_t* means, std::uint32_t count,
                 std::uint32_t n) {
  const std::uint32_t whole = n <= kLargestBlock ? count & ~7u : 0;
  const __m128d scale = _mm_set1_pd(1.0 / n);
  const __m128d nudge = _mm_set1_pd(1.0 / (1u << 20));
  for (std::uint32_t i = 0; i < whole; i += 8) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(means + i),
        _mm_packs_epi32(Means4(totals + i, scale, nudge), Means4(totals + i + 4, scale, nudge)));
  }
  if (whole != count) ShrinkMeanRow_C(totals + whole, means + whole, count - whole, n);
}

}  // namespace

void InitShrinkKernelsSse2(FrameKernels* k) {
  k->shrinkMean = ShrinkMeans;
  k->shrink[kShrinkRgb16] = Shrink<Pixels16, ShrinkRow16_C>;
  k->shrink[kShrinkRgb24] = Shrink<Pixels24, ShrinkRow24_C>;
  k->shrink[kShrinkRgb32] = Shrink<Pixels32, ShrinkRow32_C>;
}

}  // namespace drk
