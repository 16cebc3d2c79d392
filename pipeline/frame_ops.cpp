// Picture operations of the frame routine on packed YUY2 rows: the expansion of packed 4:1:1
// payloads (5-bit luma, 6-bit chroma shared by four pixels) and left-to-right mirroring.
#include "pipeline/frame_ops.h"

#include <cstring>

namespace drk {

void ExpandPacked411(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t rows, std::ptrdiff_t pitch) {
  const std::uint32_t groups = width / 4;
  // Rows and groups from the last to the first: the YUY2 row is twice the size of the packed one,
  // so the expansion could run in place at a pitch of 2 x width.
  for (std::uint32_t j = rows; j-- > 0;) {
    const std::uint8_t* in = source + static_cast<std::size_t>(j) * width;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(j) * pitch;
    for (std::uint32_t g = groups; g-- > 0;) {
      const std::uint8_t s0 = in[4 * g], s1 = in[4 * g + 1], s2 = in[4 * g + 2], s3 = in[4 * g + 3];
      // Luma is five bits: pixel 0 in s0's low bits, pixel 1 from s0's top three and s1's low two,
      // and the same for pixels 2 and 3 in s2 and s3; chroma is the top six bits of s3 (U), s1 (V).
      const auto y0 = static_cast<std::uint8_t>(s0 * 8);
      const auto y1 = static_cast<std::uint8_t>(((s0 >> 5) | ((s1 & 3) << 3)) * 8);
      const auto y2 = static_cast<std::uint8_t>(s2 * 8);
      const auto y3 = static_cast<std::uint8_t>(((s2 >> 5) | ((s3 & 3) << 3)) * 8);
      const auto u = static_cast<std::uint8_t>(s3 & 0xFC);
      const auto v = static_cast<std::uint8_t>(s1 & 0xFC);
      const std::uint8_t pairs[8] = {y0, u, y1, v, y2, u, y3, v};
      std::memcpy(out + 8 * g, pairs, 8);
    }
  }
}

void MirrorRows(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                std::uint32_t height) {
  const std::uint32_t pairs = width / 2;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + r * rowBytes;
    std::uint8_t* out = destination + r * rowBytes;
    // Both ends are read before either is written, so the same buffer may be both; a middle pair
    // (i == n - 1 - i) only has its lumas swapped.
    for (std::uint32_t i = 0, k = pairs - 1; i < (pairs + 1) / 2; ++i, --k) {
      const std::uint8_t left[4] = {in[4 * i + 2], in[4 * i + 1], in[4 * i], in[4 * i + 3]};
      const std::uint8_t right[4] = {in[4 * k + 2], in[4 * k + 1], in[4 * k], in[4 * k + 3]};
      std::memcpy(out + 4 * i, right, 4);
      std::memcpy(out + 4 * k, left, 4);
    }
    // The lone pixel of an odd width has no partner; it goes across unchanged.
    if ((width & 1) != 0 && out != in) {
      out[rowBytes - 2] = in[rowBytes - 2];
      out[rowBytes - 1] = in[rowBytes - 1];
    }
  }
}

}  // namespace drk
