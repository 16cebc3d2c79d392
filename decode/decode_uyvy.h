// SPDX-License-Identifier: BSD-2-Clause
// The fused decoder to UYVY: DecodeToYuy2 with every pair reordered to U, Y0, V, Y1, reading decode
// tables built in UYVY order.
#pragma once

#include "decode/decoder.h"

namespace drk {

std::uint32_t DecodeToUyvy(std::uint8_t* destination, const std::uint8_t* source,
                           std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                           std::ptrdiff_t stride, const DecodeTables* decodeTables,
                           const ConversionTables* conversionTables, std::uint32_t mode,
                           PredictorState& predictor, const std::uint8_t* endBound);

}  // namespace drk
