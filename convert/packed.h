// SPDX-License-Identifier: BSD-2-Clause
// Packed YUV copies: the finished 4:2:2 picture (YUY2 rows of exactly 2 x width bytes, one after
// another) into a YUY2 or UYVY output, in colour or grey (chroma replaced by 128). Row r of the
// output starts at destination + r * stride; the stride is signed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

using PackedConverter = void (*)(std::uint8_t* destination, std::ptrdiff_t stride,
                                 const std::uint8_t* source, std::uint32_t width,
                                 std::uint32_t height);

void Yuy2ToYuy2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height);
void Yuy2ToYuy2Grey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height);
void Yuy2ToUyvy(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height);
void Yuy2ToUyvyGrey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height);

}  // namespace drk
