// SPDX-License-Identifier: BSD-2-Clause
// Frame marks through DriverProc: the built-in mark in every output on both routes, on the
// extended path at its position, the logo with its placement bits, and no marks for YUY2 input
// or for frames that fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "overlay/logo.h"
#include "overlay/marks.h"
#include "tests/pipeline/extended_test_support.h"
#include "tests/support/bitmap_header.h"

namespace drk::test {
namespace {

using namespace msg;

class FrameMarksTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ForgetLogo();
  }
  void TearDown() override {
    ForgetLogo();
    RegistryTest::TearDown();
  }
};

struct OutputKind {
  const char* name;
  DWORD compression;
  WORD bits;
  std::vector<int> pixel;  // what each byte of a mark pixel becomes; -1: unchanged
  std::uint32_t masks[3];
};
const OutputKind kOutputs[] = {
    {"YUY2", kFourCCYuy2, 16, {0xFF, -1}, {}},
    {"UYVY", kFourCCUyvy, 16, {-1, 0xFF}, {}},
    {"YV12", kFourCCYv12, 12, {0xFF}, {}},
    {"I420", kFourCCI420, 12, {0xFF}, {}},
    {"IYUV", kFourCCIyuv, 12, {0xFF}, {}},
    {"YVU9", kFourCCYvu9, 9, {0xFF}, {}},
    {"RGB8", kBiRgb, 8, {0xFF}, {}},
    {"RGB16", kBiRgb, 16, {0xFF, 0xFF}, {}},
    {"BITFIELDS16", kBiBitfields, 16, {0xFF, 0xFF}, {0xF800, 0x7E0, 0x1F}},
    {"RGB24", kBiRgb, 24, {0xFF, 0xFF, 0xFF}, {}},
    {"RGB32", kBiRgb, 32, {0xFF, 0xFF, 0xFF, 0x00}, {}},
    {"BITFIELDS32", kBiBitfields, 32, {0xFF, 0xFF, 0xFF, 0x00}, {0xFF0000, 0xFF00, 0xFF}},
};

// Sets the pixels of a mark in `bitmap`: mark row r on memory row rowOf(r), from byte `column`.
void StampByHand(Bytes& bitmap, const std::uint8_t* bits, int markWidth, int markHeight,
                 std::size_t stride, const std::function<std::size_t(int)>& rowOf,
                 std::size_t column, const std::vector<int>& pixel) {
  for (int r = 0; r < markHeight; ++r) {
    for (int x = 0; x < markWidth; ++x) {
      if (!(bits[r * (markWidth / 8) + x / 8] & (0x80 >> (x % 8)))) continue;
      for (std::size_t b = 0; b < pixel.size(); ++b) {
        if (pixel[b] >= 0) {
          bitmap[rowOf(r) * stride + column + x * pixel.size() + b] =
              static_cast<std::uint8_t>(pixel[b]);
        }
      }
    }
  }
}

struct Source {
  DWORD flags;
  int mode;
};

