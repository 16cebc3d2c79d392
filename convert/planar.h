// SPDX-License-Identifier: BSD-2-Clause
// YUV to planar: the finished 4:2:2 picture (packed YUY2 rows, source row r at source + r *
// sourceStride) into one block of a luma plane and two chroma planes: 4:2:0 for YV12, I420 and
// IYUV, 4:1:0 for YVU9. The luma plane has height rows of `stride` bytes; the chroma planes follow
// it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

// vFirst: the V plane comes first (YV12); otherwise U first (I420, IYUV).
using Planar420Converter = void (*)(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                                    std::uint8_t* destination, std::uint32_t stride,
                                    std::uint32_t width, std::uint32_t height, bool vFirst);
using Yvu9Converter = void (*)(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                               std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                               std::uint32_t height);

void Yuy2ToPlanar420(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                     std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                     std::uint32_t height, bool vFirst);
void Yuy2ToPlanar420Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                        std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                        std::uint32_t height, bool vFirst);
void Yuy2ToPlanar420Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                         std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                         std::uint32_t height, bool vFirst);
void Yuy2ToYvu9(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                std::uint32_t stride, std::uint32_t width, std::uint32_t height);
void Yuy2ToYvu9Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                   std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                   std::uint32_t height);
void Yuy2ToYvu9Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                    std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                    std::uint32_t height);

}  // namespace drk
