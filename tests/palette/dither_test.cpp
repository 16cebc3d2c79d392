// SPDX-License-Identifier: BSD-2-Clause
// The dither table (level steps, errors, cell walk), the serpentine converter on flat and random
// frames, odd widths and heights, and the grey map with its converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "palette/palette.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

std::unique_ptr<DitherTable> MakeDitherTable() {
  auto table = std::make_unique<DitherTable>();  // zero-filled, as the block is allocated
  BuildDitherTable(table.get());
  return table;
}

const ConversionTables* AsTables(const void* block) {
  return static_cast<const ConversionTables*>(block);
}

std::vector<std::uint8_t> FlatFrame(std::uint32_t width, std::uint32_t height, std::uint8_t y,
                                    std::uint8_t u, std::uint8_t v) {
  std::vector<std::uint8_t> frame(2 * static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = y;
    frame[i + 1] = (i / 2) % 2 == 0 ? u : v;
  }
  return frame;
}

std::vector<std::uint8_t> RandomFrame(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t seed) {
  return test::RandomBytes(2 * static_cast<std::size_t>(width) * height, seed);
}

// Converts into rows of `stride` bytes (stride >= width) pre-filled with 0; index 0 is never a
// cell's index, so any 0 left inside a row is a pixel not written.
std::vector<std::uint8_t> Dither(const DitherTable& table, const std::vector<std::uint8_t>& frame,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * height + 16, 0);
  Yuy2ToRgb8(AsTables(&table), frame.data(), out.data(), width, height, stride);
  return out;
}

std::vector<int> Row(const std::vector<std::uint8_t>& out, std::uint32_t stride, std::uint32_t r,
                     std::uint32_t width) {
  return {out.begin() + stride * r, out.begin() + stride * r + width};
}

std::vector<int> Steps(const std::uint8_t* levels) {
  std::vector<int> steps;
  for (int j = 1; j < 352; ++j) {
    if (levels[j] != levels[j - 1]) steps.push_back(j - 48);
  }
  return steps;
}

TEST(DitherTableTest, LevelsStepAtTheirInputs) {
  const auto table = MakeDitherTable();
  std::vector<int> luma;
  for (int j = 1; j < 352; ++j) {
    if (table->lumaLevel[j] != table->lumaLevel[j - 1]) {
      luma.push_back(j - 48);
      EXPECT_EQ(table->lumaLevel[j], table->lumaLevel[j - 1] + 25) << j - 48;
    }
  }
  EXPECT_EQ(luma, (std::vector<int>{0, 12, 26, 41, 56, 71, 86, 100, 115, 130, 145, 161, 175, 190,
                                    205, 220, 234, 249, 255}));
  EXPECT_EQ(table->lumaLevel[0], 0);
  EXPECT_EQ(table->lumaLevel[351], 475);
  EXPECT_EQ(table->lumaLevel[48], 25);  // input 0 is level 1
  EXPECT_EQ(Steps(table->uLevel), (std::vector<int>{46, 101, 155, 208}));
  EXPECT_EQ(Steps(table->vLevel), (std::vector<int>{46, 101, 155, 208}));
  EXPECT_EQ(table->uLevel[351], 20);
  EXPECT_EQ(table->vLevel[351], 4);
}

TEST(DitherTableTest, ErrorsAreBiasedAndBounded) {
  const auto table = MakeDitherTable();
  for (int j = 0; j < 352; ++j) {
    const int i = j - 48;
    for (const std::uint8_t* errors : {table->lumaError, table->uError, table->vError}) {
      EXPECT_GE(errors[j], 20) << i;
      EXPECT_LE(errors[j], 74) << i;
    }
  }
  // Outside the lattice there is no error to pass on; at a level's own value there is none either.
  EXPECT_EQ(table->lumaError[0], 48);
  EXPECT_EQ(table->lumaError[255 + 48], 48);
  EXPECT_EQ(table->uError[18 + 48], 48);
  EXPECT_EQ(table->uError[237 + 48], 48);
  EXPECT_EQ(table->uError[128 + 48], 48);                 // offset 0 expands to 0
  EXPECT_EQ(table->lumaError[122 + 48], 48);              // L(121) = 122
  EXPECT_EQ(table->lumaError[130 + 48], 48 + 130 - 137);  // level 10: L(134) = 137
}

