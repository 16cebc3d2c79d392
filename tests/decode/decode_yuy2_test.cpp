// SPDX-License-Identifier: BSD-2-Clause
// DecodeToYuy2: the worked example and the numeric edge cases of the format, the end bound, and
// random streams against the code-by-code reference decoder.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

using test::ReferenceDecode;
using test::StreamBuilder;

const DecodeTables& TablesFor(std::uint32_t precision) {
  return test::DecodeTablesFor(kOutputYuy2, precision);
}

// Decodes one field of `rows` rows at stride 2 x width + 4 into a buffer filled with 0x5A.
struct Decoded {
  std::uint32_t bits;
  PredictorState predictor;
  std::vector<std::uint8_t> out;
};

Decoded Decode(const std::vector<std::uint8_t>& payload, std::uint32_t mode, std::uint32_t width,
               std::uint32_t rows = 1, std::uint32_t bitOffset = 0, PredictorState start = 0,
               std::size_t endBytes = SIZE_MAX) {
  const std::size_t stride = 2 * width + 4;
  Decoded d{0, start, std::vector<std::uint8_t>(stride * (rows == 0 ? 1 : rows), 0x5A)};
  const std::uint8_t* end = payload.data() + std::min(endBytes, payload.size());
  d.bits = DecodeToYuy2(d.out.data(), payload.data(), bitOffset, width, rows,
                        static_cast<std::ptrdiff_t>(stride), &TablesFor(4 + (mode & 3)), nullptr,
                        mode, d.predictor, end);
  return d;
}

TEST(DecodeYuy2Test, WorkedExample) {
  const std::vector<std::uint8_t> payload = {0xFF, 0xF0, 0x1F, 0xE6, 0x1F, 0xEA, 0x00};
  const Decoded d = Decode(payload, 5, 4);
  EXPECT_EQ(d.bits, 51u);
  const std::vector<std::uint8_t> expected = {0x80, 0x80, 0x88, 0x80, 0x88, 0x78, 0x98, 0x80};
  EXPECT_EQ(std::vector<std::uint8_t>(d.out.begin(), d.out.begin() + 8), expected);
  EXPECT_EQ(d.predictor, 0x80987888u);
  // The same codes cut one byte short run past the end bound.
  EXPECT_EQ(Decode(payload, 5, 4, 1, 0, 0, 6).bits, 0u);
}

// One pair from hand-made codes, from a given predictor state.
struct PairCase {
  const char* what;
  std::uint32_t mode;
  PredictorState start;
  StreamBuilder codes;
  std::uint8_t expected[4];
};

