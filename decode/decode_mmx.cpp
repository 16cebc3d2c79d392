// SPDX-License-Identifier: BSD-2-Clause
// The Mmx-result forms of the five decoders, the ones the MMX flag selects. They decode as the
// plain forms do: the same pairs, bits consumed and predictor state. The YUY2, UYVY and 16-bit
// forms are the plain decoders themselves (the 16-bit colour has no arithmetic of its own: each
// pixel is one table read). The 24- and 32-bit forms convert with the Mmx results of
// Yuy2ToRgb24Mmx and Yuy2ToRgb32Mmx (saturating word lanes) on the core of the plain fused
// decoders (decode/pair_decoder.h).
#include "convert/rgb_pixel.h"
#include "decode/decode_rgb.h"
#include "decode/decode_uyvy.h"
#include "decode/pair_decoder.h"

namespace drk {

#define DRK_DECODER_ARGUMENTS                                                     \
  std::uint8_t *destination, const std::uint8_t *source, std::uint32_t bitOffset, \
      std::uint32_t width, std::uint32_t rows, std::ptrdiff_t stride,             \
      const DecodeTables *decodeTables, const ConversionTables *conversionTables, \
      std::uint32_t mode, PredictorState &predictor, const std::uint8_t *endBound
#define DRK_PASS_ARGUMENTS                                                                   \
  destination, source, bitOffset, width, rows, stride, decodeTables, conversionTables, mode, \
      predictor, endBound

std::uint32_t DecodeToYuy2Mmx(DRK_DECODER_ARGUMENTS) {
  return DecodeToYuy2(DRK_PASS_ARGUMENTS);
}

std::uint32_t DecodeToUyvyMmx(DRK_DECODER_ARGUMENTS) {
  return DecodeToUyvy(DRK_PASS_ARGUMENTS);
}

std::uint32_t DecodeToRgb16Mmx(DRK_DECODER_ARGUMENTS) {
  return DecodeToRgb16(DRK_PASS_ARGUMENTS);
}

std::uint32_t DecodeToRgb24Mmx(DRK_DECODER_ARGUMENTS) {
  return fused_decode::DecodeRgbPairs<rgb::WordWriter<rgb::WordLanesPortable>, rgb::StorePair24, 6>(
      DRK_PASS_ARGUMENTS);
}

std::uint32_t DecodeToRgb32Mmx(DRK_DECODER_ARGUMENTS) {
  return fused_decode::DecodeRgbPairs<rgb::WordWriter<rgb::WordLanesPortable>, rgb::StorePair32, 8>(
      DRK_PASS_ARGUMENTS);
}

#undef DRK_DECODER_ARGUMENTS
#undef DRK_PASS_ARGUMENTS

}  // namespace drk