TEST(DitherTableTest, EveryCellMapsToAFilledCellNearIt) {
  const auto table = MakeDitherTable();
  const std::uint8_t* palette = PaletteCellMap();
  EXPECT_TRUE(
      std::equal(table->workingCellMap, table->workingCellMap + 500, table->pristineCellMap));
  for (int cell = 0; cell < 500; ++cell) {
    ASSERT_NE(table->pristineCellMap[cell], 0) << cell;
    if (palette[cell] != 0) {
      EXPECT_EQ(table->pristineCellMap[cell], palette[cell]) << cell;
    }
  }
  struct Walk {
    int a, u, v, index;
  };
  const Walk walks[] = {
      {0, 0, 0, 245},                                 // diagonal to the centre
      {0, 4, 2, 244},                                 // one step in u to (0, 3, 2)
      {0, 4, 4, 245},                                 // diagonal past (0, 3, 3) to the centre
      {19, 1, 1, PaletteCellMap()[25 * 18 + 5 + 1]},  // the level below
      {19, 0, 2, 22},                                 // (19, 1, 2)
  };
  for (const Walk& w : walks) {
    EXPECT_EQ(table->pristineCellMap[25 * w.a + 5 * w.u + w.v], w.index)
        << w.a << "," << w.u << "," << w.v;
  }
}

TEST(DitherConvertTest, FlatMidGreyRowsRunInAlternateDirections) {
  const auto table = MakeDitherTable();
  const auto out = Dither(*table, FlatFrame(8, 2, 128, 128, 128), 8, 2, 8);
  EXPECT_EQ(Row(out, 8, 0, 8), (std::vector<int>{138, 124, 138, 138, 124, 138, 138, 124}));
  EXPECT_EQ(Row(out, 8, 1, 8), (std::vector<int>{124, 138, 138, 124, 138, 138, 124, 138}));
}

// The carried error starts neutral on every right-to-left row and continues from the row before
// on a left-to-right row. Chroma stays neutral; luma inputs 0 and 2 fall in level 1 (L = 3), 40
// in level 3 (L = 32, error +8), 44 in level 4. Row 1 column 1 sees half of the +8 above it
// (36 + 4 = 40, not 36 + 8); row 2 column 0 sees the +8 above it and the +8 carried from row 1
// (36 + 8 = 44, not 36 + 4).
TEST(DitherConvertTest, CarriedErrorAtRowStarts) {
  const auto table = MakeDitherTable();
  const std::vector<std::uint8_t> frame = {0, 128, 42, 128, 38, 128, 36, 128, 36, 128, 0, 128};
  const auto out = Dither(*table, frame, 2, 3, 2);
  EXPECT_EQ(Row(out, 2, 0, 2), (std::vector<int>{239, 220}));
  EXPECT_EQ(Row(out, 2, 1, 2), (std::vector<int>{220, 220}));
  EXPECT_EQ(Row(out, 2, 2, 2), (std::vector<int>{210, 239}));
}

TEST(DitherConvertTest, FlatBlackAndWhite) {
  const auto table = MakeDitherTable();
  const auto black = Dither(*table, FlatFrame(16, 4, 16, 128, 128), 16, 4, 16);
  EXPECT_EQ(Row(black, 16, 0, 16), std::vector<int>(16, 230));
  const auto white = Dither(*table, FlatFrame(16, 4, 235, 128, 128), 16, 4, 16);
  const std::set<int> used(white.begin(), white.begin() + 64);
  EXPECT_EQ(used, (std::set<int>{36, 46}));
}

TEST(DitherConvertTest, FramesDoNotCarryErrorOver) {
  const auto table = MakeDitherTable();
  const auto frame = RandomFrame(40, 7, 3);
  const auto first = Dither(*table, frame, 40, 7, 40);
  EXPECT_EQ(Dither(*table, frame, 40, 7, 40), first);
  // A different frame in between changes nothing either.
  Dither(*table, RandomFrame(40, 7, 4), 40, 7, 40);
  EXPECT_EQ(Dither(*table, frame, 40, 7, 40), first);
}

TEST(DitherConvertTest, ShortAndOddHeightsAreTheTopRowsOfTallerFrames) {
  const auto table = MakeDitherTable();
  const std::uint32_t width = 24;
  const auto frame = RandomFrame(width, 6, 9);
  const auto full = Dither(*table, frame, width, 6, width);
  for (std::uint32_t height : {1u, 2u, 3u, 5u}) {
    const std::vector<std::uint8_t> top(frame.begin(), frame.begin() + 2 * width * height);
    const auto out = Dither(*table, top, width, height, width);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + width * height, full.begin())) << height;
    EXPECT_TRUE(std::all_of(out.begin() + width * height, out.end(), [](int b) { return b == 0; }))
        << height;
  }
}

