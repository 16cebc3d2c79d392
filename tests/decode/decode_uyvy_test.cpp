// SPDX-License-Identifier: BSD-2-Clause
// DecodeToUyvy against DecodeToYuy2: the same pixels with every pair reordered, the same bits, and
// the predictor state held in UYVY order, on random streams at every precision and bit offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "decode/decode_tables.h"
#include "decode/decode_uyvy.h"
#include "decode/decoder.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// Y0 U Y1 V <-> U Y0 V Y1, on a pair word.
PredictorState Swap(PredictorState p) {
  return (p & 0x00FF00FFu) << 8 | (p >> 8 & 0x00FF00FFu);
}

TEST(UyvyDecodeTest, PredictsTheNextY0FromY1OfTheUyvyState) {
  // (U, Y0, V, Y1) = (0x80, 0x10, 0x80, 0x20); then Y0 + 1 step, and three zero codes, at mode 5.
  test::StreamBuilder codes;
  codes.Difference(1).Difference(0).Difference(0).Difference(0);
  const std::vector<std::uint8_t> payload = codes.Bytes(8);
  PredictorState predictor = 0x20801080;
  std::uint8_t out[4] = {};
  const std::uint32_t bits =
      DecodeToUyvy(out, payload.data(), 0, 2, 1, 4, &test::DecodeTablesFor(kOutputUyvy, 5), nullptr,
                   5, predictor, payload.data() + payload.size());
  EXPECT_EQ(bits, codes.bitCount());
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4),
            (std::vector<std::uint8_t>{0x80, 0x28, 0x80, 0x28}));
  EXPECT_EQ(predictor, 0x28802880u);
}

TEST(UyvyDecodeTest, RandomStreamsMatchTheYuy2DecoderReordered) {
  std::mt19937 random(20240602);
  const std::uint32_t widths[] = {2, 5, 6, 16, 33, 130};
  for (std::uint32_t mode : {5u, 6u, 7u, 13u, 14u, 15u}) {
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
      for (std::uint32_t width : widths) {
        const std::uint32_t rows = 1 + random() % 4;
        const std::size_t pairs = width / 2 * rows;
        // Bytes with 4, 2 or 1 ones in 8 on average, so that short codes and every pair class
        // occur; sometimes cut short so that the decode runs past the end bound.
        const int density = static_cast<int>(random() % 3);
        const std::vector<std::uint8_t> payload = test::RandomBytes(random, pairs * 6 + 4, density);
        const std::size_t end = random() % 4 == 0 ? payload.size() / 2 : payload.size();
        const std::ptrdiff_t stride =
            (random() & 1) ? 2 * width + 6 : -(2 * std::ptrdiff_t(width) + 2);
        const std::size_t span = static_cast<std::size_t>(std::abs(stride)) * rows;
        std::vector<std::uint8_t> yuy2(span, 0x33), uyvy(span, 0x33);
        const std::size_t first = stride > 0 ? 0 : span - std::abs(stride);
        const PredictorState start = random();
        PredictorState pYuy2 = start, pUyvy = Swap(start);
        const std::uint32_t precision = 4 + (mode & 3);
        const std::uint32_t bitsYuy2 =
            DecodeToYuy2(yuy2.data() + first, payload.data(), offset, width, rows, stride,
                         &test::DecodeTablesFor(kOutputYuy2, precision), nullptr, mode, pYuy2,
                         payload.data() + end);
        const std::uint32_t bitsUyvy =
            DecodeToUyvy(uyvy.data() + first, payload.data(), offset, width, rows, stride,
                         &test::DecodeTablesFor(kOutputUyvy, precision), nullptr, mode, pUyvy,
                         payload.data() + end);
        SCOPED_TRACE(testing::Message() << "mode " << mode << " offset " << offset << " width "
                                        << width << " rows " << rows << " end " << end);
        EXPECT_EQ(bitsUyvy, bitsYuy2);
        EXPECT_EQ(pUyvy, Swap(pYuy2));
        // Reorder the YUY2 result pair by pair; padding and odd last pixels stay 0x33 in both.
        for (std::uint32_t r = 0; r < rows; ++r) {
          std::uint8_t* row = yuy2.data() + first + static_cast<std::ptrdiff_t>(r) * stride;
          for (std::uint32_t i = 0; i < width / 2; ++i) {
            std::swap(row[4 * i], row[4 * i + 1]);
            std::swap(row[4 * i + 2], row[4 * i + 3]);
          }
        }
        EXPECT_EQ(uyvy, yuy2);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace drk