TEST(DecodeYuy2Test, SinglePairs) {
  const PairCase cases[] = {
      {"four zero codes at the frame start",
       5,
       0,
       StreamBuilder().Difference(0).Difference(0).Difference(0).Difference(0),
       {0, 0, 0, 0}},
      {"four zero codes repeat the last luma and keep U and V",
       6,
       0x40302010,
       StreamBuilder().Difference(0).Difference(0).Difference(0).Difference(0),
       {0x30, 0x20, 0x30, 0x40}},
      {"mode 5 escape 1 0 0 0 1 is 136",
       5,
       0,
       StreamBuilder().Bits(0xFF, 8).Bits(0b10001, 5).Difference(0).Difference(0).Difference(0),
       {136, 0, 136, 0}},
      {"mode 7 escape of seven ones is 254",
       7,
       0,
       StreamBuilder().Difference(0).Escape(0x7F, 7).Difference(0).Difference(0),
       {0, 254, 0, 0}},
      {"mode 6: 250 + 3 steps wraps to 6",
       6,
       250u << 16,
       StreamBuilder().Difference(3).Difference(0).Difference(0).Difference(0),
       {6, 0, 6, 0}},
      {"mode 5: -1 applied to 0 is 248",
       5,
       0,
       StreamBuilder().Difference(0).Difference(0).Difference(0).Difference(-1),
       {0, 0, 0, 248}},
      {"Y1 is predicted by the new Y0",
       7,
       0x00100000,
       StreamBuilder().Difference(-2).Difference(0).Difference(5).Difference(0),
       {0x0C, 0, 0x16, 0}},
      {"long codes go code by code",
       5,
       0,
       StreamBuilder().Difference(7).Difference(-7).Difference(6).Difference(-6),
       {56, 200, 104, 208}},
      {"mode 13 escape counts as 0 and spans 21 bits",
       13,
       0x10101010,
       StreamBuilder().Escape(0x1FFF, 13).Difference(1).Difference(0).Difference(0),
       {0, 0x18, 0, 0x10}},
      {"mode 15 escape counts as 0 and spans 23 bits",
       15,
       0x10101010,
       StreamBuilder().Difference(0).Escape(0x7FFF, 15).Escape(0x1234, 15).Difference(2),
       {0x10, 0, 0, 0x14}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded narrow = Decode(c.codes.Bytes(8), c.mode, 2, 1, 0, c.start);
    EXPECT_EQ(narrow.bits, c.codes.bitCount());
    EXPECT_EQ(std::vector<std::uint8_t>(narrow.out.begin(), narrow.out.begin() + 4),
              std::vector<std::uint8_t>(c.expected, c.expected + 4));
    EXPECT_EQ(narrow.predictor,
              static_cast<PredictorState>(c.expected[0] | c.expected[1] << 8 | c.expected[2] << 16 |
                                          static_cast<std::uint32_t>(c.expected[3]) << 24));
  }
}

TEST(DecodeYuy2Test, ResultExcludesTheStartingOffset) {
  // 20 bits of codes starting at bit 3 of the first byte.
  StreamBuilder codes;
  codes.Bits(0b101, 3).Difference(3).Difference(3).Difference(1).Difference(1);
  codes.Difference(0).Difference(0).Difference(0).Difference(0);
  const Decoded d = Decode(codes.Bytes(), 5, 4, 1, 3);
  EXPECT_EQ(d.bits, 20u);
  const std::vector<std::uint8_t> expected = {24, 24, 32, 8, 32, 24, 32, 8};
  EXPECT_EQ(std::vector<std::uint8_t>(d.out.begin(), d.out.begin() + 8), expected);
}

TEST(DecodeYuy2Test, EndBound) {
  // Two rows of one pair whose last code ends exactly at the end of the third byte.
  StreamBuilder codes;
  codes.Difference(1).Difference(0).Difference(0).Difference(0);
  codes.Escape(3, 5).Difference(0).Difference(0).Difference(1);
  ASSERT_EQ(codes.bitCount(), 24u);
  const std::vector<std::uint8_t> payload = codes.Bytes();
  ASSERT_EQ(payload.size(), 3u);
  const Decoded exact = Decode(payload, 5, 2, 2);
  EXPECT_EQ(exact.bits, 24u);
  const std::size_t stride = 2 * 2 + 4;
  const std::vector<std::uint8_t> row0 = {8, 0, 8, 0}, row1 = {24, 0, 24, 8};
  EXPECT_EQ(std::vector<std::uint8_t>(exact.out.begin(), exact.out.begin() + 4), row0);
  EXPECT_EQ(std::vector<std::uint8_t>(exact.out.begin() + stride, exact.out.begin() + stride + 4),
            row1);
  // Cut short before the last code's end: failure.
  for (std::size_t end = 0; end < 3; ++end) {
    EXPECT_EQ(Decode(payload, 5, 2, 2, 0, 0, end).bits, 0u) << "end " << end;
  }
  // A field of 0 rows fails.
  EXPECT_EQ(Decode(payload, 5, 2, 0).bits, 0u);
}

TEST(DecodeYuy2Test, OddWidthLeavesTheLastPixelAndRowsStartOneStrideApart) {
  // Width 5, three rows: two pairs per row, the fifth pixel's bytes and the padding untouched.
  std::vector<std::uint8_t> payload(64, 0);
  const Decoded d = Decode(payload, 6, 5, 3);
  EXPECT_EQ(d.bits, 3u * 2 * 4);
  const std::size_t stride = 2 * 5 + 4;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t b = 0; b < stride; ++b) {
      EXPECT_EQ(d.out[r * stride + b], b < 8 ? 0 : 0x5A) << "row " << r << " byte " << b;
    }
  }
}

