// SPDX-License-Identifier: BSD-2-Clause
// The encoder on synthetic pictures: round trips in every mode and field layout, odd sizes, the
// header it writes, and the inputs it refuses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "tests/encode/round_trip.h"

namespace drk {
namespace {

// Builds small two-byte-per-pixel pictures from a pattern and a seed and feeds them to the
// encoder. The round-trip tests cross modes, patterns, sizes and field layouts and leave the
// checking to CheckRoundTrip. The others call EncodeFrame directly to pin down header bytes, the
// exact size of flat frames and the limits on input.
enum class Pattern { Gradient, Edges, Noise, Extremes };

// Rows are packed without padding, and x counts bytes, not pixels: even x is luma and odd x is
// chroma. Equal arguments give equal pictures, so a failure can be repeated.
std::vector<std::uint8_t> Synthetic(Pattern pattern, int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> p(2 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 2 * width; ++x) {
      std::uint8_t& b = p[static_cast<std::size_t>(y) * 2 * width + x];
      switch (pattern) {
        case Pattern::Gradient:
          // Luma rises along the row and chroma down the picture. At 8x4, x = 14 gives 14 * 255 /
          // 16 = 223, and an odd x in row 3 gives 64 + 96 = 160.
          b = static_cast<std::uint8_t>(x % 2 == 0 ? x * 255 / (2 * width) : 64 + y * 128 / height);
          break;
        case Pattern::Edges:  // sharp steps that need escapes, with wrap-prone values
          // Blocks are 6 bytes wide and 3 rows high. A step from 3 to 252 is +249, which is -7
          // modulo 256.
          b = ((x / 6 + y / 3) % 2 == 0) ? 3 : 252;
          break;
        case Pattern::Noise:
          b = static_cast<std::uint8_t>(random());
          break;
        case Pattern::Extremes:
          // The period of 3 does not divide the 4 bytes of a pixel pair, so every component meets
          // all three values, and each row shifts the sequence by one.
          b = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : 128;
          break;
      }
    }
  }
  return p;
}

struct Layout {
  bool split;
  bool split3D;
};
// split3D is tried only together with split.
constexpr Layout kLayouts[] = {{false, false}, {true, false}, {true, true}};

TEST(EncodeTest, CodedRoundTripsOnSyntheticPictures) {
  struct Size {
    int width, height;
  };
  // 4x1 is the smallest picture accepted and 1280 the greatest width; 5x3 and 7x7 are odd both
  // ways.
  const Size sizes[] = {{4, 1}, {5, 3}, {7, 7}, {6, 2}, {64, 33}, {1280, 5}};
  for (int mode : {5, 6, 7}) {
    for (Pattern pattern : {Pattern::Gradient, Pattern::Edges, Pattern::Noise, Pattern::Extremes}) {
      for (const Size& s : sizes) {
        for (const Layout& layout : kLayouts) {
          // The encoder refuses to split a single row into fields, so 4x1 runs unsplit only.
          if (layout.split && s.height < 2) continue;
          const auto picture = Synthetic(pattern, s.width, s.height, 11);
          EncodeOptions options;
          options.mode = mode;
          options.splitFields = layout.split;
          options.split3D = layout.split3D;
          test::CheckRoundTrip(picture, s.width, s.height, options);
          // Stops at the first bad combination; otherwise one fault could be reported for up to
          // 192 of them.
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(EncodeTest, PackedAndYuy2RoundTrips) {
  for (int mode : {1, 2}) {
    for (const Layout& layout : kLayouts) {
      for (int width : {4, 7, 12, 30}) {
        // Heights start at 2 so that the split layouts need no exception here.
        for (int height : {2, 5}) {
          const auto picture = Synthetic(Pattern::Noise, width, height, 5);
          EncodeOptions options;
          options.mode = mode;
          options.splitFields = layout.split;
          options.split3D = layout.split3D;
          test::CheckRoundTrip(picture, width, height, options);
        }
      }
    }
  }
}

TEST(EncodeTest, HeaderCarriesModeSplitAndMarks) {
  const auto picture = Synthetic(Pattern::Gradient, 8, 4, 1);
  EncodeOptions options;
  options.mode = 6;
  options.splitFields = true;
  options.markBits = FrameFlag::MarkBuiltIn | FrameFlag::LogoHorizontalShift;
  std::vector<std::uint8_t> frame;
  ASSERT_TRUE(EncodeFrame(picture.data(), 8, 4, options, &frame, nullptr, nullptr));
  // Must stop the test if it fails, since the next line copies eight bytes from the frame.
  ASSERT_GE(frame.size(), 8u);
  const std::vector<std::uint8_t> header(frame.begin(), frame.begin() + 8);
  // The last four bytes are width 8 and height 4 as little-endian 16-bit values. The height is
  // that of the whole picture, not of one field.
  const std::vector<std::uint8_t> expected = {0x04, 0x24, 0x60, 0x00, 8, 0, 4, 0};
  EXPECT_EQ(header, expected);
}

TEST(EncodeTest, FlatPicturesCostOneBitPerComponent) {
  // 0 is zero codes throughout; 4 at precision 5 lies halfway between 0 and 8, and of the codes
  // that reconstruct as near (0, +1, the escape of 1) the one-bit zero code wins the tie.
  for (std::uint8_t level : {0, 4}) {
    const std::vector<std::uint8_t> flat(2 * 10 * 3, level);
    std::vector<std::uint8_t> frame, recon;
    ASSERT_TRUE(EncodeFrame(flat.data(), 10, 3, EncodeOptions{}, &frame, &recon, nullptr));
    // Ten pixels make 5 pairs per row, so 5 * 3 * 4 = 60 one-bit codes, rounded up to 8 bytes
    // after the 8-byte header: 16 in all.
    EXPECT_EQ(frame.size(), 8u + (5 * 3 * 4 + 7) / 8);
    // The 4 padding bits after the 60 codes must be zero too.
    for (std::size_t i = 8; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;
    EXPECT_EQ(recon, std::vector<std::uint8_t>(flat.size(), 0));
  }
}

TEST(EncodeTest, RefusesBadInput) {
  struct Case {
    int width, height, mode;
    bool split;
    std::uint32_t marks;
  };
  // The sizes lie just outside 4 to 1280 by 1 to 1024, or split a single row. The rest have a mode
  // or mark bits that the encoder does not take.
  const Case cases[] = {
      {1281, 4, 5, false, 0},   {4, 1025, 5, false, 0}, {3, 4, 5, false, 0},  {4, 0, 5, false, 0},
      {4, -1, 5, false, 0},     {4, 1, 5, true, 0},     {4, 1, 1, true, 0},   {4, 4, 0, false, 0},
      {4, 4, 3, false, 0},      {4, 4, 4, false, 0},    {4, 4, 13, false, 0}, {4, 4, 5, false, 0x1},
      {4, 4, 5, false, 0x4000},
  };
  // Large enough for the widest and the tallest case, so one buffer serves them all.
  const std::vector<std::uint8_t> picture(2 * 1281 * 1025, 0);
  for (const Case& c : cases) {
    EncodeOptions options;
    options.mode = c.mode;
    options.splitFields = c.split;
    options.markBits = c.marks;
    std::vector<std::uint8_t> frame;
    std::string error;
    EXPECT_FALSE(EncodeFrame(picture.data(), c.width, c.height, options, &frame, nullptr, &error))
        << c.width << "x" << c.height << " mode " << c.mode;
    EXPECT_FALSE(error.empty());
  }
  std::vector<std::uint8_t> frame;
  // The limits themselves are accepted, which fixes the refusals above to one step beyond them.
  EXPECT_TRUE(EncodeFrame(picture.data(), 1280, 1024, EncodeOptions{}, &frame, nullptr, nullptr));
  EXPECT_TRUE(EncodeFrame(picture.data(), 4, 1, EncodeOptions{}, &frame, nullptr, nullptr));
}

}  // namespace
}  // namespace drk
