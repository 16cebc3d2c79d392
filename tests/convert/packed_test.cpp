// SPDX-License-Identifier: BSD-2-Clause
// The packed YUV copies: the byte order of each converter, grey chroma, signed strides, and what a
// converter must leave alone (bytes beyond the row, odd last pixels, empty pictures).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "convert/kernels.h"
#include "convert/packed.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// A copy through the C rows whatever the processor's level (the frame copies above run the
// active level's rows).
template <PackedKernel kKernel>
void AtC(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
         std::uint32_t width, std::uint32_t height) {
  ConvertPackedRows(ConvertKernelsFor(platform::CpuLevel::kC), kKernel, destination, stride, source,
                    width, height);
}

struct ConverterCase {
  const char* name;
  PackedConverter convert;
  // Output byte b of a pair: source byte kFrom[b] (0 Y0, 1 U, 2 Y1, 3 V), or 128 when kFrom[b] < 0.
  int from[4];
};

const ConverterCase kConverters[] = {
    {"Yuy2ToYuy2", Yuy2ToYuy2, {0, 1, 2, 3}},
    {"Yuy2ToYuy2Grey", Yuy2ToYuy2Grey, {0, -1, 2, -1}},
    {"Yuy2ToUyvy", Yuy2ToUyvy, {1, 0, 3, 2}},
    {"Yuy2ToUyvyGrey", Yuy2ToUyvyGrey, {-1, 0, -1, 2}},
    {"Yuy2ToYuy2_C", AtC<kYuy2ToYuy2>, {0, 1, 2, 3}},
    {"Yuy2ToYuy2Grey_C", AtC<kYuy2ToYuy2Grey>, {0, -1, 2, -1}},
    {"Yuy2ToUyvy_C", AtC<kYuy2ToUyvy>, {1, 0, 3, 2}},
    {"Yuy2ToUyvyGrey_C", AtC<kYuy2ToUyvyGrey>, {-1, 0, -1, 2}},
};

// Every converter on random pictures of several shapes, with positive and negative strides wider
// than the row: each pair is the table's reordering of its source pair, rows land one stride
// apart from the given pointer, and nothing else in the destination changes (bytes beyond the
// row, the last pixel of an odd width, the rows around the picture). Both the rows of this
// processor's level and the C rows are in the table.
TEST(PackedConvertTest, RandomPicturesFollowTheByteTable) {
  struct Shape {
    std::uint32_t width, height;
    std::ptrdiff_t padding;  // destination bytes beyond 2 x width per row
    bool upward;             // negative stride
  };
  const Shape shapes[] = {{2, 1, 0, false},  {8, 3, 0, false},  {6, 4, 6, true},
                          {7, 3, 2, false},  {5, 2, 4, true},   {322, 5, 0, true},
                          {16, 2, 3, false}, {19, 3, 0, false}, {1280, 2, 0, false}};
  std::uint32_t seed = 1;
  for (const ConverterCase& c : kConverters) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message()
                   << c.name << " " << s.width << "x" << s.height << (s.upward ? " upward" : ""));
      const std::vector<std::uint8_t> source = test::RandomBytes(2 * s.width * s.height, seed++);
      const std::ptrdiff_t rowSpan = 2 * static_cast<std::ptrdiff_t>(s.width) + s.padding;
      // One spare row above and below the picture.
      std::vector<std::uint8_t> out(static_cast<std::size_t>(rowSpan) * (s.height + 2), 0xC3);
      std::uint8_t* first = s.upward ? out.data() + rowSpan * s.height : out.data() + rowSpan;
      const std::ptrdiff_t stride = s.upward ? -rowSpan : rowSpan;
      c.convert(first, stride, source.data(), s.width, s.height);

      std::vector<std::uint8_t> expected(out.size(), 0xC3);
      for (std::uint32_t r = 0; r < s.height; ++r) {
        std::uint8_t* row = expected.data() + (first - out.data()) + r * stride;
        for (std::uint32_t i = 0; i < s.width / 2; ++i) {
          const std::uint8_t* pair = source.data() + 2 * s.width * r + 4 * i;
          for (int b = 0; b < 4; ++b) row[4 * i + b] = c.from[b] < 0 ? 128 : pair[c.from[b]];
        }
      }
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(PackedConvertTest, GreyKeepsLumaAndNeutralisesExtremeChroma) {
  const std::uint8_t pair[4] = {0x11, 0, 0xEE, 255};  // Y0, U = 0, Y1, V = 255
  std::uint8_t yuy2[4], uyvy[4];
  Yuy2ToYuy2Grey(yuy2, 4, pair, 2, 1);
  Yuy2ToUyvyGrey(uyvy, 4, pair, 2, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(yuy2, yuy2 + 4),
            (std::vector<std::uint8_t>{0x11, 128, 0xEE, 128}));
  EXPECT_EQ(std::vector<std::uint8_t>(uyvy, uyvy + 4),
            (std::vector<std::uint8_t>{128, 0x11, 128, 0xEE}));
}

TEST(PackedConvertTest, EmptyPicturesWriteNothing) {
  const std::vector<std::uint8_t> source = test::RandomBytes(64, 7);
  const std::uint32_t sizes[][2] = {{0, 4}, {1, 4}, {8, 0}};
  for (const ConverterCase& c : kConverters) {
    for (const auto& size : sizes) {
      std::vector<std::uint8_t> out(64, 0x5A);
      c.convert(out.data(), 16, source.data(), size[0], size[1]);
      EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0x5A))
          << c.name << " " << size[0] << "x" << size[1];
    }
  }
}

}  // namespace
}  // namespace drk