// Random streams (plain random bytes and bytes with few ones, so that short codes and every pair
// class occur) at every precision, escape width, bit offset and several widths and row counts:
// DecodeToYuy2 gives the reference decoder's output, bit count and predictor state.
TEST(DecodeYuy2Test, RandomStreamsMatchTheReferenceDecoder) {
  std::mt19937 random(20240601);
  const std::uint32_t widths[] = {2, 4, 5, 6, 7, 9, 16, 33, 130};
  int failures = 0;
  for (std::uint32_t mode : {5u, 6u, 7u, 13u, 14u, 15u}) {
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
      for (std::uint32_t width : widths) {
        for (std::uint32_t rows = 1; rows <= 4; ++rows) {
          const std::size_t pairs = width / 2 * rows;
          const int density = static_cast<int>(random() % 3);  // ones in 8 bits: 4, 2 or 1
          const std::vector<std::uint8_t> payload =
              test::RandomBytes(random, pairs * 8 + 4, density);
          const PredictorState start = random();
          const std::ptrdiff_t stride =
              (random() & 1) ? 2 * width + 6 : -(2 * std::ptrdiff_t(width) + 2);
          const std::size_t span = (std::size_t)(std::abs(stride)) * rows;
          std::vector<std::uint8_t> a(span, 0x33), b(span, 0x33);
          std::uint8_t* originA = stride > 0 ? a.data() : a.data() + span - std::abs(stride);
          std::uint8_t* originB = stride > 0 ? b.data() : b.data() + span - std::abs(stride);
          PredictorState pa = start, pb = start;
          const std::uint32_t precision = 4 + (mode & 3);
          const std::uint8_t* end = payload.data() + payload.size();
          const std::uint32_t ra =
              DecodeToYuy2(originA, payload.data(), offset, width, rows, stride,
                           &TablesFor(precision), nullptr, mode, pa, end);
          const std::uint32_t rb = ReferenceDecode(originB, payload.data(), offset, width, rows,
                                                   stride, precision, mode, pb, end);
          EXPECT_EQ(ra, rb);
          EXPECT_EQ(a, b);
          EXPECT_EQ(pa, pb);
          if (rb == 0) continue;
          // The bound right after the last code still succeeds; one byte less fails.
          const std::size_t needed = (rb + offset + 7) / 8;
          PredictorState pc = start;
          EXPECT_EQ(DecodeToYuy2(originA, payload.data(), offset, width, rows, stride,
                                 &TablesFor(precision), nullptr, mode, pc, payload.data() + needed),
                    rb);
          EXPECT_EQ(pc, pb);
          EXPECT_EQ(a, b);
          EXPECT_EQ(
              DecodeToYuy2(originA, payload.data(), offset, width, rows, stride,
                           &TablesFor(precision), nullptr, mode, pc, payload.data() + needed - 1),
              0u);
          if (HasFailure() && ++failures > 3) return;
        }
      }
    }
  }
}

// Long rows exercise the 8-byte refill away from the end of the stream.
TEST(DecodeYuy2Test, LongRowsMatchTheReferenceDecoder) {
  std::mt19937 random(7);
  for (std::uint32_t mode : {5u, 6u, 7u}) {
    const std::uint32_t width = 1280, rows = 6;
    const std::vector<std::uint8_t> payload = test::RandomBytes(random, width / 2 * rows * 4, 1);
    std::vector<std::uint8_t> a(2 * width * rows, 1), b(2 * width * rows, 1);
    PredictorState pa = 0, pb = 0;
    const std::uint8_t* end = payload.data() + payload.size();
    const std::uint32_t ra = DecodeToYuy2(a.data(), payload.data(), 0, width, rows, 2 * width,
                                          &TablesFor(mode), nullptr, mode, pa, end);
    const std::uint32_t rb =
        ReferenceDecode(b.data(), payload.data(), 0, width, rows, 2 * width, mode, mode, pb, end);
    ASSERT_NE(rb, 0u);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(pa, pb);
    EXPECT_TRUE(a == b) << "mode " << mode;
  }
}

// Escapes at every component, after whole codes and after codes cut by the 12-bit look-up: each
// pair has one escape, at component pair % 4, among codes drawn from zero, short and the longest
// differences, so that runs end at an escape, continue after one and cross the look-ups.
TEST(DecodeYuy2Test, EscapesAmongRunsMatchTheReferenceDecoder) {
  const int differences[] = {0, 1, -1, 7, -7, 0, 3, -6};
  for (std::uint32_t mode : {5u, 6u, 7u, 13u}) {
    for (std::uint32_t shift = 0; shift < 8; ++shift) {
      const std::uint32_t width = 2 * 24, rows = 2;
      StreamBuilder stream;
      for (std::uint32_t pair = 0; pair < width / 2 * rows; ++pair) {
        for (std::uint32_t component = 0; component < 4; ++component) {
          if (component == pair % 4) {
            stream.Escape((pair * 37 + shift) & ((1u << (mode > 8 ? 8 : mode)) - 1), mode);
          } else {
            stream.Difference(differences[(pair * 3 + component + shift) % 8]);
          }
        }
      }
      const std::vector<std::uint8_t> payload = stream.Bytes(8);
      std::vector<std::uint8_t> a(2 * width * rows, 1), b(2 * width * rows, 1);
      PredictorState pa = 0x10203040, pb = 0x10203040;
      const std::uint8_t* end = payload.data() + payload.size();
      const std::uint32_t precision = 4 + (mode & 3);
      const std::uint32_t ra = DecodeToYuy2(a.data(), payload.data(), 0, width, rows, 2 * width,
                                            &TablesFor(precision), nullptr, mode, pa, end);
      const std::uint32_t rb = ReferenceDecode(b.data(), payload.data(), 0, width, rows, 2 * width,
                                               precision, mode, pb, end);
      ASSERT_EQ(rb, stream.bitCount()) << "mode " << mode;
      EXPECT_EQ(ra, rb) << "mode " << mode << " shift " << shift;
      EXPECT_EQ(pa, pb) << "mode " << mode << " shift " << shift;
      EXPECT_TRUE(a == b) << "mode " << mode << " shift " << shift;
    }
  }
}

}  // namespace
}  // namespace drk