// Every output, coded (fused where there is a fused writer) and uncoded: the marked frame's output
// is the unmarked one with the built-in mark set, its first row on the picture's bottom row as
// shown (the first memory row; the last luma row of a top-down planar picture).
TEST_F(FrameMarksTest, TheBuiltInMarkInEveryOutput) {
  constexpr int kWidth = 128, kHeight = 32;
  const Bytes picture = TestPicture(kWidth, kHeight, 11);
  for (const Source& source : {Source{kCodedStream, 5}, Source{0, 2}}) {
    const Bytes plain = TestFrame(picture, kWidth, kHeight, source.mode);
    const Bytes marked = TestFrame(picture, kWidth, kHeight, source.mode, FrameFlag::MarkBuiltIn);
    BITMAPINFOHEADER header = MakeHeader({.compression = kFourCCDrk1,
                                          .width = kWidth,
                                          .height = kHeight,
                                          .streamFlags = source.flags});
    for (const OutputKind& out : kOutputs) {
      SCOPED_TRACE(std::string(out.name) + " mode " + std::to_string(source.mode));
      Bytes expected = DecodeOrdinary(header, plain, out.compression, out.bits, out.masks);
      const std::size_t stride =
          static_cast<std::size_t>(PixelBytesOf(out.compression, out.bits)) * kWidth;
      const bool planar = IsPlanarFourCC(out.compression);
      StampByHand(
          expected, BuiltInMark(), 64, 16, stride,
          [&](int r) { return static_cast<std::size_t>(planar ? kHeight - 1 - r : r); }, 0,
          out.pixel);
      EXPECT_EQ(DecodeOrdinary(header, marked, out.compression, out.bits, out.masks), expected);
    }
  }
  // 100 pixels wide: 64 is more than half, no mark.
  const Bytes narrowPicture = TestPicture(100, 240, 12);
  BITMAPINFOHEADER narrow = MakeHeader({.compression = kFourCCDrk1, .width = 100, .height = 240});
  EXPECT_EQ(DecodeOrdinary(narrow, TestFrame(narrowPicture, 100, 240, 2, FrameFlag::MarkBuiltIn),
                           kFourCCYuy2, 16),
            DecodeOrdinary(narrow, TestFrame(narrowPicture, 100, 240, 2), kFourCCYuy2, 16));
}

Bytes DecodeExtended(BITMAPINFOHEADER source, const Bytes& frame, Destination d, int x, int y) {
  ScopedCodec codec(kFourCCDrk1);
  source.biSizeImage = static_cast<DWORD>(frame.size());
  Bytes bitmap(d.header.biSizeImage, 0x33);
  ICDECOMPRESSEX record = ExRecord(&source, frame, &d.header, &bitmap, x, y);
  EXPECT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  return bitmap;
}

// On the extended path the mark goes with the picture: its first row on the picture's first
// row as placed, for both row orders.
TEST_F(FrameMarksTest, TheMarkFollowsTheExtendedPosition) {
  constexpr int kWidth = 128, kHeight = 32, kBitmapWidth = 150, kBitmapRows = 40, kX = 7, kY = 5;
  const Bytes picture = TestPicture(kWidth, kHeight, 13);
  const Bytes plain = TestFrame(picture, kWidth, kHeight, 6);
  const Bytes marked = TestFrame(picture, kWidth, kHeight, 6, FrameFlag::MarkBuiltIn);
  const BITMAPINFOHEADER header = MakeHeader({.compression = kFourCCDrk1,
                                              .width = kWidth,
                                              .height = kHeight,
                                              .streamFlags = kCodedStream});
  for (const OutputKind& out : {kOutputs[0], kOutputs[9]}) {
    for (int sign : {1, -1}) {
      SCOPED_TRACE(std::string(out.name) + (sign > 0 ? " up" : " down"));
      const Destination d =
          MakeDestination(out.compression, out.bits, kBitmapWidth, sign * kBitmapRows);
      Bytes expected = DecodeExtended(header, plain, d, kX, kY);
      const std::size_t stride =
          ShapeOf(out.compression, out.bits, kBitmapWidth, kBitmapRows, true).stride;
      StampByHand(
          expected, BuiltInMark(), 64, 16, stride,
          [&](int r) { return PlacedRow(d.header.biHeight, kY, r); }, kX * out.pixel.size(),
          out.pixel);
      EXPECT_EQ(DecodeExtended(header, marked, d, kX, kY), expected);
    }
  }
}

