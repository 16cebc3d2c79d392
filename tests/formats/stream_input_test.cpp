// SPDX-License-Identifier: BSD-2-Clause
// What both sequence beginnings and the frame routine learn of a stream from its format record,
// and the writer a sequence starts with.
#include "formats/stream_input.h"

#include <gtest/gtest.h>

#include "tests/support/bitmap_header.h"

namespace drk {
namespace {

using namespace msg;

TEST(StreamInput, TheFormatRecordGivesKindFlagsChromaAndTheFirstWriter) {
  struct Case {
    const char* name;
    DWORD compression;
    LONG xPels;  // the stream flags of a DRK1 stream
    LONG yPels;  // its chroma bits
    DWORD output;
    WORD bits;
    InputKind kind;
    std::uint32_t flags;
    std::uint32_t chromaMode;
    OutputMode writer;
  };
  const Case cases[] = {
      {"coded", kFourCCDrk1, 0x800040, 0, kBiRgb, 24, InputKind::kDrk1, 0x800040, 0, kOutputRgb24},
      {"into uyvy", kFourCCDrk1, 0, 2, kFourCCUyvy, 16, InputKind::kDrk1, 0, 2, kOutputUyvy},
      {"mirrored", kFourCCDrk1, 0x20, 0, kBiRgb, 32, InputKind::kDrk1, 0x20, 0, kOutputYuy2},
      {"grey", kFourCCDrk1, 0, 0x101, kBiRgb, 16, InputKind::kDrk1, 0, 1, kOutputYuy2},
      {"other chroma bits", kFourCCDrk1, 0, 3, kBiRgb, 16, InputKind::kDrk1, 0, 3, kOutputRgb16},
      {"planar", kFourCCDrk1, 0, 0, kFourCCYv12, 12, InputKind::kDrk1, 0, 0, kOutputYuy2},
      // A YUY2 stream's pels per meter are no flags: it is neither mirrored nor grey.
      {"yuy2", kFourCCYuy2, 0x20, 1, kBiRgb, 24, InputKind::kYuy2, 0, 0, kOutputRgb24},
      {"yuy2 lower case", drkabi::MakeFourCC('y', 'u', 'y', '2'), 0x20, 1, kFourCCYuy2, 16,
       InputKind::kYuy2, 0, 0, kOutputYuy2},
      {"no row", kFourCCDrk1, 0, 0, drkabi::MakeFourCC('N', 'V', '1', '2'), 12, InputKind::kDrk1, 0,
       0, kOutputYuy2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BITMAPINFOHEADER input =
        test::MakeHeader({.compression = c.compression, .width = 64, .height = 48});
    input.biXPelsPerMeter = c.xPels;
    input.biYPelsPerMeter = c.yPels;
    const BITMAPINFOHEADER output =
        test::MakeHeader({.compression = c.output, .width = 64, .height = 48, .bits = c.bits});
    const StreamInput stream = StreamInputOf(&input);
    EXPECT_EQ(stream.kind, c.kind);
    EXPECT_EQ(stream.flags, c.flags);
    EXPECT_EQ(stream.chromaMode, c.chromaMode);
    EXPECT_EQ(FirstWriterFor(stream, &output), c.writer);
  }
}

}  // namespace
}  // namespace drk
