// SPDX-License-Identifier: BSD-2-Clause
// SSSE3 form of the interpolated horizontal stretcher's row: wherever four runs in a row double
// their source pairs (the runs of a stretch near two times), the four pairs are made into their
// eight destination pairs at once: the lumas between the two lumas of a pair and between a pair's
// second luma and the next pair's first are the exact truncated means (a & b) + ((a ^ b) >> 1),
// and byte shuffles put the lumas and the pairs' chroma in place. Other runs, the row's first run
// (which fills the lone pixel of an odd width) and the runs that the row's start cuts short go
// to the C form's run. Each step loads its source pairs before it stores: its destination starts
// at or after its first source pair, and the pairs to its left are still unread.
#include <tmmintrin.h>

#include <algorithm>

#include "pipeline/frame_kernels.h"
#include "pipeline/stretch.h"
#include "pipeline/stretch_rows.h"

namespace drk {
namespace {

inline __m128i FloorMean(__m128i a, __m128i b) {
  const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7F));
  return _mm_add_epi8(_mm_and_si128(a, b), half);
}

bool StretchWidthInterpolatedRow_Ssse3(const std::uint8_t* in, std::uint8_t* row,
                                       std::uint32_t width, std::uint32_t newWidth,
                                       const std::uint8_t* table) {
  constexpr std::uint32_t kMaxRuns = kStretchTableSize - kStretchRunsOffset;
  const std::uint32_t a = std::min(width / 2 - 2, kMaxRuns);
  const std::uint8_t* runs = table + kStretchRunsOffset;
  const std::uint32_t outPairs = newWidth / 2;
  // Pairs i and i + 1 of a register of four source pairs (pixels y0 u y1 v): y0 u m v, y1 u n v
  // with m the mean of y0 and y1, n the mean of y1 and the next y0. From the source (s), the
  // means of a pair's lumas (x, at the pair's first byte) and the means across pairs (y, at the
  // pair's third byte).
  const __m128i sLow = _mm_setr_epi8(0, 1, -1, 3, 2, 1, -1, 3, 4, 5, -1, 7, 6, 5, -1, 7);
  const __m128i xLow = _mm_setr_epi8(-1, -1, 0, -1, -1, -1, -1, -1, -1, -1, 4, -1, -1, -1, -1, -1);
  const __m128i yLow = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1, 6, -1);
  const __m128i eight = _mm_set1_epi8(8);
  const __m128i sHigh =
      _mm_add_epi8(sLow, _mm_and_si128(eight, _mm_cmpgt_epi8(sLow, _mm_set1_epi8(-1))));
  const __m128i xHigh =
      _mm_add_epi8(xLow, _mm_and_si128(eight, _mm_cmpgt_epi8(xLow, _mm_set1_epi8(-1))));
  const __m128i yHigh =
      _mm_add_epi8(yLow, _mm_and_si128(eight, _mm_cmpgt_epi8(yLow, _mm_set1_epi8(-1))));
  std::uint32_t pos = outPairs;
  std::uint32_t k = 0;
  while (k < a && pos > 0) {
    if (k > 0 && k + 4 <= a && pos >= 8 && runs[k] == 2 && runs[k + 1] == 2 && runs[k + 2] == 2 &&
        runs[k + 3] == 2) {
      // Source pairs a - 4 - k to a - 1 - k, and the first luma of the pair after them.
      const std::uint8_t* p = in + 4 * static_cast<std::size_t>(a - 4 - k);
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
      const __m128i x = FloorMean(s, _mm_srli_si128(s, 2));
      const __m128i y = FloorMean(s, _mm_slli_si128(next, 2));
      const __m128i low =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s, sLow), _mm_shuffle_epi8(x, xLow)),
                       _mm_shuffle_epi8(y, yLow));
      const __m128i high =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s, sHigh), _mm_shuffle_epi8(x, xHigh)),
                       _mm_shuffle_epi8(y, yHigh));
      std::uint8_t* out = row + 4 * static_cast<std::size_t>(pos - 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
      pos -= 8;
      k += 4;
      continue;
    }
    std::uint32_t n = runs[k];
    if (n == 0) return false;
    n = std::min(n, pos);
    StretchInterpolatedRun(in + 4 * (a - 1 - k), row + 4 * static_cast<std::size_t>(pos - n), n,
                           table);
    if (pos == outPairs) FillLonePixel(row, newWidth);
    pos -= n;
    ++k;
  }
  return true;
}

}  // namespace

void InitStretchKernelsSsse3(FrameKernels* k) {
  k->stretchWidth[kStretchWidthInterpolated] = StretchWidthInterpolatedRow_Ssse3;
}

}  // namespace drk
