// SPDX-License-Identifier: BSD-2-Clause
// The code-by-code reference decoder and the stream builder of the decoder tests.
#include "tests/decode/decode_reference.h"

#include <cstring>
#include <memory>

namespace drk::test {
namespace {

// Decodes a stream one bit at a time, as a yardstick for the table-driven decoders, and writes
// hand-made streams in the same bit order. ReferenceDecodeFrame runs ReferenceDecode for each
// field and hands the bit position and the predictor on to the next one. ReferenceDecode calls
// Code for Y0, U, Y1 and V in turn, all drawing on one BitReader. Reads past the limit yield zeros
// but still advance the position, so an overrun shows up once the rows are done.
struct BitReader {
  const std::uint8_t* source;
  std::size_t limitBytes;
  std::size_t position;  // absolute bit index from source

  std::uint32_t Bit() {
    const std::size_t byte = position / 8;
    const std::uint32_t bit = byte < limitBytes ? (source[byte] >> (position % 8)) & 1u : 0u;
    ++position;
    return bit;
  }
};

std::uint8_t Code(BitReader& in, std::uint8_t predicted, std::uint32_t precision,
                  std::uint32_t mode) {
  std::uint32_t ones = 0;
  while (ones < 8 && in.Bit() == 1) ++ones;
  if (ones == 8) {
    std::uint32_t e = 0;
    for (std::uint32_t b = 0; b < mode; ++b) e |= in.Bit() << b;
    // At mode 5, e = 3 becomes 3 << 3 = 24. At mode 13 the masked shift is 27, which leaves a low
    // byte of 0.
    return static_cast<std::uint8_t>((e << ((8 - mode) & 31)) & 0xFF);
  }
  // The zero that ended the ones has been read.
  if (ones == 0) return predicted;
  const std::uint32_t sign = in.Bit();
  const int step = 1 << (8 - precision);
  const int d = static_cast<int>(ones) * step;
  // The sum wraps modulo 256: from 0, one negative step at precision 5 gives 248.
  return static_cast<std::uint8_t>(predicted + (sign ? -d : d));
}

}  // namespace

std::uint32_t ReferenceDecode(std::uint8_t* destination, const std::uint8_t* source,
                              std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                              std::ptrdiff_t stride, std::uint32_t precision, std::uint32_t mode,
                              PredictorState& predictor, const std::uint8_t* endBound) {
  if (rows == 0) return 0;
  BitReader in{source, endBound > source ? static_cast<std::size_t>(endBound - source) : 0,
               bitOffset};
  std::uint8_t lastY = static_cast<std::uint8_t>(predictor >> 16);
  std::uint8_t u = static_cast<std::uint8_t>(predictor >> 8);
  std::uint8_t v = static_cast<std::uint8_t>(predictor >> 24);
  // Matters when width is below 2: no pair is decoded and the predictor is put back together
  // unchanged.
  std::uint8_t y0 = static_cast<std::uint8_t>(predictor);
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t pair = 0; pair < width / 2; ++pair, out += 4) {
      // Y0 is predicted from the previous pair's Y1, and Y1 below from this Y0, so the order of
      // the four calls is fixed.
      y0 = Code(in, lastY, precision, mode);
      u = Code(in, u, precision, mode);
      lastY = Code(in, y0, precision, mode);
      v = Code(in, v, precision, mode);
      out[0] = y0;
      out[1] = u;
      out[2] = lastY;
      out[3] = v;
    }
  }
  predictor =
      static_cast<PredictorState>(y0 | u << 8 | lastY << 16 | static_cast<std::uint32_t>(v) << 24);
  // Ending exactly on the bound is a success: 8 bits from a single byte pass, 9 do not.
  if (in.position > 8 * in.limitBytes) return 0;
  return static_cast<std::uint32_t>(in.position - bitOffset);
}

bool ReferenceDecodeFrame(std::uint8_t* picture, const std::uint8_t* payload,
                          const std::uint8_t* endBound, std::uint32_t width, std::uint32_t height,
                          bool split, bool split3D, std::uint32_t precision, std::uint32_t mode) {
  const std::uint32_t fields = split ? 2 : 1;
  // Height 7 gives two fields of 3 rows and leaves row 6 alone; height 1 gives 0 rows, which
  // ReferenceDecode reports as 0 and so as failure.
  const std::uint32_t rows = split ? height / 2 : height;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> fieldRows(rowBytes * rows);
  PredictorState predictor = 0;
  std::size_t position = 0;  // absolute bit position of the field's start
  for (std::uint32_t f = 0; f < fields; ++f) {
    // The field's rows start from the picture's bytes, so that bytes no pair writes keep them.
    for (std::uint32_t i = 0; i < rows; ++i) {
      // With 3 rows per field and split3D, field 2 maps i = 0, 1, 2 to rows 5, 4, 3.
      const std::uint32_t row = !split ? i : !split3D ? 2 * i + f : f == 0 ? i : 2 * rows - 1 - i;
      std::memcpy(&fieldRows[i * rowBytes], picture + row * rowBytes, rowBytes);
    }
    if (f == 1 && payload + position / 8 >= endBound) return false;
    const std::uint32_t bits = ReferenceDecode(
        fieldRows.data(), payload + position / 8, position % 8, width, rows,
        static_cast<std::ptrdiff_t>(rowBytes), precision, mode, predictor, endBound);
    if (bits == 0) return false;
    // Fields are not byte-aligned: after 13 bits the next one starts at byte 1, bit 5.
    position += bits;
    // Stored after the check above, so a failed field leaves its picture rows as they were.
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint32_t row = !split ? i : !split3D ? 2 * i + f : f == 0 ? i : 2 * rows - 1 - i;
      std::memcpy(picture + row * rowBytes, &fieldRows[i * rowBytes], rowBytes);
    }
  }
  return true;
}

StreamBuilder& StreamBuilder::Bits(std::uint32_t word, std::uint32_t length) {
  for (std::uint32_t b = 0; b < length; ++b, ++count_) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((word >> b) & 1u) << (count_ % 8));
  }
  return *this;
}

StreamBuilder& StreamBuilder::Difference(int d) {
  const std::uint32_t m = static_cast<std::uint32_t>(d < 0 ? -d : d);
  if (m == 0) return Bits(0, 1);
  // d = -2 writes 1, 1, 0, 1. A magnitude of 8 would begin with eight ones and read as an escape.
  return Bits((1u << m) - 1, m).Bits(0, 1).Bits(d < 0 ? 1 : 0, 1);
}

StreamBuilder& StreamBuilder::Escape(std::uint32_t e, std::uint32_t mode) {
  return Bits(0xFF, 8).Bits(e, mode);
}

std::vector<std::uint8_t> StreamBuilder::Bytes(std::size_t extraBytes) const {
  std::vector<std::uint8_t> out = bytes_;
  out.resize(out.size() + extraBytes, 0);
  return out;
}

}  // namespace drk::test
