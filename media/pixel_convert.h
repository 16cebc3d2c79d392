// SPDX-License-Identifier: BSD-2-Clause
// The pixel work of the containers: packed 4:2:2 to planar and back, YUV to RGB for PNG and RGB to
// YUV for the demo source.
#pragma once

#include <cstdint>

#include "media/pixels.h"

namespace drk::media {

// Packed 4:2:2 rows (2 x width bytes, YUY2 or UYVY order) to three planes Y, U, V of 4:2:2, and
// back (to YUY2), through libyuv; the width is even. `bottomUp`: the packed rows are in memory
// from the picture's last row up, and the planes are written top row first.
void PackedToPlanar422(const std::uint8_t* packed, bool uyvy, int width, int height,
                       std::uint8_t* planes, bool bottomUp = false);
void Planar422ToYuy2(const std::uint8_t* planes, int width, int height, std::uint8_t* yuy2);
// Packed 4:2:2 rows `packedStride` bytes apart (negative: from the last row up) to planes Y, U, V
// of their own strides, sample for sample; the width is even.
void PackedToPlanes422(const std::uint8_t* packed, int packedStride, bool uyvy, int width,
                       int height, std::uint8_t* const planes[3], const int strides[3]);

// BT.601 limited range, the range of the codec's YUV.
void YuvToRgb(int y, int u, int v, std::uint8_t* rgb);
void RgbToYuv(int r, int g, int b, int* y, int* u, int* v);

// A top-row-first frame in the codec's layout to 8-bit RGB rows (3 x width bytes). `palette` is
// the codec's 256 RGBQUADs for 8-bit frames.
void FrameToRgb(const NamedOutput& format, int width, int height, const std::uint8_t* frame,
                const std::uint8_t* palette, std::uint8_t* rgb);

}  // namespace drk::media
