// SPDX-License-Identifier: BSD-2-Clause
// Test support for the decoder tests: a code-by-code DRK1 decoder written straight from the
// format's decoding rule (one bit at a time, no tables), a writer of hand-made streams, and a
// guard that sets the Split3D setting for one test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "pipeline/settings.h"
#include "tests/support/decode_tables.h"

namespace drk::test {

// Decodes `rows` rows of width / 2 pairs into YUY2 pairs at destination + r * stride, reading bit
// after bit: an escape is eight ones and M bits (value (e << ((8 - M) mod 32)) & 0xFF), otherwise
// m ones, a zero and, for m > 0, a sign bit, adding m * 2^(8 - P) (minus when the sign is 1).
// Bytes at or beyond endBound read as zero. Returns the bits consumed, or 0 when rows is 0 or
// bits beyond the end bound were consumed.
std::uint32_t ReferenceDecode(std::uint8_t* destination, const std::uint8_t* source,
                              std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                              std::ptrdiff_t stride, std::uint32_t precision, std::uint32_t mode,
                              PredictorState& predictor, const std::uint8_t* endBound);

// A whole frame's payload, split or not, into a picture of rows of 2 x width bytes: field f's row
// i is decoded in stream order and then stored at the picture row the field layout names (without
// Split3D: 2i + f; with it: i for field 1, 2 * rows - 1 - i for field 2). False on failure.
bool ReferenceDecodeFrame(std::uint8_t* picture, const std::uint8_t* payload,
                          const std::uint8_t* endBound, std::uint32_t width, std::uint32_t height,
                          bool split, bool split3D, std::uint32_t precision, std::uint32_t mode);

// Builds a stream code by code, least significant bit first.
class StreamBuilder {
 public:
  StreamBuilder& Bits(std::uint32_t word, std::uint32_t length);
  StreamBuilder& Difference(int d);                            // 0 or +-1 to +-7
  StreamBuilder& Escape(std::uint32_t e, std::uint32_t mode);  // eight ones, then e in M bits
  std::uint32_t bitCount() const { return count_; }
  // The bytes, the last one padded with zero bits, then `extraBytes` zero bytes.
  std::vector<std::uint8_t> Bytes(std::size_t extraBytes = 0) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t count_ = 0;
};

}  // namespace drk::test
