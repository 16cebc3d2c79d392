// SPDX-License-Identifier: BSD-2-Clause
// Extended decompression into planar destinations larger than the picture: the luma plane and
// each chroma plane get the picture at their own origin, (x, top) in the luma plane and (x / s,
// top / s) in the chroma planes (s = 2 for 4:2:0, 4 for YVU9; top is y, or |height| - y - picture
// height for a destination of negative height, planar rows going top row first), with the planes'
// sizes and strides those of the destination's own width and height. The planes are those of the
// same picture in a destination of its own size (which for a positive height are the ordinary
// sequence's); everything else of the destination, and the bytes after it, stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/pipeline/extended_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

class ExtendedPlanarTest : public RegistryTest {};

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kGuard = 64;

// Planes of a planar bitmap: luma stride and rows, then the chroma planes' stride and rows.
struct Planes {
  std::size_t lumaStride, lumaRows, chromaStride, chromaRows;
  std::size_t Chroma(int plane) const {
    return lumaStride * lumaRows + static_cast<std::size_t>(plane) * chromaStride * chromaRows;
  }
};

Planes PlanesOf(DWORD compression, int width, int height, bool padded) {
  const std::size_t step = compression == kFourCCYvu9 ? 4 : 2;
  const std::size_t stride = padded ? (static_cast<std::size_t>(width) + 3) / 4 * 4 : width;
  const std::size_t rows = static_cast<std::size_t>(std::abs(height));
  return {stride, rows, stride / step, rows / step};
}

// The offset of the first byte where two bitmaps differ, or kSame.
constexpr std::size_t kSame = SIZE_MAX;
std::size_t FirstDifference(const Bytes& a, const Bytes& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return i;
  }
  return a.size() == b.size() ? kSame : std::min(a.size(), b.size());
}

TEST_F(ExtendedPlanarTest, EachPlaneGetsThePictureAtItsOwnOrigin) {
  struct Case {
    const char* name;
    DWORD compression;
    int extraWidth, extraHeight;  // the destination beyond the picture
    bool topDown;                 // a destination of negative height
    int x, y;
  };
  const Case cases[] = {
      {"i420Right", kFourCCI420, 4, 0, false, 4, 0},  // 72 bytes for an 8 x 4 picture
      {"yvu9Right", kFourCCYvu9, 4, 0, false, 4, 0},  // 54 bytes
      {"i420Taller", kFourCCI420, 0, 4, false, 0, 0},
      {"yv12OddPlace", kFourCCYv12, 9, 7, false, 3, 5},
      {"iyuvTopDown", kFourCCIyuv, 6, 5, true, 2, 3},
      {"yv12TopDown", kFourCCYv12, 4, 2, true, 0, 0},
      {"yvu9Inside", kFourCCYvu9, 12, 5, false, 8, 4},
      {"yvu9TopDown", kFourCCYvu9, 8, 8, true, 4, 1},
  };
  struct Source {
    const char* name;
    DWORD compression;
    int width, height;
    int mode;  // 0: a YUY2 picture
    DWORD flags;
  };
  const Source sources[] = {{"yuy2", kFourCCYuy2, 8, 4, 0, 0},
                            {"coded", kFourCCDrk1, 16, 8, 5, kCodedStream | 0x4},
                            {"codedInOrder", kFourCCDrk1, 16, 8, 6, kCodedStream | 0x44}};
  for (const Source& src : sources) {
    const Bytes picture = TestPicture(src.width, src.height, 31);
    const Bytes frame =
        src.mode == 0 ? picture : TestFrame(picture, src.width, src.height, src.mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << src.name << " " << c.name);
      BITMAPINFOHEADER source = MakeHeader({.compression = src.compression,
                                            .width = src.width,
                                            .height = src.height,
                                            .sizeImage = static_cast<DWORD>(frame.size()),
                                            .streamFlags = src.flags});
      const Bytes ordinary = DecodeOrdinary(source, frame, c.compression, 12);
      // The picture in a destination of its own size.
      Bytes own;
      {
        ScopedCodec codec(src.compression == kFourCCYuy2 ? kFourCCYuy2 : kFourCCDrk1);
        Destination d =
            MakeDestination(c.compression, 12, src.width, c.topDown ? -src.height : src.height);
        own.assign(d.header.biSizeImage, kUntouched);
        ICDECOMPRESSEX record = ExRecord(&source, frame, &d.header, &own, 0, 0);
        ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
        if (!c.topDown) {
          ASSERT_EQ(own, ordinary);
        }
      }
      const int width = src.width + c.extraWidth;
      const int rows = src.height + c.extraHeight;
      const int height = c.topDown ? -rows : rows;
      Destination d = MakeDestination(c.compression, 12, width, height);
      const Planes from = PlanesOf(c.compression, src.width, src.height, false);
      const Planes to = PlanesOf(c.compression, width, height, true);
      ASSERT_EQ(d.header.biSizeImage, to.Chroma(2));

      // What the destination must hold: the picture's planes at their origins, nothing else.
      Bytes expected(to.Chroma(2) + kGuard, kUntouched);
      const std::size_t top = c.topDown ? static_cast<std::size_t>(rows - c.y - src.height)
                                        : static_cast<std::size_t>(c.y);
      for (std::size_t r = 0; r < from.lumaRows; ++r) {
        std::copy_n(&own[r * from.lumaStride], src.width,
                    &expected[(top + r) * to.lumaStride + c.x]);
      }
      const std::size_t step = from.lumaStride / from.chromaStride;
      for (int plane = 0; plane < 2; ++plane) {
        for (std::size_t r = 0; r < from.chromaRows; ++r) {
          std::copy_n(
              &own[from.Chroma(plane) + r * from.chromaStride], from.chromaStride,
              &expected[to.Chroma(plane) + (top / step + r) * to.chromaStride + c.x / step]);
        }
      }

      ScopedCodec codec(src.compression == kFourCCYuy2 ? kFourCCYuy2 : kFourCCDrk1);
      Bytes bitmap(expected.size(), kUntouched);
      ICDECOMPRESSEX record = ExRecord(&source, frame, &d.header, &bitmap, c.x, c.y);
      ASSERT_EQ(SendEx(codec, kIcmDecompressExQuery, record), kIcErrOk);
      ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
      ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
      EXPECT_EQ(FirstDifference(bitmap, expected), kSame)
          << "luma plane " << to.Chroma(0) << " bytes, chroma planes "
          << to.Chroma(1) - to.Chroma(0) << " bytes each";
    }
  }
}

}  // namespace
}  // namespace drk::test
