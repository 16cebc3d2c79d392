// SPDX-License-Identifier: BSD-2-Clause
// DecodeToUyvy, the fused decoder to UYVY: the steps of DecodeToYuy2 with every pair stored as
// U, Y0, V, Y1, reading decode tables whose stored differences are in that order and a predictor
// state held in it.
#include "decode/decode_uyvy.h"

#include "decode/decode_packed.h"

namespace drk {

std::uint32_t DecodeToUyvy(std::uint8_t* destination, const std::uint8_t* source,
                           std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                           std::ptrdiff_t stride, const DecodeTables* decodeTables,
                           const ConversionTables* /*conversionTables*/, std::uint32_t mode,
                           PredictorState& predictor, const std::uint8_t* endBound) {
  return packed_decode::DecodePairs<packed_decode::UyvyOrder>(
      destination, source, bitOffset, width, rows, stride, decodeTables, mode, predictor, endBound);
}

}  // namespace drk
