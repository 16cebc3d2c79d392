// SPDX-License-Identifier: BSD-2-Clause
// The fused decoders to RGB 16, 24 and 32: DRK1 codes straight to output pixels, giving exactly
// what DecodeToYuy2 followed by Yuy2ToRgb16, Yuy2ToRgb24 or Yuy2ToRgb32 gives (DecodeToRgb32
// writes the fourth byte of every pixel as 0), with the same bits consumed and the same predictor
// state. The decode tables are those of the writer's OutputMode (YUY2 pair order).
#include "decode/decode_rgb.h"

#include "convert/rgb_pixel.h"
#include "decode/pair_decoder.h"

namespace drk {
namespace {

void StorePair16(std::uint8_t* out, std::uint16_t left, std::uint16_t right) {
  rgb::Store32(out, std::uint32_t{left} | std::uint32_t{right} << 16);
}

}  // namespace

#define DRK_DEFINE_FUSED_DECODER(name, writer, store, pairBytes)                                   \
  std::uint32_t name(std::uint8_t* destination, const std::uint8_t* source,                        \
                     std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,             \
                     std::ptrdiff_t stride, const DecodeTables* decodeTables,                      \
                     const ConversionTables* conversionTables, std::uint32_t mode,                 \
                     PredictorState& predictor, const std::uint8_t* endBound) {                    \
    return fused_decode::DecodeRgbPairs<writer, store, pairBytes>(                                 \
        destination, source, bitOffset, width, rows, stride, decodeTables, conversionTables, mode, \
        predictor, endBound);                                                                      \
  }

DRK_DEFINE_FUSED_DECODER(DecodeToRgb16, rgb::Rgb16Writer, StorePair16, 4)
DRK_DEFINE_FUSED_DECODER(DecodeToRgb24, rgb::PackedWriter, rgb::StorePair24, 6)
DRK_DEFINE_FUSED_DECODER(DecodeToRgb32, rgb::PackedWriter, rgb::StorePair32, 8)

#undef DRK_DEFINE_FUSED_DECODER

}  // namespace drk
