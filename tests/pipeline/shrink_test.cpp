// SPDX-License-Identifier: BSD-2-Clause
// Shrinking the staging frame: pixel dropping for palette indices, block averages for 16-, 24- and
// 32-bit colour (block size in single precision, clamped edges, two-stage truncation, 16-bit
// sums), and the format refusals of ResampleToTarget.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pipeline/shrink.h"
#include "tests/support/bitmap_header.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

using Shrinker = void (*)(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t);

struct Picture {
  std::uint32_t width, height, bytes;
  std::vector<std::uint8_t> data;
  Picture(std::uint32_t w, std::uint32_t h, std::uint32_t b, std::uint8_t fill = 0)
      : width(w), height(h), bytes(b), data(static_cast<std::size_t>(w) * h * b, fill) {}
  std::uint8_t* At(std::uint32_t x, std::uint32_t y) {
    return data.data() + (static_cast<std::size_t>(y) * width + x) * bytes;
  }
};

Picture Shrink(Shrinker shrink, const Picture& staging, std::uint32_t tw, std::uint32_t th,
               std::uint32_t bytes) {
  Picture target(tw, th, bytes, 0xAA);
  shrink(target.data.data(), staging.data.data(), tw, th, staging.width, staging.height);
  return target;
}

std::uint16_t Pixel16(Picture& p, std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint16_t>(p.At(x, y)[0] | p.At(x, y)[1] << 8);
}

// 320 x 240 to 160 x 120: 3 x 3 blocks two pixels apart. A lone pixel at (5, 5) falls only in
// the block of target (2, 2), which starts at (4, 4).
TEST(ShrinkBlockTest, HalfSizeAveragesThreeByThreeBlocks) {
  struct Case {
    Shrinker shrink;
    std::uint32_t bytes;
  };
  for (const Case& c : {Case{ShrinkRgb24, 3}, Case{ShrinkRgb32, 4}}) {
    Picture staging(320, 240, c.bytes);
    staging.At(5, 5)[0] = 27;
    staging.At(5, 5)[2] = 255;
    Picture target = Shrink(c.shrink, staging, 160, 120, c.bytes);
    for (std::uint32_t y = 0; y < 120; ++y) {
      for (std::uint32_t x = 0; x < 160; ++x) {
        const bool hit = x == 2 && y == 2;
        ASSERT_EQ(target.At(x, y)[0], hit ? 3 : 0) << x << "," << y;
        ASSERT_EQ(target.At(x, y)[1], 0) << x << "," << y;
        ASSERT_EQ(target.At(x, y)[2], hit ? 28 : 0) << x << "," << y;  // (255 / 3) / 3
        if (c.bytes == 4) {
          ASSERT_EQ(target.At(x, y)[3], 0) << x << "," << y;
        }
      }
    }
  }
}

// The last target column and row read staging column 319 and row 239 in place of the columns and
// rows past the edge.
TEST(ShrinkBlockTest, EdgesReuseTheLastColumnAndRow) {
  Picture staging(320, 240, 2);
  for (std::uint32_t y = 0; y < 240; ++y) {
    staging.At(319, y)[0] = 30;  // blue 30 in the last column
  }
  for (std::uint32_t x = 0; x < 320; ++x) {
    staging.At(x, 239)[1] = 21 << 2;  // red 21 in the last row
  }
  Picture target = Shrink(ShrinkRgb16, staging, 160, 120, 2);
  EXPECT_EQ(Pixel16(target, 158, 10), 0);
  EXPECT_EQ(Pixel16(target, 159, 10), 20);  // (0 + 30 + 30) / 3
  EXPECT_EQ(Pixel16(target, 10, 118), 0);
  EXPECT_EQ(Pixel16(target, 10, 119), 14 << 10);  // (0 + 21 + 21) / 3
  EXPECT_EQ(Pixel16(target, 159, 119), 14 << 10 | 20);
}

// 320 x 240 to 160 x 240: the same 3 x 3 blocks at a step of two in both directions, so target
// rows from 120 on lie wholly past the last staging row.
TEST(ShrinkBlockTest, OneRatioServesBothDirections) {
  Picture staging(320, 240, 3);
  for (std::uint32_t x = 0; x < 320; ++x) staging.At(x, 239)[1] = 90;
  Picture target = Shrink(ShrinkRgb24, staging, 160, 240, 3);
  EXPECT_EQ(target.At(7, 118)[1], 0);
  EXPECT_EQ(target.At(7, 119)[1], 60);
  for (std::uint32_t y = 120; y < 240; ++y) {
    for (std::uint32_t x = 0; x < 160; ++x) ASSERT_EQ(target.At(x, y)[1], 90) << x << "," << y;
  }
}

// Each block row is averaged on its own, then the row averages: rows summing to 8, 8 and 2 give
// (2 + 2 + 0) / 3 = 1 where one average of all nine samples would give 2.
TEST(ShrinkBlockTest, RowAveragesAreTruncatedFirst) {
  Picture staging(6, 6, 3);
  staging.At(0, 0)[0] = 8;
  staging.At(0, 1)[0] = 8;
  staging.At(0, 2)[0] = 2;
  Picture target = Shrink(ShrinkRgb24, staging, 3, 3, 3);
  EXPECT_EQ(target.At(0, 0)[0], 1);
}

