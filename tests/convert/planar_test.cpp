// SPDX-License-Identifier: BSD-2-Clause
// The planar converters against the planar layout written out pixel by pixel: luma plane, chroma
// planes in either order, which source rows give the chroma, odd heights and widths, a reversed
// source, guard bytes after the block; the word forms against the plain rules on random frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "convert/planar.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// Checks YUY2 to planar converters by comparing whole output blocks, byte for byte, with a slow
// per-pixel model. A table pairs each converter with the chroma rule it must follow; one helper
// runs a table entry and another builds the expected block, and both start from the same fill so
// that untouched bytes are compared too. Further tests compare converter runs with each other, for
// reversed sources and swapped planes, or use hand-built frames with known chroma. The last one
// runs the word forms on seeded random shapes, so a failure repeats on the next run.
constexpr std::uint8_t kFill = 0xEE;
// Bytes added after the block. They start as kFill in both the actual and the expected buffer, so
// a write up to 64 bytes past the end shows up as a mismatch.
constexpr std::size_t kGuard = 64;

// Rows are packed at two bytes a pixel with no padding, so an odd width ends in half a pair: width
// 5 gives 10-byte rows.
std::vector<std::uint8_t> RandomFrame(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t seed) {
  return test::RandomBytes(2 * static_cast<std::size_t>(width) * height, seed);
}

// How a chroma sample is made: from the second row of its group, from the rounded mean of the
// group's first two rows, or as a constant 128.
enum class Chroma { kOddRow, kMean, kNeutral };

struct Layout {
  std::uint32_t divisor;  // 2 for 4:2:0, 4 for YVU9
  bool vFirst;
};

// Both divisions round down before multiplying, so leftover rows and columns get no chroma. Stride
// 20, height 12, divisor 4 gives 240 luma bytes plus two planes of 5 x 3, 270 in all.
std::size_t BlockBytes(std::uint32_t stride, std::uint32_t height, std::uint32_t divisor) {
  return static_cast<std::size_t>(stride) * height +
         2 * static_cast<std::size_t>(stride / divisor) * (height / divisor);
}

// The expected block, written from the layout's definition; unwritten bytes keep kFill.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& frame, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t stride, Layout layout,
                                   Chroma chroma) {
  const std::uint32_t d = layout.divisor;
  std::vector<std::uint8_t> block(BlockBytes(stride, height, d) + kGuard, kFill);
  const auto at = [&](std::uint32_t row, std::uint32_t byte) {
    return frame[2 * static_cast<std::size_t>(width) * row + byte];
  };
  // Luma covers each row and pixel, including an odd last one, while bytes from width to stride
  // stay kFill.
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t x = 0; x < width; ++x) block[r * stride + x] = at(r, 2 * x);
  }
  const std::size_t planeBytes = static_cast<std::size_t>(stride / d) * (height / d);
  std::uint8_t* first = block.data() + static_cast<std::size_t>(stride) * height;
  // The planes are adjacent and equal in size, so the order only decides which of the two starts
  // right after the luma.
  std::uint8_t* u = layout.vFirst ? first + planeBytes : first;
  std::uint8_t* v = layout.vFirst ? first : first + planeBytes;
  // Only whole groups of d rows and d pixels give a sample, which also keeps row d k + 1 and byte
  // + 3 inside the frame. A height of 3 with d = 4 gives no chroma at all.
  for (std::uint32_t k = 0; k < height / d; ++k) {
    for (std::uint32_t j = 0; j < width / d; ++j) {
      // The first pair of the group of d pixels; row d k + 1 of the group of d rows.
      const std::uint32_t byte = 2 * d * j;
      std::uint32_t us = at(d * k + 1, byte + 1);
      std::uint32_t vs = at(d * k + 1, byte + 3);
      if (chroma == Chroma::kMean) {
        // The added 1 rounds halves up: 3 and 4 give 4.
        us = (us + at(d * k, byte + 1) + 1) / 2;
        vs = (vs + at(d * k, byte + 3) + 1) / 2;
      } else if (chroma == Chroma::kNeutral) {
        us = vs = 128;
      }
      // Chroma rows are stride / d apart but hold width / d samples. With width 18, stride 20 and
      // d = 4, four samples are written and the fifth byte keeps kFill.
      u[k * (stride / d) + j] = static_cast<std::uint8_t>(us);
      v[k * (stride / d) + j] = static_cast<std::uint8_t>(vs);
    }
  }
  return block;
}

// The pointer that is set also selects the layout: the tests take divisor 2 when planar420 is
// non-null and 4 otherwise.
struct Converter {
  const char* name;
  Planar420Converter planar420;  // one of the two is set
  Yvu9Converter yvu9;
  Chroma chroma;
};

