// SPDX-License-Identifier: BSD-2-Clause
// How a frame's output is matched against its sequence where the output could mislead the codec:
// a smaller RGB output whose stated size does not hold the shrunk picture, one taller than the
// stream through a negative height, another bit count with the image size it brings, and other
// BI_BITFIELDS masks under the same header (ordinary and extended). Each is refused without a
// byte written, or begins the sequence again and gives the picture a fresh sequence gives.
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

class SequenceMatchTest : public RegistryTest {};

constexpr std::uint8_t kUntouched = 0xC3;

// An RGB output header with the masks a BI_BITFIELDS header carries after it.
struct RgbOutput {
  BITMAPINFOHEADER header;
  std::uint32_t masks[3];
};

RgbOutput MakeRgbOutput(DWORD compression, WORD bits, int width, int height, DWORD sizeImage,
                        std::uint32_t red = 0, std::uint32_t green = 0, std::uint32_t blue = 0) {
  RgbOutput o{};
  o.header = MakeHeader(
      {.compression = compression, .width = width, .height = height, .sizeImage = sizeImage});
  o.header.biBitCount = bits;
  o.masks[0] = red;
  o.masks[1] = green;
  o.masks[2] = blue;
  return o;
}

// The frame through a sequence of its own begun for `output`.
Bytes FreshDecode(const BITMAPINFOHEADER& input, const Bytes& frame, const RgbOutput& output) {
  ScopedCodec codec(kFourCCYuy2);
  EXPECT_EQ(Begin(codec, input, output.header), kIcErrOk);
  Bytes bitmap(output.header.biSizeImage, kUntouched);
  EXPECT_EQ(DecompressFrame(codec, input, frame, output.header, &bitmap), kIcErrOk);
  return bitmap;
}

TEST_F(SequenceMatchTest, AShrunkPictureMustFitTheStatedImageSize) {
  struct Case {
    const char* name;
    DWORD sizeImage;  // a 6 x 4 RGB24 output needs 72 bytes
    LRESULT answer;
  };
  const Case cases[] = {
      {"oneByteShort", 71, kIcErrBadFormat},
      {"exact", 72, kIcErrOk},
      {"statesNone", 0, kIcErrOk},
  };
  const Bytes picture = MakePicture(8, 4, 3);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                             .width = 8,
                                             .height = 4,
                                             .sizeImage = static_cast<DWORD>(picture.size())});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCodec codec(kFourCCYuy2);
    const RgbOutput output = MakeRgbOutput(kBiRgb, 24, 6, 4, c.sizeImage);
    ASSERT_EQ(Begin(codec, input, output.header), kIcErrOk);
    // A bitmap of exactly the stated size (72 bytes when none is stated).
    Bytes bitmap(c.sizeImage != 0 ? c.sizeImage : 72, kUntouched);
    EXPECT_EQ(DecompressFrame(codec, input, picture, output.header, &bitmap), c.answer);
    const bool untouched = bitmap == Bytes(bitmap.size(), kUntouched);
    EXPECT_EQ(untouched, c.answer != kIcErrOk);
  }
}

TEST_F(SequenceMatchTest, ASmallerOutputIsNeverTallerThroughANegativeHeight) {
  const BITMAPINFOHEADER input =
      MakeHeader({.compression = kFourCCYuy2, .width = 8, .height = 2, .sizeImage = 32});
  ScopedCodec codec(kFourCCYuy2);
  for (int height : {-300, -3}) {
    SCOPED_TRACE(height);
    const RgbOutput output = MakeRgbOutput(kBiRgb, 24, 8, height, 24 * -height);
    EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input), Param(&output.header)),
              kIcErrBadFormat);
    EXPECT_EQ(Begin(codec, input, output.header), kIcErrBadFormat);
  }
  // Not taller: accepted, the rows counted from the top.
  const RgbOutput shorter = MakeRgbOutput(kBiRgb, 24, 8, -1, 24);
  EXPECT_EQ(Begin(codec, input, shorter.header), kIcErrOk);
}

