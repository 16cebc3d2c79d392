// SPDX-License-Identifier: BSD-2-Clause
// The pieces of the horizontal stretchers' rows that their C forms and vector forms share: the
// lone last pixel of an odd-width row and one run of the interpolated stretcher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

// The lone last pixel of an odd-width destination row, from the last pair written.
inline void FillLonePixel(std::uint8_t* row, std::uint32_t newWidth) {
  if ((newWidth & 1) == 0 || newWidth < 2) return;
  const std::uint8_t* last = row + 2 * static_cast<std::size_t>(newWidth) - 6;
  row[2 * static_cast<std::size_t>(newWidth) - 2] = last[2];  // Y1
  row[2 * static_cast<std::size_t>(newWidth) - 1] = last[1];  // U
}

inline void PutPair(std::uint8_t* out, std::uint32_t y0, std::uint8_t u, std::uint32_t y1,
                    std::uint8_t v) {
  out[0] = static_cast<std::uint8_t>(y0);
  out[1] = u;
  out[2] = static_cast<std::uint8_t>(y1);
  out[3] = v;
}

// The `n` (1 to 4) destination pairs at `out` made from source pair `p` (and the luma of the pair
// after it); `t` is the thirds part of the stretch table. Every read comes before the first write.
inline void StretchInterpolatedRun(const std::uint8_t* p, std::uint8_t* out, std::uint32_t n,
                                   const std::uint8_t* t) {
  const std::uint32_t y0 = p[0], y1 = p[2], yn = p[4];
  const std::uint8_t u = p[1], v = p[3];
  switch (n) {
    case 1:
      PutPair(out, y0, u, y1, v);
      break;
    case 2:
      PutPair(out, y0, u, (y0 + y1) >> 1, v);
      PutPair(out + 4, y1, u, (y1 + yn) >> 1, v);
      break;
    case 3:
      PutPair(out, y0, u, t[2 * y0 + y1], v);
      PutPair(out + 4, t[y0 + 2 * y1], u, y1, v);
      PutPair(out + 8, t[2 * y1 + yn], u, t[y1 + 2 * yn], v);
      break;
    default:  // 4
      PutPair(out, y0, u, (3 * y0 + y1) >> 2, v);
      PutPair(out + 4, (y0 + y1) >> 1, u, (y0 + 3 * y1) >> 2, v);
      PutPair(out + 8, y1, u, (3 * y1 + yn) >> 2, v);
      PutPair(out + 12, (y1 + yn) >> 1, u, (y1 + 3 * yn) >> 2, v);
      break;
  }
}

}  // namespace drk
