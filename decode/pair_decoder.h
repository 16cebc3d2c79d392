// SPDX-License-Identifier: BSD-2-Clause
// The decoding core of the fused RGB decoders (plain and Mmx results): the bit reading, pair
// updates and refill cadence of DecodeToYuy2 (decode/decode_packed.h), with each pair converted to
// its two output pixels as soon as it is decoded, so that the picture is never written as YUY2.
//
// The pattern classes tell which components a pair changes (class 1 none, 2 and 3 one luma, 4 both
// lumas, 5 and 0 anything), which would let a decoder copy the last colour or keep the chroma term
// of the previous pair. On photographs the classes follow each other unpredictably and a branch
// per class costs more than the three to eight table reads it saves, so every pair takes the same
// path: one chroma term from its U and V and both pixels from it. The pixels are the same either
// way; the only branch per pair is the one DecodeToYuy2 has, between the one-look-up classes and
// finishing a pair that the first look-up does not.
//
// `Writer` (convert/rgb_pixel.h) forms the chroma term and the pixels; `Store` writes a pair's two
// pixels, kPairBytes apart from one pair to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/bit_window.h"
#include "decode/decode_packed.h"
#include "decode/decode_tables.h"
#include "decode/decoder.h"

namespace drk::fused_decode {

template <typename Writer, auto Store, std::size_t kPairBytes>
std::uint32_t DecodeRgbPairs(std::uint8_t* destination, const std::uint8_t* source,
                             std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                             std::ptrdiff_t stride, const DecodeTables* decodeTables,
                             const ConversionTables* conversionTables, std::uint32_t mode,
                             PredictorState& predictor, const std::uint8_t* endBound) {
  if (rows == 0) return 0;
  const DecodeTables& t = *decodeTables;
  const Writer writer(conversionTables);
  const packed_decode::Escape escape = packed_decode::EscapeOf(mode);
  const std::uint32_t pairs = width / 2;

  BitWindow w = OpenBitWindow(source, bitOffset, endBound);
  // The last pair, in YUY2 order as the predictor state holds it.
  std::uint32_t last = predictor;

  std::uint32_t pairsBeforeRefill = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t i = 0; i < pairs; ++i, out += kPairBytes) {
      last =
          packed_decode::NextPair<packed_decode::Yuy2Order>(w, t, escape, pairsBeforeRefill, last);
      typename Writer::Colour left, right;
      writer.Pair(writer.ChromaOf(static_cast<std::uint8_t>(last >> 8),
                                  static_cast<std::uint8_t>(last >> 24)),
                  static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 16), left,
                  right);
      Store(out, left, right);
    }
    if (Overran(w)) break;
  }
  predictor = last;
  if (Overran(w)) return 0;
  return ConsumedBits(w);
}

}  // namespace drk::fused_decode
