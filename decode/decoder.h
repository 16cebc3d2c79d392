// SPDX-License-Identifier: BSD-2-Clause
// The DRK1 decoders' common contract: the writers (OutputMode), the predictor state, the decoder
// function type, the field driver DecodeFields and the reference decoder DecodeToYuy2. The fused
// decoders and those of the Mmx results declare themselves against the same Decoder type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

struct DecodeTables;
struct ConversionTables;

// The writer a set of decode tables is built for, and that the frame routine may call directly.
// UYVY is the only writer whose pairs (in the tables and in the predictor state) are in the order
// U, Y0, V, Y1; every other writer uses Y0, U, Y1, V.
enum OutputMode : std::uint16_t {
  kOutputYuy2 = 0,   // DecodeToYuy2
  kOutputUyvy = 1,   // DecodeToUyvy
  kOutputRgb16 = 2,  // DecodeToRgb16
  kOutputRgb24 = 3,  // DecodeToRgb24
  kOutputRgb32 = 4,  // DecodeToRgb32
};
inline constexpr std::uint32_t kOutputModeCount = 5;

// The last pixel pair decoded, as a little-endian word in the writer's byte order: for YUY2 byte 0
// is Y0, 1 U, 2 Y1, 3 V. Y1 predicts the next Y0; U and V predict the next U and V. Every frame
// starts from 0; the second field of a split frame continues from the first.
using PredictorState = std::uint32_t;

// A decoder writes `rows` rows of width / 2 pairs, row r at destination + r * stride, from the bit
// stream that starts at bit `bitOffset` (0-7, least significant first) of `source`. It reads the
// tables of precision 4 + (mode & 3) built for its writer, `mode` gives the escape width, and
// `predictor` is read at entry and written back. Nothing at or beyond `endBound` is read. Returns
// the bits consumed from (source, bitOffset), or 0 when the codes run past the end bound or rows
// is 0.
using Decoder = std::uint32_t (*)(std::uint8_t* destination, const std::uint8_t* source,
                                  std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                                  std::ptrdiff_t stride, const DecodeTables* decodeTables,
                                  const ConversionTables* conversionTables, std::uint32_t mode,
                                  PredictorState& predictor, const std::uint8_t* endBound);

// The result of a failed DecodeFields: the value of ICERR_INTERNAL.
inline constexpr std::int32_t kDecodeFieldsFailed = -4;

// Runs `decoder` over one frame's payload: once, or, when `split`, once per field: field 1 on rows
// 0, 2, 4, ... and field 2 on rows 1, 3, 5, ..., or with `split3D` field 1 on the first half of the
// rows and field 2 on the second half from its last row backwards. `source` is the first payload
// byte and `endBound` the first byte after the frame's data. Returns 0, or kDecodeFieldsFailed when
// a decoder fails or field 2 would start at or beyond the end bound.
std::int32_t DecodeFields(Decoder decoder, bool split, bool split3D, std::uint32_t mode,
                          std::uint8_t* destination, const std::uint8_t* source,
                          std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                          const DecodeTables* decodeTables,
                          const ConversionTables* conversionTables, const std::uint8_t* endBound);

// The reference decoder: packed YUY2, 4 bytes per pair (Y0, U, Y1, V). It needs no conversion
// tables. Every other decoder produces what this one produces and consumes the same bits.
std::uint32_t DecodeToYuy2(std::uint8_t* destination, const std::uint8_t* source,
                           std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                           std::ptrdiff_t stride, const DecodeTables* decodeTables,
                           const ConversionTables* conversionTables, std::uint32_t mode,
                           PredictorState& predictor, const std::uint8_t* endBound);

}  // namespace drk
