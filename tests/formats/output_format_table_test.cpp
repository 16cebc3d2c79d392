// The output format table against the format rules and the frame routine: every output the
// format check accepts has a row, and no row names an output it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats.h"
#include "formats/output_formats.h"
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

}  // namespace
}  // namespace drk
