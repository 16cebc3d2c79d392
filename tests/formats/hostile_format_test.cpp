// SPDX-License-Identifier: BSD-2-Clause
// Format records a hostile or broken file can carry: sizes whose byte counts do not fit in 32 bits
// (computed without overflow and refused), and outputs whose stated sizes do not hold the picture.
#include <gtest/gtest.h>

#include <climits>

#include "tests/driver/driver_test_support.h"
#include "tests/support/bitmap_header.h"

namespace drk::test {
namespace {

using namespace msg;

TEST(HostileFormats, PictureSizesBeyond32BitsAreRefusedWithoutOverflow) {
  struct Case {
    const char* name;
    DWORD compression;
    LONG width;
    LONG height;
    WORD bits;
  };
  // Products of up to 2^31 rows, 2^16 bits and 2^31 pixels: far beyond 64 bits when multiplied
  // at once.
  const Case cases[] = {
      {"yuy2Widest", kFourCCYuy2, INT_MAX, INT_MIN, 0xFFFF},
      {"yuy2Tallest", kFourCCYuy2, INT_MAX, INT_MAX, 16},
      {"yuy2JustPast32Bits", kFourCCYuy2, 65536, 32768, 16},
      {"drk1Widest", kFourCCDrk1, INT_MAX, INT_MIN, 16},
  };
  ScopedCodec codec(kFourCCDrk1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BITMAPINFOHEADER input = MakeHeader({.compression = c.compression,
                                               .width = c.width,
                                               .height = c.height,
                                               .bits = c.bits,
                                               .sizeImage = UINT32_MAX});
    // A YUY2 stream's frames must hold the whole picture, which no 32-bit size can state.
    if (c.compression == kFourCCYuy2) {
      EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input), 0), kIcErrBadFormat);
    }
    // The proposal of an output for the stream would need more than 32 bits of image size.
    BITMAPINFOHEADER proposal[1 + 256 * 4 / sizeof(BITMAPINFOHEADER) + 1] = {};
    EXPECT_EQ(codec.Send(kIcmDecompressGetFormat, Param(&input), Param(proposal)), kIcErrBadFormat);
  }
}

}  // namespace
}  // namespace drk::test
