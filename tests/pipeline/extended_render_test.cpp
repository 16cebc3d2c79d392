// SPDX-License-Identifier: BSD-2-Clause
// The extended path's frame routine where the destination or the shared buffer could mislead it:
// a YUV destination that states another bit count, and a yuy2Buffer that the ordinary sequence
// has replaced for its own smaller stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pipeline/extended_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

class ExtendedRenderTest : public RegistryTest {};

// A YUV destination is placed by its own bytes per pixel: 2 for YUY2 and UYVY, 1 in the luma
// plane of the planar formats, whatever biBitCount says (here 32, which would move the picture
// twice as far and write past the bitmap's end).
TEST_F(ExtendedRenderTest, YuvDestinationsMoveByTheirOwnPixelSize) {
  constexpr int kWidth = 16, kHeight = 4, kBitmapWidth = 20, kBitmapRows = 6, kX = 4, kY = 2;
  const Bytes picture = TestPicture(kWidth, kHeight, 21);
  BITMAPINFOHEADER source = MakeHeader({.compression = kFourCCYuy2,
                                        .width = kWidth,
                                        .height = kHeight,
                                        .sizeImage = static_cast<DWORD>(picture.size())});
  for (DWORD compression : {kFourCCYuy2, kFourCCUyvy, kFourCCYv12}) {
    SCOPED_TRACE(compression);
    const Bytes ordinary = DecodeOrdinary(source, picture, compression, 16);
    const BitmapShape shape = ShapeOf(compression, 16, kBitmapWidth, kBitmapRows, true);
    const BitmapShape pictureShape = ShapeOf(compression, 16, kWidth, kHeight, false);
    ScopedCodec codec(kFourCCYuy2);
    Destination d = MakeDestination(compression, 32, kBitmapWidth, kBitmapRows);
    d.header.biSizeImage = static_cast<DWORD>(shape.bytes);
    Bytes bitmap(shape.bytes + 64, 0xA5);
    ICDECOMPRESSEX record = ExRecord(&source, picture, &d.header, &bitmap, kX, kY);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    const std::size_t pixelBytes = compression == kFourCCYv12 ? 1 : 2;
    for (int m = 0; m < kHeight; ++m) {
      const std::size_t at = PlacedRow(kBitmapRows, kY, m) * shape.stride + kX * pixelBytes;
      EXPECT_EQ(
          0, std::memcmp(&bitmap[at], &ordinary[m * pictureShape.rowBytes], pictureShape.rowBytes))
          << "row " << m;
    }
    EXPECT_EQ(Bytes(bitmap.end() - 64, bitmap.end()), Bytes(64, 0xA5));
  }
}

// The ordinary sequence's stretching replaces the shared buffer by one for its own small stream;
// the next extended frame of a larger stream must not decode into it.
TEST_F(ExtendedRenderTest, ABufferReplacedForASmallerStreamIsNotOverrun) {
  ScopedCodec codec(kFourCCDrk1);
  // Ordinary: a 64 x 48 stream of packed 4:1:1 frames coded at 32 x 24, stretched.
  BITMAPINFOHEADER small =
      MakeHeader({.compression = kFourCCDrk1, .width = 64, .height = 48, .streamFlags = 0x4});
  Destination smallOut = MakeDestination(kFourCCYuy2, 16, 64, 48);
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&small), Param(&smallOut.header)), kIcErrOk);

  // Extended: 320 x 240 packed 4:1:1 frames at full size.
  const Bytes picture = TestPicture(320, 240, 22);
  const Bytes frame = TestFrame(picture, 320, 240, 1);
  BITMAPINFOHEADER large = MakeHeader({.compression = kFourCCDrk1,
                                       .width = 320,
                                       .height = 240,
                                       .sizeImage = static_cast<DWORD>(frame.size()),
                                       .streamFlags = 0x4});
  Destination d = MakeDestination(kFourCCYuy2, 16, 320, 240);
  Bytes bitmap(d.header.biSizeImage, 0);
  ICDECOMPRESSEX record = ExRecord(&large, frame, &d.header, &bitmap, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);

  const Bytes smallFrame = TestFrame(TestPicture(32, 24, 23), 32, 24, 1);
  small.biSizeImage = static_cast<DWORD>(smallFrame.size());
  Bytes smallBitmap(smallOut.header.biSizeImage, 0);
  ICDECOMPRESS ordinary{};
  ordinary.lpbiInput = &small;
  ordinary.lpInput = const_cast<std::uint8_t*>(smallFrame.data());
  ordinary.lpbiOutput = &smallOut.header;
  ordinary.lpOutput = smallBitmap.data();
  ASSERT_EQ(codec.Send(kIcmDecompress, Param(&ordinary), sizeof ordinary), kIcErrOk);
  EXPECT_LT(codec.decompressor().yuy2BufferBytes, 320u * 240 * 2);

  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_GE(codec.decompressor().yuy2BufferBytes, 320u * 240 * 2 + 4);
  EXPECT_EQ(bitmap, DecodeOrdinary(large, frame, kFourCCYuy2, 16));
}

}  // namespace
}  // namespace drk::test
