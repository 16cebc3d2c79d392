// SPDX-License-Identifier: BSD-2-Clause
// ExpandPacked411 and MirrorRows: the 4:1:1 bit layout and row placement, and the mirror's pair
// and luma order, in place and between buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/frame_ops.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// A 4:1:1 group made from its fields: four 5-bit lumas, 6-bit U and V.
struct Group411 {
  std::uint8_t y[4];
  std::uint8_t u, v;
};

void Pack(const Group411& g, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(g.y[0] | (g.y[1] & 7) << 5);
  out[1] = static_cast<std::uint8_t>(g.y[1] >> 3 | g.v << 2);
  out[2] = static_cast<std::uint8_t>(g.y[2] | (g.y[3] & 7) << 5);
  out[3] = static_cast<std::uint8_t>(g.y[3] >> 3 | g.u << 2);
}

TEST(ExpandPacked411Test, GroupsFollowTheBitLayout) {
  const Group411 g{{0x1F, 0x15, 0x01, 0x0A}, 0x3F, 0x01};
  std::uint8_t packed[4];
  Pack(g, packed);
  std::uint8_t out[8] = {};
  ExpandPacked411(packed, out, 4, 1, 8);
  const std::uint8_t expected[8] = {0xF8, 0xFC, 0xA8, 0x04, 0x08, 0xFC, 0x50, 0x04};
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
            std::vector<std::uint8_t>(expected, expected + 8));
}

// Random groups in rows of widths that are not multiples of 4, at positive and negative pitches:
// row j lands at destination + j * pitch, each row expands width / 4 groups, and the bytes after
// them (and between rows) stay as they were.
TEST(ExpandPacked411Test, RowsLandAtTheirPitch) {
  std::mt19937 random(411);
  struct Case {
    std::uint32_t width, rows;
    std::ptrdiff_t pitchSign;
    std::ptrdiff_t gap;  // extra bytes between destination rows
  };
  const Case cases[] = {{4, 1, 1, 0}, {8, 3, 1, 0}, {10, 2, 1, 4}, {13, 3, -1, 0}, {16, 4, 1, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, pitch sign " << c.pitchSign);
    const std::uint32_t groups = c.width / 4;
    std::vector<Group411> fields(groups * c.rows);
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.width) * c.rows);
    for (std::uint32_t j = 0; j < c.rows; ++j) {
      for (std::uint32_t i = 0; i < c.width; ++i)
        source[j * c.width + i] = static_cast<std::uint8_t>(random());
      for (std::uint32_t k = 0; k < groups; ++k) {
        Group411& g = fields[j * groups + k];
        for (auto& y : g.y) y = static_cast<std::uint8_t>(random() & 31);
        g.u = static_cast<std::uint8_t>(random() & 63);
        g.v = static_cast<std::uint8_t>(random() & 63);
        Pack(g, &source[j * c.width + 4 * k]);
      }
    }
    const std::ptrdiff_t span = 2 * static_cast<std::ptrdiff_t>(c.width) + c.gap;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(span) * c.rows, 0x77);
    std::uint8_t* first = c.pitchSign > 0 ? out.data() : out.data() + span * (c.rows - 1);
    ExpandPacked411(source.data(), first, c.width, c.rows, c.pitchSign * span);

    std::vector<std::uint8_t> expected(out.size(), 0x77);
    for (std::uint32_t j = 0; j < c.rows; ++j) {
      std::uint8_t* row = expected.data() + (first - out.data()) + c.pitchSign * span * j;
      for (std::uint32_t k = 0; k < groups; ++k) {
        const Group411& g = fields[j * groups + k];
        const std::uint8_t u = static_cast<std::uint8_t>(g.u << 2),
                           v = static_cast<std::uint8_t>(g.v << 2);
        const std::uint8_t bytes[8] = {
            static_cast<std::uint8_t>(g.y[0] * 8), u, static_cast<std::uint8_t>(g.y[1] * 8), v,
            static_cast<std::uint8_t>(g.y[2] * 8), u, static_cast<std::uint8_t>(g.y[3] * 8), v};
        std::copy(bytes, bytes + 8, row + 8 * k);
      }
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(MirrorRowsTest, SixPixelsReverseWithLumasSwapped) {
  // Three pairs (Y0, U, Y1, V) in two rows.
  const std::vector<std::uint8_t> picture = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  //
                                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const std::vector<std::uint8_t> mirrored = {11, 10, 9,  12, 7,  6,  5,  8,  3,  2,  1,  4,  //
                                              31, 30, 29, 32, 27, 26, 25, 28, 23, 22, 21, 24};
  std::vector<std::uint8_t> out(picture.size(), 0);
  MirrorRows(picture.data(), out.data(), 6, 2);
  EXPECT_EQ(out, mirrored);
  std::vector<std::uint8_t> inPlace = picture;
  MirrorRows(inPlace.data(), inPlace.data(), 6, 2);
  EXPECT_EQ(inPlace, mirrored);
}

// Random rows of even and odd pair counts: pair i of the result is pair n - 1 - i with its lumas
// swapped, in place and between buffers, and mirroring twice gives the picture back.
TEST(MirrorRowsTest, RandomRowsInPlaceAndBetweenBuffers) {
  std::mt19937 random(2);
  for (std::uint32_t width : {2u, 4u, 8u, 10u, 7u, 322u}) {
    const std::uint32_t height = 3, pairs = width / 2;
    std::vector<std::uint8_t> picture = test::RandomBytes(random, 2 * width * height);
    std::vector<std::uint8_t> expected = picture;
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint8_t* from = &picture[2 * width * r + 4 * (pairs - 1 - i)];
        std::uint8_t* to = &expected[2 * width * r + 4 * i];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
      }
    }
    std::vector<std::uint8_t> out(picture.size(), 0xEE);
    MirrorRows(picture.data(), out.data(), width, height);
    EXPECT_EQ(out, expected) << "width " << width;
    std::vector<std::uint8_t> inPlace = picture;
    MirrorRows(inPlace.data(), inPlace.data(), width, height);
    EXPECT_EQ(inPlace, expected) << "width " << width;
    MirrorRows(inPlace.data(), inPlace.data(), width, height);
    EXPECT_EQ(inPlace, picture) << "width " << width;
  }
}

}  // namespace
}  // namespace drk
