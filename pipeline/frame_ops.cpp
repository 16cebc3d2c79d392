// SPDX-License-Identifier: BSD-2-Clause
// Picture operations of the frame routine on packed YUY2 rows: the expansion of packed 4:1:1
// payloads (5-bit luma, 6-bit chroma shared by four pixels) and left-to-right mirroring, row by
// row through the active level's frame kernels.
#include "pipeline/frame_ops.h"

#include "pipeline/frame_kernels.h"

namespace drk {

void ExpandPacked411(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t rows, std::ptrdiff_t pitch) {
  const Expand411Row expand = ActiveFrameKernels().expand411;
  // Rows from the last to the first, and each row from its end: the YUY2 row is twice the size
  // of the packed one, so the expansion could run in place at a pitch of 2 x width.
  for (std::uint32_t j = rows; j-- > 0;) {
    expand(source + static_cast<std::size_t>(j) * width,
           destination + static_cast<std::ptrdiff_t>(j) * pitch, width / 4);
  }
}

void MirrorRows(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                std::uint32_t height) {
  const MirrorRow mirror = ActiveFrameKernels().mirror;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + r * rowBytes;
    std::uint8_t* out = destination + r * rowBytes;
    mirror(in, out, width / 2);
    // The lone pixel of an odd width has no partner; it goes across unchanged.
    if ((width & 1) != 0 && out != in) {
      out[rowBytes - 2] = in[rowBytes - 2];
      out[rowBytes - 1] = in[rowBytes - 1];
    }
  }
}

}  // namespace drk
