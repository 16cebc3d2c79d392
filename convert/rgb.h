// SPDX-License-Identifier: BSD-2-Clause
// YUV to RGB 16, 24 and 32: the converters (their tables and the fixed-point helpers are in
// convert/rgb_tables.h). Converters take the finished picture as packed YUY2 rows of exactly 2 x
// width bytes, one after another, and write row r at destination + r * stride (stride signed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/rgb_tables.h"

namespace drk {

struct ConversionTables;  // a table block; its layout depends on the output (convert/rgb_tables.h)

// Converters: (source, destination, width, height, stride, tables).
using RgbConverter = void (*)(const std::uint8_t* source, std::uint8_t* destination,
                              std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                              const ConversionTables* tables);

void Yuy2ToRgb16(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb16Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb24(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb24Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb32(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb32Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb16Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb24Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);
void Yuy2ToRgb32Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables);

// The 24- and 32-bit converters of the Mmx results through the C rows whatever the active level,
// the plain statement of what Yuy2ToRgb24Mmx and Yuy2ToRgb32Mmx compute.
void Yuy2ToRgb24MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables);
void Yuy2ToRgb32MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables);

}  // namespace drk