TEST_F(SequenceMatchTest, AnotherBitCountWithItsOwnImageSizeBeginsAgain) {
  const Bytes picture = MakePicture(8, 4, 4);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                             .width = 8,
                                             .height = 4,
                                             .sizeImage = static_cast<DWORD>(picture.size())});
  struct Case {
    const char* name;
    int width;  // 8: written directly; 4: shrunk through the staging frame
  };
  for (const Case& c : {Case{"direct", 8}, Case{"shrunk", 4}}) {
    SCOPED_TRACE(c.name);
    const RgbOutput begun = MakeRgbOutput(kBiRgb, 24, c.width, 4, 3 * c.width * 4);
    const RgbOutput other = MakeRgbOutput(kBiRgb, 16, c.width, 4, 2 * c.width * 4);
    ScopedCodec codec(kFourCCYuy2);
    ASSERT_EQ(Begin(codec, input, begun.header), kIcErrOk);
    Bytes bitmap(other.header.biSizeImage, kUntouched);
    EXPECT_EQ(DecompressFrame(codec, input, picture, other.header, &bitmap), kIcErrOk);
    EXPECT_EQ(bitmap, FreshDecode(input, picture, other));
  }
}

TEST_F(SequenceMatchTest, OtherMasksUnderTheSameHeaderBeginAgain) {
  const Bytes picture = MakePicture(8, 4, 5);
  BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                       .width = 8,
                                       .height = 4,
                                       .sizeImage = static_cast<DWORD>(picture.size())});
  const RgbOutput rgb565 = MakeRgbOutput(kBiBitfields, 16, 8, 4, 64, 0xF800, 0x07E0, 0x001F);
  const RgbOutput rgb555 = MakeRgbOutput(kBiBitfields, 16, 8, 4, 64, 0x7C00, 0x03E0, 0x001F);
  const Bytes expected = FreshDecode(input, picture, rgb555);
  ASSERT_NE(expected, FreshDecode(input, picture, rgb565));

  {
    ScopedCodec codec(kFourCCYuy2);
    ASSERT_EQ(Begin(codec, input, rgb565.header), kIcErrOk);
    Bytes bitmap(64, kUntouched);
    EXPECT_EQ(DecompressFrame(codec, input, picture, rgb555.header, &bitmap), kIcErrOk);
    EXPECT_EQ(bitmap, expected);
    // A beginning with the same header and other masks is no repeat of the first either.
    ASSERT_EQ(Begin(codec, input, rgb565.header), kIcErrOk);
    Bytes again(64, kUntouched);
    EXPECT_EQ(DecompressFrame(codec, input, picture, rgb565.header, &again), kIcErrOk);
    EXPECT_EQ(again, FreshDecode(input, picture, rgb565));
  }

  // The extended sequence, into a destination of the picture's size at (0, 0): rows rounded up to
  // 32-bit words, as in the ordinary output at this width.
  ScopedCodec codec(kFourCCYuy2);
  ICDECOMPRESSEX record{};
  record.lpbiSrc = &input;
  record.lpSrc = const_cast<std::uint8_t*>(picture.data());
  record.dxDst = record.dxSrc = 8;
  record.dyDst = record.dySrc = 4;
  Bytes bitmap(64, kUntouched);
  record.lpDst = bitmap.data();
  record.lpbiDst = const_cast<BITMAPINFOHEADER*>(&rgb565.header);
  ASSERT_EQ(codec.Send(kIcmDecompressExBegin, Param(&record), sizeof record), kIcErrOk);
  record.lpbiDst = const_cast<BITMAPINFOHEADER*>(&rgb555.header);
  EXPECT_EQ(codec.Send(kIcmDecompressEx, Param(&record), sizeof record), kIcErrOk);
  EXPECT_EQ(bitmap, expected);
}

}  // namespace
}  // namespace drk::test
