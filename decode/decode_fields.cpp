// SPDX-License-Identifier: BSD-2-Clause
// DecodeFields: runs one decoder over a frame, once or once per field. Field 1 carries rows 0, 2,
// 4, ... and field 2 rows 1, 3, 5, ...; with `split3D` (the Split3D setting) field 1 fills the
// first half of the rows in order and field 2 the second half from its last row backwards.
#include "decode/decoder.h"

namespace drk {

std::int32_t DecodeFields(Decoder decoder, bool split, bool split3D, std::uint32_t mode,
                          std::uint8_t* destination, const std::uint8_t* source,
                          std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                          const DecodeTables* decodeTables,
                          const ConversionTables* conversionTables, const std::uint8_t* endBound) {
  PredictorState predictor = 0;
  if (!split) {
    const std::uint32_t bits = decoder(destination, source, 0, width, height, stride, decodeTables,
                                       conversionTables, mode, predictor, endBound);
    return bits == 0 ? kDecodeFieldsFailed : 0;
  }
  // An odd height leaves the last row unwritten; a height of 1 gives fields of 0 rows, which fail.
  const std::uint32_t rows = height / 2;
  const std::ptrdiff_t fieldStride = split3D ? stride : 2 * stride;
  const std::uint32_t bits1 = decoder(destination, source, 0, width, rows, fieldStride,
                                      decodeTables, conversionTables, mode, predictor, endBound);
  if (bits1 == 0) return kDecodeFieldsFailed;

  // Field 2 starts at the bit after field 1's last code, without byte alignment.
  const std::size_t byte = bits1 / 8;
  if (endBound <= source || byte >= static_cast<std::size_t>(endBound - source)) {
    return kDecodeFieldsFailed;
  }
  std::uint8_t* destination2 =
      split3D ? destination + (2 * static_cast<std::ptrdiff_t>(rows) - 1) * stride
              : destination + stride;
  const std::ptrdiff_t stride2 = split3D ? -stride : 2 * stride;
  const std::uint32_t bits2 = decoder(destination2, source + byte, bits1 % 8, width, rows, stride2,
                                      decodeTables, conversionTables, mode, predictor, endBound);
  return bits2 == 0 ? kDecodeFieldsFailed : 0;
}

}  // namespace drk