// 1000 rows into 603: 1000 x 1.206 rounds to 1206 in single precision, so q is exactly 2 and the
// block three rows high; in double precision q falls just short of 2 and the block would be two.
TEST(ShrinkBlockTest, BlockSizeIsComputedInSinglePrecision) {
  Picture staging(1, 1000, 3);
  staging.At(0, 2)[0] = 9;
  Picture target = Shrink(ShrinkRgb24, staging, 1, 603, 3);
  EXPECT_EQ(target.At(0, 0)[0], 3);
  EXPECT_EQ(target.At(0, 1)[0], 3);  // step 1: rows 1 to 3
  EXPECT_EQ(target.At(0, 3)[0], 0);
}

TEST(ShrinkBlockTest, SixteenBitPixelsKeepBitFifteenClear) {
  Picture staging(64, 48, 2, 0xFF);
  Picture target = Shrink(ShrinkRgb16, staging, 32, 24, 2);
  for (std::uint32_t y = 0; y < 24; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) ASSERT_EQ(Pixel16(target, x, y), 0x7FFF);
  }
}

// Sums are 16-bit: 290 samples of 255 in a block row wrap to 8414, whose average is 29.
TEST(ShrinkBlockTest, LargeBlocksDoNotWrap) {
  // 1280 x 240 into 6 x 1 averages blocks of 290 x 290 samples: a white picture stays white.
  Picture staging(1280, 240, 3, 255);
  Picture target = Shrink(ShrinkRgb24, staging, 6, 1, 3);
  for (std::uint32_t x = 0; x < 6; ++x) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(target.At(x, 0)[c], 255) << x;
  }
}

TEST(ShrinkPixelsTest, DropsPixelsInRowOrder) {
  struct Case {
    std::uint32_t iw, ih, tw, th;
  };
  // 320 x 240 to 200 x 150 keeps the top-left corner; the others drop every second or third.
  for (const Case& c :
       {Case{320, 240, 200, 150}, Case{320, 240, 160, 120}, Case{30, 9, 10, 3}, Case{7, 5, 7, 5}}) {
    Picture staging(c.iw, c.ih, 1);
    staging.data = test::RandomBytes(staging.data.size(), c.tw);
    Picture target = Shrink(ShrinkPixels8, staging, c.tw, c.th, 1);
    const std::uint32_t sx = c.iw / c.tw;
    const std::uint32_t sy = c.ih / c.th;
    for (std::uint32_t y = 0; y < c.th; ++y) {
      for (std::uint32_t x = 0; x < c.tw; ++x) {
        ASSERT_EQ(*target.At(x, y), *staging.At(x * sx, y * sy)) << c.tw << " " << x << "," << y;
      }
    }
  }
}

TEST(ResampleTest, DispatchesByBitCountWithHeightMagnitudes) {
  struct Case {
    WORD bitCount;
    Shrinker shrink;
  };
  for (const Case& c : {Case{8, ShrinkPixels8}, Case{16, ShrinkRgb16}, Case{24, ShrinkRgb24},
                        Case{32, ShrinkRgb32}}) {
    const std::uint32_t bytes = c.bitCount / 8u;
    Picture staging(64, 40, bytes);
    staging.data = test::RandomBytes(staging.data.size(), c.bitCount);
    const Picture expected = Shrink(c.shrink, staging, 30, 16, bytes);
    for (LONG sign : {1, -1}) {
      Picture target(30, 16, bytes, 0xAA);
      const BITMAPINFOHEADER stagingHeader =
          test::MakeHeader({.width = 64, .height = sign * 40, .bits = c.bitCount});
      const BITMAPINFOHEADER targetHeader =
          test::MakeHeader({.width = 30, .height = -sign * 16, .bits = c.bitCount});
      EXPECT_EQ(
          ResampleToTarget(staging.data.data(), &stagingHeader, target.data.data(), &targetHeader),
          msg::kIcErrOk);
      EXPECT_EQ(target.data, expected.data) << c.bitCount << " " << sign;
    }
  }
}

TEST(ResampleTest, RefusesOtherTargets) {
  const struct {
    const char* name;
    WORD bitCount;
    DWORD compression;
    LONG width;
  } refused[] = {
      {"bitfields", 16, 3, 32}, {"fourcc", 24, drkabi::MakeFourCC('Y', 'U', 'Y', '2'), 32},
      {"4 bits", 4, 0, 32},     {"15 bits", 15, 0, 32},
      {"1 bit", 1, 0, 32},      {"negative width", 24, 0, -32},
  };
  Picture staging(64, 40, 4);
  for (const auto& r : refused) {
    std::vector<std::uint8_t> target(32 * 20 * 4, 0xAA);
    const BITMAPINFOHEADER stagingHeader =
        test::MakeHeader({.width = 64, .height = 40, .bits = r.bitCount});
    const BITMAPINFOHEADER targetHeader = test::MakeHeader(
        {.compression = r.compression, .width = r.width, .height = 20, .bits = r.bitCount});
    EXPECT_EQ(ResampleToTarget(staging.data.data(), &stagingHeader, target.data(), &targetHeader),
              msg::kIcErrBadFormat)
        << r.name;
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](int b) { return b == 0xAA; }))
        << r.name;
  }
}

}  // namespace
}  // namespace drk
