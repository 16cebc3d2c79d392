// SPDX-License-Identifier: BSD-2-Clause
// SSE2 level of the error diffusion. The diffusion is serial along a row, so what this level
// changes is the length of that chain: the C form adds the error above and the carried error as
// one packed word, halves it and masks each byte, which is the same as halving each channel's sum
// on its own whenever no byte of either error reaches 128 (no byte's sum then spills into the
// next). This form checks that with SSE2 (the error tables, the error row and the carry) and then
// runs each channel as its own chain, one look-up per pixel and channel; otherwise the row goes
// through the C form. The error row is written with the same packed words either way.
#include <emmintrin.h>

#include <initializer_list>

#include "palette/palette.h"
#include "palette/palette_kernels.h"

namespace drk {
namespace {

constexpr std::uint32_t kTableBytes = 352;

// True when every byte of the three error tables, the low three bytes of the `pixels` error row
// words and the carry are below 128.
bool ErrorsBelowHalf(const DitherTable* t, const std::uint32_t* errorRow, std::uint32_t pixels,
                     std::uint32_t carry) {
  __m128i high = _mm_setzero_si128();
  for (const std::uint8_t* e : {t->lumaError, t->uError, t->vError}) {
    for (std::uint32_t i = 0; i < kTableBytes; i += 16) {
      high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i)));
    }
  }
  const __m128i words = _mm_set1_epi32(0x00808080);
  std::uint32_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    high = _mm_or_si128(
        high,
        _mm_and_si128(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(errorRow + x))));
  }
  std::uint32_t rest = carry;
  for (; x < pixels; ++x) rest |= errorRow[x];
  return _mm_movemask_epi8(high) == 0 && (rest & 0x808080) == 0;
}

// The carried error of each channel, and one pixel of the split chains.
struct Channels {
  const DitherTable* t;
  std::uint32_t* errorRow;
  std::uint32_t y, u, v;

  std::uint8_t Pixel(std::uint32_t x, std::uint32_t sy, std::uint32_t su, std::uint32_t sv) {
    const std::uint32_t above = errorRow[x];
    // s + ((e + c) >> 1) is (2s + e + c) >> 1: the part off the chain is added first.
    const std::uint32_t yi = (2 * sy + (above >> 16 & 0xFF) + y) >> 1;
    const std::uint32_t ui = (2 * su + (above >> 8 & 0xFF) + u) >> 1;
    const std::uint32_t vi = (2 * sv + (above & 0xFF) + v) >> 1;
    y = t->lumaError[yi];
    u = t->uError[ui];
    v = t->vError[vi];
    errorRow[x] = y << 16 | u << 8 | v;
    return t->workingCellMap[t->lumaLevel[yi] + t->uLevel[ui] + t->vLevel[vi]];
  }
  std::uint32_t Carry() const { return y << 16 | u << 8 | v; }
};

std::uint32_t LeftToRight(const DitherTable* table, std::uint32_t* errorRow,
                          const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                          std::uint32_t carry) {
  if (!ErrorsBelowHalf(table, errorRow, 2 * pairs, carry)) {
    return DiffuseLeftToRight_C(table, errorRow, yuy2, out, pairs, carry);
  }
  Channels c{table, errorRow, carry >> 16 & 0xFF, carry >> 8 & 0xFF, carry & 0xFF};
  for (std::uint32_t p = 0; p < pairs; ++p) {
    const std::uint8_t* q = yuy2 + 4 * p;
    out[2 * p] = c.Pixel(2 * p, q[0], q[1], q[3]);
    out[2 * p + 1] = c.Pixel(2 * p + 1, q[2], q[1], q[3]);
  }
  return pairs != 0 ? c.Carry() : carry;
}

std::uint32_t RightToLeft(const DitherTable* table, std::uint32_t* errorRow,
                          const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                          std::uint32_t carry) {
  if (!ErrorsBelowHalf(table, errorRow, 2 * pairs, carry)) {
    return DiffuseRightToLeft_C(table, errorRow, yuy2, out, pairs, carry);
  }
  Channels c{table, errorRow, carry >> 16 & 0xFF, carry >> 8 & 0xFF, carry & 0xFF};
  for (std::uint32_t p = pairs; p-- > 0;) {
    const std::uint8_t* q = yuy2 + 4 * p;
    out[2 * p + 1] = c.Pixel(2 * p + 1, q[2], q[1], q[3]);
    out[2 * p] = c.Pixel(2 * p, q[0], q[1], q[3]);
  }
  return pairs != 0 ? c.Carry() : carry;
}

}  // namespace

void InitPaletteKernelsSse2(PaletteKernels* k) {
  k->diffuse[kDiffuseLeftToRight] = LeftToRight;
  k->diffuse[kDiffuseRightToLeft] = RightToLeft;
}

}  // namespace drk