// The order matters: the random word-form test picks entries 1, 3 and 4 by index.
const Converter kConverters[] = {
    {"Yuy2ToPlanar420", Yuy2ToPlanar420, nullptr, Chroma::kOddRow},
    {"Yuy2ToPlanar420Mmx", Yuy2ToPlanar420Mmx, nullptr, Chroma::kMean},
    {"Yuy2ToPlanar420Grey", Yuy2ToPlanar420Grey, nullptr, Chroma::kNeutral},
    {"Yuy2ToYvu9", nullptr, Yuy2ToYvu9, Chroma::kOddRow},
    {"Yuy2ToYvu9Mmx", nullptr, Yuy2ToYvu9Mmx, Chroma::kOddRow},
    {"Yuy2ToYvu9Grey", nullptr, Yuy2ToYvu9Grey, Chroma::kNeutral},
};

// Runs one converter into a prefilled, guarded block sized as in Expected, so the two results
// compare directly. The YVU9 signature has no plane order, so vFirst is ignored there.
std::vector<std::uint8_t> Convert(const Converter& c, const std::vector<std::uint8_t>& frame,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                  bool vFirst, bool reversed = false) {
  const std::uint32_t d = c.planar420 != nullptr ? 2 : 4;
  std::vector<std::uint8_t> block(BlockBytes(stride, height, d) + kGuard, kFill);
  const std::ptrdiff_t row = 2 * static_cast<std::ptrdiff_t>(width);
  const std::uint8_t* source = frame.data();
  std::ptrdiff_t sourceStride = row;
  // A reversed source starts at its last row and steps backwards. The height check matters because
  // height - 1 is unsigned and would wrap for an empty picture.
  if (reversed && height > 0) {
    source += (height - 1) * row;
    sourceStride = -row;
  }
  if (c.planar420 != nullptr) {
    c.planar420(source, sourceStride, block.data(), stride, width, height, vFirst);
  } else {
    c.yvu9(source, sourceStride, block.data(), stride, width, height);
  }
  return block;
}

// (width, height, stride): multiples of the word units and not, odd and short heights, strides
// wider than the row.
struct Size {
  std::uint32_t width, height, stride;
};
// Width 0 with stride 4 and height 3 still has a block of 16 bytes for 4:2:0, all of which must
// stay kFill.
const Size kSizes[] = {{16, 8, 16},  {360, 6, 360}, {8, 5, 8},   {32, 7, 32}, {32, 3, 32},
                       {24, 1, 24},  {6, 4, 6},     {5, 9, 8},   {7, 4, 7},   {1, 2, 1},
                       {2, 2, 2},    {13, 6, 16},   {40, 9, 44}, {0, 3, 4},   {16, 0, 16},
                       {18, 12, 20}, {100, 13, 100}};

TEST(PlanarLayoutTest, EveryConverterWritesTheLayoutAndNothingElse) {
  std::uint32_t seed = 1;
  for (const Converter& c : kConverters) {
    const std::uint32_t d = c.planar420 != nullptr ? 2 : 4;
    for (const Size& s : kSizes) {
      for (bool vFirst : {true, false}) {
        if (c.yvu9 != nullptr && !vFirst) continue;  // YVU9 is always V first
        const auto frame = RandomFrame(s.width, s.height, ++seed);
        const auto expected = Expected(frame, s.width, s.height, s.stride, {d, vFirst}, c.chroma);
        EXPECT_EQ(Convert(c, frame, s.width, s.height, s.stride, vFirst), expected)
            << c.name << " " << s.width << "x" << s.height << " stride " << s.stride << " vFirst "
            << vFirst;
      }
    }
  }
}

TEST(PlanarLayoutTest, ReversedSourceGivesTheRowsInReverse) {
  for (const Converter& c : kConverters) {
    const std::uint32_t width = 24;
    const std::uint32_t height = 9;
    const auto frame = RandomFrame(width, height, 7);
    std::vector<std::uint8_t> flipped(frame.size());
    for (std::uint32_t r = 0; r < height; ++r) {
      // Row r lands at height - 1 - r, so reading the frame backwards and reading this copy
      // forwards meet the same rows. Chroma row 0 then comes from original row 7 of the nine.
      std::copy_n(frame.begin() + 2 * width * r, 2 * width,
                  flipped.begin() + 2 * width * (height - 1 - r));
    }
    EXPECT_EQ(Convert(c, frame, width, height, width, true, true),
              Convert(c, flipped, width, height, width, true))
        << c.name;
  }
}

TEST(PlanarOrderTest, Yv12AndI420DifferOnlyInPlaneOrder) {
  const std::uint32_t width = 40;
  const std::uint32_t height = 10;
  const std::size_t luma = width * height;
  const std::size_t plane = (width / 2) * (height / 2);
  const auto frame = RandomFrame(width, height, 11);
  for (const Converter& c : kConverters) {
    if (c.planar420 == nullptr) continue;
    const auto yv12 = Convert(c, frame, width, height, width, true);
    const auto i420 = Convert(c, frame, width, height, width, false);
    EXPECT_TRUE(std::equal(yv12.begin(), yv12.begin() + luma, i420.begin())) << c.name;
    // With 400 luma bytes and planes of 100, V sits at 400 in the first block and at 500 in the
    // second; the next check does the same for U.
    EXPECT_TRUE(
        std::equal(yv12.begin() + luma, yv12.begin() + luma + plane, i420.begin() + luma + plane))
        << c.name;
    EXPECT_TRUE(std::equal(yv12.begin() + luma + plane, yv12.begin() + luma + 2 * plane,
                           i420.begin() + luma))
        << c.name;
  }
}