// A 40 x 10 logo on a 320 x 240 RGB 24 output: with both placement bits its first row starts at
// row 230, byte 840; without them at the origin.
TEST_F(FrameMarksTest, TheLogoIsPlacedByTheFrameBits) {
  LogoMark& logo = Logo();
  logo.width = 40;
  logo.height = 10;
  logo.bits[0] = 0x80;          // row 0, pixel 0
  logo.bits[9 * 5 + 4] = 0x01;  // row 9, pixel 39
  logo.loaded.store(1);
  constexpr int kWidth = 320, kHeight = 240;
  const Bytes picture = TestPicture(kWidth, kHeight, 14);
  const BITMAPINFOHEADER header =
      MakeHeader({.compression = kFourCCDrk1, .width = kWidth, .height = kHeight});
  const Bytes plain = DecodeOrdinary(header, TestFrame(picture, kWidth, kHeight, 2), kBiRgb, 24);
  const std::uint32_t both = FrameFlag::LogoVerticalShift | FrameFlag::LogoHorizontalShift;
  struct Case {
    std::uint32_t shifts;
    std::size_t firstRow, firstByte;
  };
  for (const Case& c : {Case{both, 230, 840}, Case{0, 0, 0}}) {
    Bytes expected = plain;
    StampByHand(expected, logo.bits, 40, 10, kWidth * 3,
                [&](int r) { return c.firstRow + static_cast<std::size_t>(r); }, c.firstByte,
                {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(DecodeOrdinary(header,
                             TestFrame(picture, kWidth, kHeight, 2, FrameFlag::MarkLogo | c.shifts),
                             kBiRgb, 24),
              expected)
        << "shifts " << c.shifts;
    EXPECT_EQ(expected[c.firstRow * kWidth * 3 + c.firstByte], 0xFF);
  }
}

// A YUY2 input carries no frame header: bytes that would read as mark bits are picture.
TEST_F(FrameMarksTest, Yuy2InputNeverGetsMarks) {
  constexpr int kWidth = 128, kHeight = 32;
  Bytes picture = TestPicture(kWidth, kHeight, 15);
  const std::uint32_t word = 0x200000 | FrameFlag::MarkBuiltIn;
  std::memcpy(picture.data(), &word, sizeof word);
  const BITMAPINFOHEADER header = MakeHeader({.compression = kFourCCYuy2,
                                              .width = kWidth,
                                              .height = kHeight,
                                              .sizeImage = static_cast<DWORD>(picture.size())});
  EXPECT_EQ(DecodeOrdinary(header, picture, kFourCCYuy2, 16), picture);
}

// A frame whose decoding fails is left as the decoder left it, without marks.
TEST_F(FrameMarksTest, FailedFramesGetNoMarks) {
  constexpr int kWidth = 128, kHeight = 32;
  const Bytes picture = TestPicture(kWidth, kHeight, 16);
  for (const OutputKind& out : {kOutputs[0], kOutputs[9]}) {
    SCOPED_TRACE(out.name);
    std::vector<Bytes> outputs;
    for (std::uint32_t marks : {0u, FrameFlag::MarkBuiltIn}) {
      Bytes frame = TestFrame(picture, kWidth, kHeight, 5, marks);
      frame.resize(frame.size() / 2);
      ScopedCodec codec(kFourCCDrk1);
      BITMAPINFOHEADER source = MakeHeader({.compression = kFourCCDrk1,
                                            .width = kWidth,
                                            .height = kHeight,
                                            .sizeImage = static_cast<DWORD>(frame.size()),
                                            .streamFlags = kCodedStream});
      Destination d = MakeDestination(out.compression, out.bits, kWidth, kHeight);
      Bytes bitmap(d.header.biSizeImage, 0x33);
      ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&source), Param(&d.header)), kIcErrOk);
      ICDECOMPRESS record{};
      record.lpbiInput = &source;
      record.lpInput = frame.data();
      record.lpbiOutput = &d.header;
      record.lpOutput = bitmap.data();
      EXPECT_EQ(codec.Send(kIcmDecompress, Param(&record), sizeof record), kIcErrInternal);
      outputs.push_back(bitmap);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

}  // namespace
}  // namespace drk::test