TEST(DitherConvertTest, RowsFollowTheStrideEitherWay) {
  const auto table = MakeDitherTable();
  const std::uint32_t width = 10;
  const std::uint32_t height = 5;
  const std::uint32_t stride = 16;
  const auto frame = RandomFrame(width, height, 12);
  const auto down = Dither(*table, frame, width, height, stride);
  std::vector<std::uint8_t> up(stride * height, 0);
  Yuy2ToRgb8(AsTables(table.get()), frame.data(), up.data() + stride * (height - 1), width, height,
             -static_cast<std::ptrdiff_t>(stride));
  for (std::uint32_t r = 0; r < height; ++r) {
    EXPECT_EQ(Row(up, stride, height - 1 - r, stride), Row(down, stride, r, stride)) << r;
    // Bytes between the row's end and the next row stay as they were.
    EXPECT_EQ(Row(down, stride, r, stride).back(), 0);
  }
}

// Odd widths: every pixel written, the lone last pixel from its own Y and U, nothing past it.
TEST(DitherConvertTest, OddWidthsWriteEveryPixelAndNoMore) {
  const auto table = MakeDitherTable();
  for (std::uint32_t width : {1u, 3u, 7u, 33u}) {
    const std::uint32_t stride = width + 3;
    const auto frame = RandomFrame(width, 5, width);
    const auto out = Dither(*table, frame, width, 5, stride);
    for (std::uint32_t r = 0; r < 5; ++r) {
      const auto row = Row(out, stride, r, stride);
      EXPECT_TRUE(std::all_of(row.begin(), row.begin() + width, [](int b) { return b != 0; }))
          << width << " row " << r;
      EXPECT_TRUE(std::all_of(row.begin() + width, row.end(), [](int b) { return b == 0; }))
          << width << " row " << r;
    }
    const auto grey = Dither(*table, FlatFrame(width, 3, 128, 128, 128), width, 3, stride);
    for (std::uint32_t r = 0; r < 3; ++r) {
      const int last = grey[stride * r + width - 1];
      EXPECT_TRUE(last == 138 || last == 124) << width << " row " << r << ": " << last;
    }
  }
}

TEST(DitherConvertTest, RandomFramesGivePaletteIndicesOnly) {
  const auto table = MakeDitherTable();
  const std::uint8_t* map = PaletteCellMap();
  const std::set<int> indices(map, map + 500);
  const auto out = Dither(*table, RandomFrame(1280, 3, 21), 1280, 3, 1280);
  for (std::size_t i = 0; i < 1280 * 3; ++i) ASSERT_EQ(indices.count(out[i]), 1u) << i;
}

TEST(DitherGreyTest, GreyMapAndPristineCopy) {
  std::uint8_t map[kGreyMapBytes] = {};
  BuildGreyMap(map);
  for (int y = 0; y <= 16; ++y) EXPECT_EQ(map[y], 245) << y;
  EXPECT_EQ(map[17], 245 - 1);
  EXPECT_EQ(map[235], 11);
  for (int y = 236; y < 256; ++y) EXPECT_EQ(map[y], 10) << y;
  for (int y = 1; y < 256; ++y) EXPECT_LE(map[y], map[y - 1]) << y;
  EXPECT_TRUE(std::equal(map, map + 256, map + 256));
}

TEST(DitherGreyTest, EveryPixelOfEveryWidthLooksUpItsLuma) {
  std::uint8_t map[kGreyMapBytes] = {};
  BuildGreyMap(map);
  for (std::uint32_t width = 1; width <= 13; ++width) {
    const std::uint32_t height = 3;
    const std::uint32_t stride = width + 2;
    const auto frame = RandomFrame(width, height, 100 + width);
    std::vector<std::uint8_t> out(stride * height, 0);
    Yuy2ToRgb8Grey(AsTables(map), frame.data(), out.data(), width, height, stride);
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t x = 0; x < stride; ++x) {
        const int expected = x < width ? map[frame[2 * (width * r + x)]] : 0;
        ASSERT_EQ(out[stride * r + x], expected) << width << " " << r << " " << x;
      }
    }
  }
}

}  // namespace
}  // namespace drk