// Even rows carry U = 100, V = 100; odd rows U = 200, V = 50.
TEST(PlanarChromaTest, OddRowChromaKeptByPlainHalvedByMmx) {
  const std::uint32_t width = 16;
  const std::uint32_t height = 4;
  std::vector<std::uint8_t> frame(2 * width * height);
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t p = 0; p < width / 2; ++p) {
      std::uint8_t* q = &frame[2 * width * r + 4 * p];
      q[0] = q[2] = 90;
      q[1] = r % 2 ? 200 : 100;
      q[3] = r % 2 ? 50 : 100;
    }
  }
  struct Case {
    Planar420Converter convert;
    std::uint8_t u, v;
  };
  // The plain form keeps the odd row's 200 and 50. The mean form gives (200 + 100 + 1) / 2 = 150
  // and (50 + 100 + 1) / 2 = 75.
  const Case cases[] = {{Yuy2ToPlanar420, 200, 50}, {Yuy2ToPlanar420Mmx, 150, 75}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block(width * height * 3 / 2);
    c.convert(frame.data(), 2 * width, block.data(), width, width, height, false);
    const std::size_t plane = width * height / 4;
    for (std::size_t i = 0; i < plane; ++i) {
      ASSERT_EQ(block[width * height + i], c.u) << i;
      ASSERT_EQ(block[width * height + plane + i], c.v) << i;
    }
  }
}

TEST(PlanarChromaTest, YvuNineTakesTheSecondRowOfEachFour) {
  const std::uint32_t width = 16;
  const std::uint32_t height = 8;
  std::vector<std::uint8_t> frame(2 * width * height, 128);
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t p = 0; p < width / 2; ++p) {
      // Each row and pair gets its own value, U at most 77 and V at least 123, so a wrong row,
      // pair or plane changes the result.
      frame[2 * width * r + 4 * p + 1] = static_cast<std::uint8_t>(10 * r + p);        // U
      frame[2 * width * r + 4 * p + 3] = static_cast<std::uint8_t>(200 - 10 * r - p);  // V
    }
  }
  for (Yvu9Converter convert : {Yuy2ToYvu9, Yuy2ToYvu9Mmx}) {
    std::vector<std::uint8_t> block(width * height + 2 * (width / 4) * (height / 4));
    convert(frame.data(), 2 * width, block.data(), width, width, height);
    const std::uint8_t* v = block.data() + width * height;
    const std::uint8_t* u = v + (width / 4) * (height / 4);
    // Chroma row k from source row 4k + 1, sample j from pair 2j.
    EXPECT_EQ(u[0], 10);
    // Sample 3 is pair 6 of row 1: 10 + 6. The next one starts chroma row 1, four samples on, from
    // row 5.
    EXPECT_EQ(u[3], 16);
    EXPECT_EQ(u[4], 50);
    EXPECT_EQ(v[0], 190);
    EXPECT_EQ(v[7], 200 - 50 - 6);
  }
}

// The word forms on random sizes, strides and frames: YVU9 against the plain form, 4:2:0 (either
// plane order) against the rounded mean of each pair of rows.
TEST(PlanarWordFormTest, WordFormsMatchTheirReferenceOnRandomFrames) {
  using Frame = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    std::uint32_t seed;
    const Converter& form;
    bool eitherPlaneOrder;  // YVU9 is always V first
    // The lambdas capture nothing, which lets them convert to this plain function pointer.
    Frame (*reference)(const Frame& frame, std::uint32_t width, std::uint32_t height,
                       std::uint32_t stride, bool vFirst);
  };
  const Case cases[] = {
      {"Yuy2ToYvu9Mmx", 5, kConverters[4], false,
       [](const Frame& frame, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
          bool vFirst) { return Convert(kConverters[3], frame, width, height, stride, vFirst); }},
      {"Yuy2ToPlanar420Mmx", 6, kConverters[1], true,
       [](const Frame& frame, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
          bool vFirst) {
         return Expected(frame, width, height, stride, {2, vFirst}, Chroma::kMean);
       }},
  };
  for (const Case& c : cases) {
    std::mt19937 random(c.seed);
    for (int trial = 0; trial < 200; ++trial) {
      // Each draw is its own statement, which fixes the order in which the generator is used.
      // Widths run from 1 to 80, heights from 0 to 10, and strides exceed the width by 0 to 8.
      const std::uint32_t width = 1 + random() % 80;
      const std::uint32_t height = random() % 11;
      const std::uint32_t stride = width + random() % 9;
      const bool vFirst = c.eitherPlaneOrder ? random() % 2 != 0 : true;
      const auto frame = RandomFrame(width, height, random());
      EXPECT_EQ(Convert(c.form, frame, width, height, stride, vFirst),
                c.reference(frame, width, height, stride, vFirst))
          << c.name << " " << width << "x" << height;
    }
  }
}

}  // namespace
}  // namespace drk
