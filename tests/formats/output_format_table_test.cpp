// SPDX-License-Identifier: BSD-2-Clause
// The output format table against the format rules and the frame routine: every output the
// format check accepts has a row, and no row names an output it refuses; the planes of each
// family, and the row-order rule.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats.h"
#include "formats/output_formats.h"
#include "formats/pictures.h"
#include "tests/support/bitmap_header.h"

namespace drk {
namespace {

using namespace msg;

TEST(OutputFormatTable, HasARowForEveryAcceptedOutput) {
  const DWORD compressions[] = {kBiRgb,
                                kBiBitfields,
                                kFourCCYuy2,
                                kFourCCUyvy,
                                kFourCCYvu9,
                                kFourCCYv12,
                                kFourCCI420,
                                kFourCCIyuv,
                                drkabi::MakeFourCC('y', 'u', 'y', '2'),
                                1,
                                2,
                                drkabi::MakeFourCC('N', 'V', '1', '2')};
  // An input of 64 x 48 and outputs of the same size with the standard 32-bit masks after them.
  const BITMAPINFOHEADER input =
      test::MakeHeader({.compression = kFourCCDrk1, .width = 64, .height = 48});
  for (DWORD compression : compressions) {
    for (WORD bits = 0; bits <= 48; ++bits) {
      const test::HeaderWithMasks output = test::WithMasks(
          test::MakeHeader({.compression = compression, .width = 64, .height = 48, .bits = bits}),
          0xFF0000, 0xFF00, 0xFF);
      const bool accepted = CheckDecompressFormats(&input, &output.header) == kIcErrOk;
      const OutputFormat* format = FindOutputFormat(&output.header);
      EXPECT_EQ(accepted, format != nullptr) << compression << " at " << bits << " bits";
      if (format == nullptr) continue;
      EXPECT_EQ(format->compression, compression);
      EXPECT_EQ(IsYuvOutput(compression), IsYuvFamily(format->family));
    }
  }
}

// The facts the frame routine and the marks read, for each output.
TEST(OutputFormatTable, RowsDescribeTheirOutputs) {
  struct Case {
    DWORD compression;
    WORD bits;
    OutputId id;
    OutputFamily family;
    int pixelBytes;
    std::int64_t chromaBytes;  // of 8 rows of 16 bytes
    OutputMode writer;
    MarkPixel mark;
    bool topRowFirst;
  };
  const Case cases[] = {
      {kFourCCYuy2, 16, OutputId::kYuy2, OutputFamily::kPacked, 2, 0, kOutputYuy2,
       MarkPixel::kYuy2Luma, false},
      {kFourCCUyvy, 0, OutputId::kUyvy, OutputFamily::kPacked, 2, 0, kOutputUyvy,
       MarkPixel::kUyvyLuma, false},
      {kFourCCYvu9, 9, OutputId::kYvu9, OutputFamily::kPlanar, 1, 2 * 2 * 4, kOutputYuy2,
       MarkPixel::kByte, true},
      {kFourCCYv12, 12, OutputId::kYv12, OutputFamily::kPlanar, 1, 2 * 4 * 8, kOutputYuy2,
       MarkPixel::kByte, true},
      {kFourCCI420, 12, OutputId::kI420, OutputFamily::kPlanar, 1, 2 * 4 * 8, kOutputYuy2,
       MarkPixel::kByte, true},
      {kFourCCIyuv, 12, OutputId::kIyuv, OutputFamily::kPlanar, 1, 2 * 4 * 8, kOutputYuy2,
       MarkPixel::kByte, true},
      {kBiRgb, 8, OutputId::kRgb8, OutputFamily::kEightBit, 1, 0, kOutputYuy2, MarkPixel::kByte,
       false},
      {kBiRgb, 16, OutputId::kRgb16, OutputFamily::kRgb, 2, 0, kOutputRgb16, MarkPixel::kRgb16,
       false},
      {kBiBitfields, 16, OutputId::kRgb16, OutputFamily::kRgb, 2, 0, kOutputRgb16,
       MarkPixel::kRgb16, false},
      {kBiRgb, 24, OutputId::kRgb24, OutputFamily::kRgb, 3, 0, kOutputRgb24, MarkPixel::kRgb24,
       false},
      {kBiBitfields, 32, OutputId::kRgb32, OutputFamily::kRgb, 4, 0, kOutputRgb32,
       MarkPixel::kRgb32, false},
  };
  for (const Case& c : cases) {
    const OutputFormat* format = FindOutputFormat(c.compression, c.bits);
    ASSERT_NE(format, nullptr) << c.compression << " " << c.bits;
    EXPECT_EQ(format->id, c.id);
    EXPECT_EQ(format->family, c.family);
    EXPECT_EQ(format->pixelBytes, c.pixelBytes);
    EXPECT_EQ(ChromaPlaneBytes(*format, 16, 8), c.chromaBytes);
    EXPECT_EQ(WriterFor(*format), c.writer);
    const MarkOutput mark = MarkOutputOf(format, -5);
    EXPECT_EQ(mark.pixel, c.mark);
    EXPECT_EQ(mark.topRowFirst, c.topRowFirst);
    EXPECT_EQ(mark.height, -5);
  }
  EXPECT_EQ(MarkOutputFor(kBiRgb, 10, 15).pixel, MarkPixel::kNone);
}

// The planes of each family at 16 x 8 pixels, rows of exactly their byte length: where each plane
// starts and what the whole picture takes.
TEST(OutputFormatTable, PlanesFollowOneAnother) {
  struct Case {
    DWORD compression;
    WORD bits;
    int planes;
    std::int64_t offsets[3];  // of planes 0, 1, 2
    std::int64_t bytes;
    int uPlane;
  };
  const Case cases[] = {
      {kFourCCYuy2, 16, 1, {0, 256, 256}, 256, 0}, {kBiRgb, 24, 1, {0, 384, 384}, 384, 0},
      {kFourCCYv12, 12, 3, {0, 128, 160}, 192, 2}, {kFourCCI420, 12, 3, {0, 128, 160}, 192, 1},
      {kFourCCYvu9, 9, 3, {0, 128, 136}, 144, 2},
  };
  for (const Case& c : cases) {
    const OutputFormat* format = FindOutputFormat(c.compression, c.bits);
    ASSERT_NE(format, nullptr) << c.compression;
    const std::int64_t stride = RowBytes(*format, 16);
    EXPECT_EQ(PlaneCount(*format), c.planes) << c.compression;
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_EQ(PlaneOffset(*format, plane, stride, 8), c.offsets[plane]) << c.compression;
    }
    EXPECT_EQ(PictureBytes(*format, stride, 8), c.bytes) << c.compression;
    if (c.planes == 3) {
      EXPECT_EQ(UPlane(*format), c.uPlane) << c.compression;
      EXPECT_EQ(VPlane(*format), 3 - c.uPlane) << c.compression;
    }
  }
}

// Where the first row of a payload goes: forward from where the placement starts unless a coded
// frame's stream does not keep its rows in decode order, the MicrosoftYUY2 turn is in force, or
// the output is laid out top row first; each of them turns the order once more.
TEST(RowOrderRule, FollowsTheCodedFlagTheStreamFlagTheTurnAndTheOutput) {
  struct Case {
    DWORD compression;
    WORD bits;
    bool coded;
    std::uint32_t streamFlags;
    bool turned;
    bool forward;
  };
  const Case cases[] = {
      {kFourCCYuy2, 16, true, 0, false, false},
      {kFourCCYuy2, 16, true, 0x40, false, true},
      {kFourCCYuy2, 16, false, 0, false, true},
      {kFourCCYuy2, 16, false, 0x40, false, true},
      {kBiRgb, 24, true, 0, false, false},
      {kBiRgb, 24, false, 0, false, true},
      {kFourCCI420, 12, true, 0, false, true},
      {kFourCCI420, 12, true, 0x40, false, false},
      {kFourCCI420, 12, false, 0, false, false},
      {kFourCCYvu9, 9, true, 0, false, true},
      {kFourCCYuy2, 16, false, 0, true, false},
      {kBiRgb, 32, false, 0, true, false},
      {kBiRgb, 32, true, 0, true, true},
      {kFourCCYv12, 12, false, 0, true, true},
      {kFourCCUyvy, 16, false, 0x800020, false, true},
  };
  for (const Case& c : cases) {
    const OutputFormat* format = FindOutputFormat(c.compression, c.bits);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(PayloadRowsForward(*format, c.coded, c.streamFlags, c.turned), c.forward)
        << c.compression << " coded " << c.coded << " flags " << c.streamFlags << " turned "
        << c.turned;
  }
}

// The MicrosoftYUY2 setting turns a YUY2 stream's rows in outputs laid out as bitmaps only.
TEST(RowOrderRule, TheSettingTurnsYuy2RowsInBitmapsOnly) {
  const OutputFormat& rgb = *FindOutputFormat(kBiRgb, 24);
  const OutputFormat& uyvy = *FindOutputFormat(kFourCCUyvy, 16);
  const OutputFormat& yv12 = *FindOutputFormat(kFourCCYv12, 12);
  EXPECT_TRUE(TurnsYuy2Rows(rgb, InputKind::kYuy2, true));
  EXPECT_TRUE(TurnsYuy2Rows(uyvy, InputKind::kYuy2, true));
  EXPECT_FALSE(TurnsYuy2Rows(yv12, InputKind::kYuy2, true));
  EXPECT_FALSE(TurnsYuy2Rows(rgb, InputKind::kDrk1, true));
  EXPECT_FALSE(TurnsYuy2Rows(rgb, InputKind::kYuy2, false));
  EXPECT_EQ(InputKindOf(drkabi::MakeFourCC('y', 'u', 'y', '2')), InputKind::kYuy2);
  EXPECT_EQ(InputKindOf(kFourCCDrk1), InputKind::kDrk1);
}

// With the payloads laid out for RGB players, the codec leaves a DRK1 picture bottom row first in
// packed and RGB outputs and top row first in planar ones, whatever the frame and the 0x40 flag;
// a YUY2 stream's rows keep the codec's own order unless MicrosoftYUY2 turns them.
TEST(RowOrderRule, DrkPicturesLandTheSameWayForEveryKindOfFrame) {
  for (const OutputFormat* format :
       {FindOutputFormat(kFourCCYuy2, 16), FindOutputFormat(kBiRgb, 24),
        FindOutputFormat(kFourCCI420, 12)}) {
    const bool planar = format->family == OutputFamily::kPlanar;
    for (const bool coded : {false, true}) {
      for (const std::uint32_t flags : {0u, 0x40u}) {
        EXPECT_EQ(TopRowAtStart(*format, InputKind::kDrk1, coded, flags, false), planar)
            << format->compression << " coded " << coded << " flags " << flags;
      }
    }
    EXPECT_EQ(TopRowAtStart(*format, InputKind::kYuy2, false, 0, false), !planar);
    EXPECT_FALSE(TopRowAtStart(*format, InputKind::kYuy2, false, 0, true));
  }
  EXPECT_TRUE(PayloadStartsAtTop(InputKind::kDrk1, true, 0));
  EXPECT_FALSE(PayloadStartsAtTop(InputKind::kDrk1, true, 0x40));
  EXPECT_FALSE(PayloadStartsAtTop(InputKind::kDrk1, false, 0));
  EXPECT_TRUE(PayloadStartsAtTop(InputKind::kYuy2, false, 0));
}

}  // namespace
}  // namespace drk
