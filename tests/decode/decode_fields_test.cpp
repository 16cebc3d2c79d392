// SPDX-License-Identifier: BSD-2-Clause
// DecodeFields: where each field starts in the stream and lands in the picture, with and without
// the Split3D setting, and how a frame fails.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "platform/abi_records.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scoped_setting.h"

namespace drk {
namespace {

static_assert(kDecodeFieldsFailed == msg::kIcErrInternal);

using test::StreamBuilder;

const DecodeTables& Tables5() {
  return test::DecodeTablesFor(kOutputYuy2, 5);
}

// A decoder that records its arguments and then runs DecodeToYuy2.
struct Call {
  std::ptrdiff_t destination;  // from the picture start
  std::ptrdiff_t source;       // from the payload start
  std::uint32_t bitOffset;
  std::uint32_t rows;
  std::ptrdiff_t stride;
  PredictorState predictorAtEntry;
};
std::vector<Call> calls;
const std::uint8_t* pictureStart;
const std::uint8_t* payloadStart;

std::uint32_t RecordingDecoder(std::uint8_t* destination, const std::uint8_t* source,
                               std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                               std::ptrdiff_t stride, const DecodeTables* decodeTables,
                               const ConversionTables* conversionTables, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound) {
  calls.push_back(
      {destination - pictureStart, source - payloadStart, bitOffset, rows, stride, predictor});
  return DecodeToYuy2(destination, source, bitOffset, width, rows, stride, decodeTables,
                      conversionTables, mode, predictor, endBound);
}

std::int32_t RunRecorded(std::vector<std::uint8_t>& picture,
                         const std::vector<std::uint8_t>& payload, std::uint32_t width,
                         std::uint32_t height, bool split, std::size_t endBytes = SIZE_MAX) {
  calls.clear();
  pictureStart = picture.data();
  payloadStart = payload.data();
  return DecodeFields(RecordingDecoder, split, LoadSetting(Settings().split3D) != 0, 5,
                      picture.data(), payload.data(), width, height,
                      2 * static_cast<std::ptrdiff_t>(width), &Tables5(), nullptr,
                      payload.data() + std::min(endBytes, payload.size()));
}

TEST(DecodeFieldsTest, FieldTwoStartsAtTheBitAfterFieldOne) {
  // Field 1 (one row of two pairs, width 4) takes 13 bits: +2, +1 and six zero codes.
  StreamBuilder codes;
  codes.Difference(2).Difference(1);
  for (int i = 0; i < 6; ++i) codes.Difference(0);
  ASSERT_EQ(codes.bitCount(), 13u);
  codes.Difference(-1).Difference(0).Difference(0).Difference(0);
  codes.Difference(0).Difference(0).Difference(0).Difference(0);
  const std::vector<std::uint8_t> payload = codes.Bytes(4);
  std::vector<std::uint8_t> picture(2 * 4 * 2, 0xEE);
  const test::ScopedSetting off(Settings().split3D, false);
  ASSERT_EQ(RunRecorded(picture, payload, 4, 2, true), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].source, 1);
  EXPECT_EQ(calls[1].bitOffset, 5u);
  // Field 2 continues from field 1's last pair (16, 8, 16, 0).
  EXPECT_EQ(calls[1].predictorAtEntry, 0x00100810u);
  const std::vector<std::uint8_t> expected = {16, 8, 16, 0, 16, 8, 16, 0, 8, 8, 8, 0, 8, 8, 8, 0};
  EXPECT_EQ(picture, expected);
}

TEST(DecodeFieldsTest, FieldPlacement) {
  struct Case {
    std::uint32_t height;
    bool split3D;
    std::ptrdiff_t field2Row;   // destination row of field 2's first row
    std::ptrdiff_t field1Step;  // rows between field 1's rows
    std::ptrdiff_t field2Step;  // rows between field 2's rows
  };
  const Case cases[] = {
      {6, false, 1, 2, 2},  // rows 0, 2, 4 and 1, 3, 5
      {6, true, 5, 1, -1},  // rows 0, 1, 2 and 5, 4, 3
      {7, false, 1, 2, 2},  // row 6 never written
      {7, true, 5, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " Split3D " << c.split3D);
    const test::ScopedSetting setting(Settings().split3D, c.split3D);
    const std::uint32_t width = 4;
    const std::vector<std::uint8_t> payload(64, 0);  // zero codes: every pair is 0
    std::vector<std::uint8_t> picture(2 * width * c.height, 0xEE);
    ASSERT_EQ(RunRecorded(picture, payload, width, c.height, true), 0);
    ASSERT_EQ(calls.size(), 2u);
    const std::ptrdiff_t row = 2 * width;
    EXPECT_EQ(calls[0].destination, 0);
    EXPECT_EQ(calls[0].stride, c.field1Step * row);
    EXPECT_EQ(calls[0].rows, 3u);
    EXPECT_EQ(calls[1].destination, c.field2Row * row);
    EXPECT_EQ(calls[1].stride, c.field2Step * row);
    EXPECT_EQ(calls[1].rows, 3u);
    for (std::uint32_t r = 0; r < c.height; ++r) {
      EXPECT_EQ(picture[r * row], r < 6 ? 0 : 0xEE) << "row " << r;
    }
  }
}

TEST(DecodeFieldsTest, Failures) {
  const std::vector<std::uint8_t> zeros(16, 0);
  std::vector<std::uint8_t> picture(2 * 4 * 4, 0xEE);
  // Height 1 split: fields of 0 rows.
  EXPECT_EQ(RunRecorded(picture, zeros, 4, 1, true), kDecodeFieldsFailed);
  // Field 1 ends exactly at the bound (one row of 2 zero pairs = 8 bits): field 2 has no byte.
  EXPECT_EQ(RunRecorded(picture, zeros, 4, 2, true, 1), kDecodeFieldsFailed);
  EXPECT_EQ(calls.size(), 1u);
  // Width 16: field 1 takes 32 bits, field 2 starts in the fifth byte and is cut short.
  std::vector<std::uint8_t> wide(2 * 16 * 2, 0xEE);
  EXPECT_EQ(RunRecorded(wide, zeros, 16, 2, true, 5), kDecodeFieldsFailed);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(RunRecorded(wide, zeros, 16, 2, true, 8), 0);
  // Not split: 32 bits of zero codes need 4 bytes.
  EXPECT_EQ(RunRecorded(picture, zeros, 4, 4, false, 3), kDecodeFieldsFailed);
  EXPECT_EQ(RunRecorded(picture, zeros, 4, 4, false, 4), 0);
  EXPECT_EQ(calls.size(), 1u);
}

// Random payloads through DecodeFields and DecodeToYuy2 against the reference decoder and the
// field layout written out row by row, both Split3D settings, odd and even sizes.
TEST(DecodeFieldsTest, RandomFramesMatchTheReference) {
  std::mt19937 random(99);
  for (bool split3D : {false, true}) {
    const test::ScopedSetting setting(Settings().split3D, split3D);
    for (bool split : {false, true}) {
      for (std::uint32_t height = 1; height <= 7; ++height) {
        for (std::uint32_t width : {4u, 5u, 11u, 64u}) {
          for (std::uint32_t mode : {5u, 7u}) {
            SCOPED_TRACE(testing::Message() << "Split3D " << split3D << " split " << split << " "
                                            << width << "x" << height << " mode " << mode);
            const std::vector<std::uint8_t> payload =
                test::RandomBytes(random, width * height * 2 + 8, 1);
            std::vector<std::uint8_t> a(2 * width * height, 0x77), b = a;
            const std::uint8_t* end = payload.data() + payload.size();
            const std::int32_t result =
                DecodeFields(DecodeToYuy2, split, split3D, mode, a.data(), payload.data(), width,
                             height, 2 * static_cast<std::ptrdiff_t>(width),
                             &test::DecodeTablesFor(kOutputYuy2, mode), nullptr, end);
            const bool ok = test::ReferenceDecodeFrame(b.data(), payload.data(), end, width, height,
                                                       split, split3D, mode, mode);
            EXPECT_EQ(result, ok ? 0 : kDecodeFieldsFailed);
            EXPECT_EQ(ok, !(split && height == 1));
            if (ok) {
              EXPECT_EQ(a, b);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace drk
