// SPDX-License-Identifier: BSD-2-Clause
// Repacks through libyuv and the BT.601 colour conversions.
#include "media/pixel_convert.h"

#include <algorithm>
#include <cstddef>

#include "libyuv/planar_functions.h"

namespace drk::media {
namespace {

// Converts pictures between packed and planar 4:2:2 through libyuv, and whole frames to RGB one
// pixel at a time with integer BT.601 arithmetic. Two of the 4:2:2 functions work out plane
// positions from width and height in one contiguous buffer, while the third takes the caller's
// pointers and strides. FrameToRgb branches on the format's family: its YUV branches end in
// YuvToRgb, which clamps each channel here, and the others copy or widen stored channels. No state
// is kept between calls, and the caller provides every buffer.
std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void PackedToPlanar422(const std::uint8_t* packed, bool uyvy, int width, int height,
                       std::uint8_t* planes, bool bottomUp) {
  const int w = width;
  const int pairs = width / 2;
  std::uint8_t* yPlane = planes;
  // The planes adjoin without padding: a 4 x 2 picture has Y at 0, U at 8 and V at 12, 16 bytes in
  // all. The casts come before the multiplication so that the product is not computed in int.
  std::uint8_t* uPlane = planes + static_cast<std::size_t>(w) * static_cast<std::size_t>(height);
  std::uint8_t* vPlane =
      uPlane + static_cast<std::size_t>(pairs) * static_cast<std::size_t>(height);
  // A negative height makes libyuv read the rows from the last up.
  const int rows = bottomUp ? -height : height;
  if (uyvy) {
    libyuv::UYVYToI422(packed, 2 * w, yPlane, w, uPlane, pairs, vPlane, pairs, w, rows);
  } else {
    libyuv::YUY2ToI422(packed, 2 * w, yPlane, w, uPlane, pairs, vPlane, pairs, w, rows);
  }
}

// Hands the caller's strides to libyuv, so rows may be padded and planes need not adjoin. The
// height stays positive here, so with a negative stride `packed` must point at the row that is to
// come out on top.
void PackedToPlanes422(const std::uint8_t* packed, int packedStride, bool uyvy, int width,
                       int height, std::uint8_t* const planes[3], const int strides[3]) {
  if (uyvy) {
    libyuv::UYVYToI422(packed, packedStride, planes[0], strides[0], planes[1], strides[1],
                       planes[2], strides[2], width, height);
  } else {
    libyuv::YUY2ToI422(packed, packedStride, planes[0], strides[0], planes[1], strides[1],
                       planes[2], strides[2], width, height);
  }
}

// Reads the plane arrangement that PackedToPlanar422 writes, so the two must change together.
void Planar422ToYuy2(const std::uint8_t* planes, int width, int height, std::uint8_t* yuy2) {
  const int pairs = width / 2;
  const std::uint8_t* yPlane = planes;
  const std::uint8_t* uPlane =
      planes + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::uint8_t* vPlane =
      uPlane + static_cast<std::size_t>(pairs) * static_cast<std::size_t>(height);
  libyuv::I422ToYUY2(yPlane, width, uPlane, pairs, vPlane, pairs, yuy2, 2 * width, width, height);
}

void YuvToRgb(int y, int u, int v, std::uint8_t* rgb) {
  // Coefficients are scaled by 256. Luma 235 with neutral chroma gives 298 * 219 + 128 = 65390,
  // and >> 8 makes that 255; luma 16 gives 0.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  // Adding 128, half of 256, rounds the shift to nearest. Luma above 235 or strong chroma leaves
  // the byte range (luma 255 gives 278), so the clamp must come before the narrowing.
  rgb[0] = Clamp255((c + 409 * e + 128) >> 8);
  rgb[1] = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
  rgb[2] = Clamp255((c + 516 * d + 128) >> 8);
}

// White (255, 255, 255) gives 56228 >> 8 = 219, plus 16 = 235. The chroma weights add up to zero,
// so any grey gives U = V = 128.
void RgbToYuv(int r, int g, int b, int* y, int* u, int* v) {
  *y = std::clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 0, 255);
  *u = std::clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128, 0, 255);
  *v = std::clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128, 0, 255);
}

