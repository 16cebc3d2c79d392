// SPDX-License-Identifier: BSD-2-Clause
// The frame header: reading, the mode table, the validity rule and the stream format bits.
#include "decode/frame_header.h"

#include <gtest/gtest.h>

namespace drk {
namespace {

TEST(FrameHeaderTest, ReadsLittleEndianFieldsAndNeverPastTheSize) {
  // Flags take the first four bytes, then two each for width and height, low byte first: 00 05
  // gives 0x0500, or 1280. The ninth byte, 0xEE, must not reach any field.
  const std::uint8_t bytes[] = {0x04, 0x3C, 0x55, 0xA1, 0x00, 0x05, 0x00, 0x04, 0xEE};
  FrameHeader header{};
  ASSERT_TRUE(ReadFrameHeader(bytes, sizeof bytes, &header));
  EXPECT_EQ(header.flags, 0xA1553C04u);
  EXPECT_EQ(header.width, 1280);
  EXPECT_EQ(header.height, 1024);
  // The mode sits in bits 20 to 23, so 0xA1553C04 gives 5.
  EXPECT_EQ(Mode(header.flags), 5u);
  EXPECT_TRUE(header.flags & FrameFlag::SplitFields);
  EXPECT_EQ(header.flags & FrameFlag::MarkBits, 0x3C00u);

  // Seven bytes are one short of a header. The preset 1, 2, 3 would expose a partial write before
  // the failure return.
  FrameHeader untouched{1, 2, 3};
  EXPECT_FALSE(ReadFrameHeader(bytes, 7, &untouched));
  EXPECT_EQ(untouched.flags, 1u);
  EXPECT_EQ(untouched.width, 2);
  EXPECT_EQ(untouched.height, 3);
}

TEST(FrameHeaderTest, ModeTable) {
  struct Case {
    std::uint32_t mode;
    PayloadKind payload;
    std::uint32_t precision;
  };
  // Coded modes with nonzero low two bits have precision 4 + (mode & 3), so 5 and 13 share
  // precision 5 and differ only in escape width. Modes 4 and 12 are Coded with precision 0.
  const Case cases[] = {
      {0, PayloadKind::None, 0},   {1, PayloadKind::Packed411, 0}, {2, PayloadKind::Yuy2, 0},
      {3, PayloadKind::Yuy2, 0},   {4, PayloadKind::Coded, 0},     {5, PayloadKind::Coded, 5},
      {6, PayloadKind::Coded, 6},  {7, PayloadKind::Coded, 7},     {8, PayloadKind::Yuy2, 0},
      {9, PayloadKind::Yuy2, 0},   {11, PayloadKind::Yuy2, 0},     {12, PayloadKind::Coded, 0},
      {13, PayloadKind::Coded, 5}, {14, PayloadKind::Coded, 6},    {15, PayloadKind::Coded, 7},
  };
  for (const Case& c : cases) {
    const ModeInfo info = ModeInfoFor(c.mode);
    EXPECT_EQ(info.payload, c.payload) << "mode " << c.mode;
    EXPECT_EQ(info.precision, c.precision) << "mode " << c.mode;
    EXPECT_EQ(info.escapeBits, c.payload == PayloadKind::Coded ? c.mode : 0u) << c.mode;
    // The Coded bit is bit 2 of the mode.
    EXPECT_EQ((c.mode << 20 & FrameFlag::Coded) != 0, c.payload == PayloadKind::Coded);
  }
}

TEST(FrameHeaderTest, Validity) {
  struct Case {
    std::uint32_t mode;
    std::uint16_t width, height;
    std::int32_t streamWidth, streamHeight;
    bool valid;
  };
  // Most rows sit on or just past one limit: width 4 to 1280, height 1 to 1024. The 1281 and 1025
  // rows use a larger stream, so only the fixed maximum can reject them. In the last row a
  // negative stream height does not cap the frame's height: 1000 rows pass against -240.
  const Case cases[] = {
      {5, 320, 240, 320, 240, true},    {0, 320, 240, 320, 240, false},
      {5, 4, 1, 320, 240, true},        {5, 3, 1, 320, 240, false},
      {5, 1281, 240, 2000, 240, false}, {5, 1280, 1024, 1280, 1024, true},
      {5, 320, 0, 320, 240, false},     {5, 320, 1025, 320, 2000, false},
      {9, 352, 288, 320, 240, false},   {9, 160, 120, 320, 240, true},
      {5, 320, 241, 320, 240, false},   {5, 320, 1000, 320, -240, true},
  };
  for (const Case& c : cases) {
    const FrameHeader header{c.mode << 20, c.width, c.height};
    EXPECT_EQ(IsValidFrameHeader(header, c.streamWidth, c.streamHeight), c.valid)
        << "mode " << c.mode << " " << c.width << "x" << c.height << " in " << c.streamWidth << "x"
        << c.streamHeight;
  }
}

TEST(FrameHeaderTest, ChromaDisabledOnlyWhenLowBitsAreOne) {
  EXPECT_TRUE(IsChromaDisabled(1));
  // Only the low two bits count: 0x1005 & 3 is 1. The value 3 below shows that testing bit 0 alone
  // would not do.
  EXPECT_TRUE(IsChromaDisabled(0x1005));
  EXPECT_FALSE(IsChromaDisabled(0));
  EXPECT_FALSE(IsChromaDisabled(2));
  EXPECT_FALSE(IsChromaDisabled(3));
}

}  // namespace
}  // namespace drk
