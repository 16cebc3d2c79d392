// SPDX-License-Identifier: BSD-2-Clause
// Shrinking the staging frame into a smaller BI_RGB output: palette indices by dropping pixels,
// 16-, 24- and 32-bit colours by averaging blocks. Rows are taken at their exact byte length.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk {

LRESULT ResampleToTarget(const std::uint8_t* staging, const BITMAPINFOHEADER* stagingHeader,
                         std::uint8_t* destination, const BITMAPINFOHEADER* targetHeader);

// (destination, staging frame, target width, target height, staging width, staging height).
void ShrinkPixels8(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                   std::uint32_t th, std::uint32_t iw, std::uint32_t ih);
void ShrinkRgb16(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih);
void ShrinkRgb24(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih);
void ShrinkRgb32(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih);

}  // namespace drk