void FrameToRgb(const NamedOutput& format, int width, int height, const std::uint8_t* frame,
                const std::uint8_t* palette, std::uint8_t* rgb) {
  const Drkplay1OutputFormat& p = *format.picture;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const bool uyvy = IsUyvy(p);
  // Planar: the chroma planes and their size.
  const Drkplay1Layout layout = FrameLayout(p, width, height);
  const bool planar = IsPlanar(p);
  const std::size_t sub = planar ? p.chroma_step : 1;
  // Plane 1 supplies the size for both chroma planes, whichever of U and V it holds. If the layout
  // call failed these are 0, and the planar branch falls back to neutral chroma.
  const std::size_t cw = planar ? layout.planes[1].stride : 0;
  const std::size_t ch = planar ? layout.planes[1].rows : 0;
  const std::uint8_t* uPlane = planar ? frame + layout.planes[UPlane(p)].offset : nullptr;
  const std::uint8_t* vPlane = planar ? frame + layout.planes[VPlane(p)].offset : nullptr;
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* out = rgb + 3 * (r * w + x);
      switch (p.family) {
        case DRKPLAY1_FAMILY_PACKED: {
          // Two pixels share four bytes: x = 4 and x = 5 both start 8 bytes into the row.
          const std::uint8_t* pair = frame + 2 * w * r + 4 * (x / 2);
          // Tests whether the pair's second pixel exists. At width 5 a row has 10 bytes and the
          // last pair starts at byte 8, so its bytes 2 and 3 would belong to the next row or lie
          // past the frame.
          if (x / 2 * 2 + 1 >= w) {  // an odd width's last pixel: no chroma
            YuvToRgb(pair[uyvy ? 1 : 0], 128, 128, out);
            break;
          }
          const int y = uyvy ? pair[1 + 2 * (x % 2)] : pair[2 * (x % 2)];
          const int u = uyvy ? pair[0] : pair[1];
          const int v = uyvy ? pair[2] : pair[3];
          YuvToRgb(y, u, v, out);
          break;
        }
        case DRKPLAY1_FAMILY_PLANAR: {
          // Holds the index inside the chroma row: with a step of 2 and 2 samples per row, x = 4
          // gives 2 and is held at 1. The test for zero keeps cw - 1 from wrapping around, as the
          // type is unsigned.
          const std::size_t cx = std::min(x / sub, cw ? cw - 1 : 0);
          const std::size_t cy = std::min(r / sub, ch ? ch - 1 : 0);
          int u = 128, v = 128;
          if (cw && ch) {
            u = uPlane[cy * cw + cx];
            v = vPlane[cy * cw + cx];
          }
          YuvToRgb(frame[r * w + x], u, v, out);
          break;
        }
        case DRKPLAY1_FAMILY_PALETTE: {
          // Entries are four bytes in the order blue, green, red, reserved. The other families
          // never read `palette`.
          const std::uint8_t* q = palette + 4 * frame[r * w + x];
          out[0] = q[2];
          out[1] = q[1];
          out[2] = q[0];
          break;
        }
        case DRKPLAY1_FAMILY_RGB: {
          const std::uint8_t* px = frame + p.pixel_bytes * (r * w + x);
          if (p.pixel_bytes == 2) {
            // Builds the word from its bytes, low byte first, so the result does not depend on the
            // host's byte order.
            const unsigned word = static_cast<unsigned>(px[0] | px[1] << 8);
            if (IsBitfields(p)) {  // 5-6-5
              // Scaling by 255 / 31 rather than shifting left maps the full value 31 to 255; 16
              // becomes 131.
              out[0] = static_cast<std::uint8_t>((word >> 11 & 31) * 255 / 31);
              out[1] = static_cast<std::uint8_t>((word >> 5 & 63) * 255 / 63);
              out[2] = static_cast<std::uint8_t>((word & 31) * 255 / 31);
            } else {  // 5-5-5
              out[0] = static_cast<std::uint8_t>((word >> 10 & 31) * 255 / 31);
              out[1] = static_cast<std::uint8_t>((word >> 5 & 31) * 255 / 31);
              out[2] = static_cast<std::uint8_t>((word & 31) * 255 / 31);
            }
          } else {  // 24 and 32 bits: blue, green, red
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
          }
          break;
        }
      }
    }
  }
}

}  // namespace drk::media
