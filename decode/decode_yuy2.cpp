// SPDX-License-Identifier: BSD-2-Clause
// DecodeToYuy2, the reference decoder: DRK1 codes to packed YUY2 pairs (Y0, U, Y1, V), one 12-bit
// look-up for one or two pairs of the pattern classes 1 to 5, one or two look-ups for most pairs of
// class 0. The core is shared with DecodeToUyvy (decode/decode_packed.h).
#include "decode/decode_packed.h"
#include "decode/decoder.h"

namespace drk {

std::uint32_t DecodeToYuy2(std::uint8_t* destination, const std::uint8_t* source,
                           std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                           std::ptrdiff_t stride, const DecodeTables* decodeTables,
                           const ConversionTables* /*conversionTables*/, std::uint32_t mode,
                           PredictorState& predictor, const std::uint8_t* endBound) {
  return packed_decode::DecodePairs<packed_decode::Yuy2Order>(
      destination, source, bitOffset, width, rows, stride, decodeTables, mode, predictor, endBound);
}

}  // namespace drk
