// SPDX-License-Identifier: BSD-2-Clause
// The fused decoders to RGB 16, 24 and 32, and the Mmx-result forms of all five writers. Each
// obeys the decoder contract of decode/decoder.h, consumes exactly the bits DecodeToYuy2 consumes
// and leaves the same PredictorState; the RGB decoders read the ConversionTables of their depth.
#pragma once

#include "decode/decoder.h"

namespace drk {

#define DRK_DECLARE_DECODER(name)                                                      \
  std::uint32_t name(std::uint8_t* destination, const std::uint8_t* source,            \
                     std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows, \
                     std::ptrdiff_t stride, const DecodeTables* decodeTables,          \
                     const ConversionTables* conversionTables, std::uint32_t mode,     \
                     PredictorState& predictor, const std::uint8_t* endBound)

DRK_DECLARE_DECODER(DecodeToRgb16);     // = DecodeToYuy2 then Yuy2ToRgb16
DRK_DECLARE_DECODER(DecodeToRgb24);     // = DecodeToYuy2 then Yuy2ToRgb24
DRK_DECLARE_DECODER(DecodeToRgb32);     // = DecodeToYuy2 then Yuy2ToRgb32, fourth bytes 0
DRK_DECLARE_DECODER(DecodeToYuy2Mmx);   // = DecodeToYuy2
DRK_DECLARE_DECODER(DecodeToUyvyMmx);   // = DecodeToUyvy
DRK_DECLARE_DECODER(DecodeToRgb16Mmx);  // = DecodeToRgb16
DRK_DECLARE_DECODER(DecodeToRgb24Mmx);  // = DecodeToYuy2 then Yuy2ToRgb24Mmx
DRK_DECLARE_DECODER(DecodeToRgb32Mmx);  // = DecodeToYuy2 then Yuy2ToRgb32Mmx

#undef DRK_DECLARE_DECODER

}  // namespace drk
