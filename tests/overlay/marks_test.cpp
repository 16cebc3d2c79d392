// SPDX-License-Identifier: BSD-2-Clause
// The mark writers, orientation and placement, the fit test and the mark step, on plain buffers.
#include "overlay/marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "driver/instance.h"
#include "formats/output_formats.h"
#include "overlay/logo.h"

namespace drk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using msg::kBiBitfields;
using msg::kBiRgb;
constexpr std::uint8_t kFill = 0x5A;

// An 8 x 2 mark: row 0 pixels 0, 2, 7; row 1 pixel 1.
constexpr std::uint8_t kSmallMark[] = {0xA1, 0x40};

struct WriterCase {
  const char* name;
  MarkWriter writer;
  int pixelBytes;
};

// Every writer sets exactly the bytes of the mark pixels, in the output's own layout.
TEST(MarkWriters, SetTheMarkPixelsAndNothingElse) {
  // With what each byte of a mark pixel becomes; -1: it stays as it was.
  const std::vector<std::pair<WriterCase, std::vector<int>>> cases = {
      {{"bytes", StampBytes, 1}, {0xFF}},
      {{"yuy2", StampYuy2, 2}, {0xFF, -1}},
      {{"uyvy", StampUyvy, 2}, {-1, 0xFF}},
      {{"rgb16", StampRgb16, 2}, {0xFF, 0xFF}},
      {{"rgb24", StampRgb24, 3}, {0xFF, 0xFF, 0xFF}},
      {{"rgb32", StampRgb32, 4}, {0xFF, 0xFF, 0xFF, 0x00}},
  };
  constexpr int kWidth = 16, kHeight = 4;
  for (const auto& [c, pixel] : cases) {
    SCOPED_TRACE(c.name);
    const int stride = kWidth * c.pixelBytes + 3;  // rows with a gap between them
    Bytes buffer(static_cast<std::size_t>(stride * kHeight), kFill);
    c.writer(kSmallMark, buffer.data() + stride, 8, kWidth, kHeight, stride, 2);
    Bytes expected(buffer.size(), kFill);
    const int marked[][2] = {{0, 0}, {0, 2}, {0, 7}, {1, 1}};
    for (const auto& rc : marked) {
      for (int b = 0; b < c.pixelBytes; ++b) {
        if (pixel[static_cast<std::size_t>(b)] >= 0) {
          expected[static_cast<std::size_t>((1 + rc[0]) * stride + rc[1] * c.pixelBytes + b)] =
              static_cast<std::uint8_t>(pixel[static_cast<std::size_t>(b)]);
        }
      }
    }
    EXPECT_EQ(buffer, expected);
  }
}

// A mark is drawn whole only when it is at most half the picture in both directions.
TEST(MarkWriters, AMarkLargerThanHalfThePictureIsLeftOut) {
  struct Case {
    std::uint32_t width, height;
    bool drawn;
  };
  const Case cases[] = {{128, 32, true}, {127, 32, false}, {128, 31, false}, {300, 40, true}};
  for (const Case& c : cases) {
    Bytes buffer(static_cast<std::size_t>(c.width * c.height), kFill);
    StampBytes(nullptr, buffer.data(), 0, c.width, c.height, c.width, 0);
    EXPECT_EQ(buffer != Bytes(buffer.size(), kFill), c.drawn) << c.width << " x " << c.height;
  }
  Bytes buffer(16 * 4, kFill);  // 8 x 2 fits 16 x 4 exactly
  StampBytes(kSmallMark, buffer.data(), 8, 16, 4, 16, 2);
  EXPECT_EQ(buffer[0], 0xFF);
  Bytes narrow(15 * 4, kFill);
  StampBytes(kSmallMark, narrow.data(), 8, 15, 4, 15, 2);
  EXPECT_EQ(narrow, Bytes(narrow.size(), kFill));
}

// The built-in mark reads "DRK1" upright on a bottom-up bitmap: its first stored row is the
// picture's bottom row.
TEST(MarkWriters, TheBuiltInMarkReadsUprightOnABottomUpBitmap) {
  constexpr int kWidth = 128, kHeight = 32;
  Bytes bitmap(kWidth * kHeight, 0);
  StampBytes(nullptr, bitmap.data(), 0, kWidth, kHeight, kWidth, 0);
  std::string shown;  // the mark's area as the screen shows it, top row first
  for (int r = 15; r >= 0; --r) {
    for (int x = 0; x < 64; ++x) shown += bitmap[r * kWidth + x] == 0xFF ? 'X' : '.';
    shown += '\n';
  }
  // Letter strokes that tell D, R, K and 1 apart, and that the picture is not upside down: the
  // foot of the "1" is at the bottom, its flag at the top.
  const std::size_t row = 65;                                          // characters per shown row
  EXPECT_EQ(shown.substr(13 * row + 50, 10), "..XXXXXXXX") << shown;   // foot of the 1
  EXPECT_EQ(shown.substr(2 * row + 50, 10), ".....XX...") << shown;    // top of the 1
  EXPECT_EQ(shown.substr(7 * row + 18, 12), "XXXXXXXXXXX.") << shown;  // bar of the R
  EXPECT_EQ(bitmap[64], 0) << "nothing beyond the mark's width";
}

MarkOutput Output(DWORD compression, LONG height, WORD bits) {
  return MarkOutputFor(compression, height, bits);
}

// Orientation: the first mark row goes where the picture's first row is shown at the bottom.
// Planar outputs are laid out top row first and flip in the opposite cases.
TEST(StampMark, FlipsByTheHeightAndTheStride) {
  struct Case {
    DWORD compression;
    LONG height;
    int strideSign;
    bool flipped;
  };
  const Case cases[] = {
      {kBiRgb, 8, 1, false},       {kBiRgb, 8, -1, true},       {kBiRgb, -8, 1, true},
      {kBiRgb, -8, -1, false},     {kBiRgb, 0, -1, false},      {kFourCCYuy2, 8, -1, true},
      {kFourCCYv12, 8, 1, true},   {kFourCCYv12, 8, -1, false}, {kFourCCYvu9, -8, -1, true},
      {kFourCCI420, -8, 1, false},
  };
  constexpr std::uint32_t kWidth = 16, kHeight = 8;
  for (const Case& c : cases) {
    const int pixelBytes = c.compression == kFourCCYuy2 ? 2 : 1;
    const std::ptrdiff_t rowBytes = kWidth * pixelBytes;
    Bytes buffer(static_cast<std::size_t>(rowBytes * kHeight), kFill);
    const std::ptrdiff_t stride = c.strideSign * rowBytes;
    std::uint8_t* origin = c.strideSign > 0 ? buffer.data() : buffer.data() + 7 * rowBytes;
    StampMark(Output(c.compression, c.height, 8), origin, kWidth, 8, kSmallMark, 0, kHeight, stride,
              2);
    // Row 0 of the mark has pixel 0 set; find the memory row that got it.
    const std::size_t firstMarkRow = c.flipped == (c.strideSign > 0) ? 7 : 0;
    EXPECT_EQ(buffer[firstMarkRow * rowBytes], 0xFF)
        << c.compression << " " << c.height << " " << c.strideSign;
  }
}

// A 40 x 10 logo with both shift bits on a 320 x 240 RGB 24 output of positive height and
// stride starts at row 230, byte 840; without them at the origin. YUV outputs move by their own
// bytes per pixel whatever bit count they state.
TEST(StampMark, TheLogoIsPlacedByTheShiftBits) {
  Bytes logo(5 * 10, 0);
  logo[0] = 0x80;  // the first pixel of the first row
  const std::uint32_t both = FrameFlag::LogoVerticalShift | FrameFlag::LogoHorizontalShift;
  struct Case {
    DWORD compression;
    WORD bits;
    int pixelBytes;
    std::uint32_t flags;
    std::size_t row, byte;
  };
  const Case cases[] = {
      {kBiRgb, 24, 3, both, 230, 840},
      {kBiRgb, 24, 3, 0, 0, 0},
      {kBiRgb, 24, 3, FrameFlag::LogoVerticalShift, 230, 0},
      {kBiRgb, 24, 3, FrameFlag::LogoHorizontalShift, 0, 840},
      {kFourCCYuy2, 32, 2, both, 230, 560},
      {kFourCCYv12, 16, 1, FrameFlag::LogoHorizontalShift, 239, 280},
  };
  for (const Case& c : cases) {
    const std::size_t stride = 320u * c.pixelBytes;
    Bytes buffer(stride * 240, kFill);
    StampMark(Output(c.compression, 240, c.bits), buffer.data(), 320, 40, logo.data(), c.flags, 240,
              static_cast<std::ptrdiff_t>(stride), 10);
    std::size_t at = 0;
    while (at < buffer.size() && buffer[at] == kFill) ++at;
    EXPECT_EQ(at, c.row * stride + c.byte) << c.compression << " flags " << c.flags;
  }
}

TEST(StampMark, OnlyKnownOutputsGetMarks) {
  struct Case {
    DWORD compression;
    WORD bits;
    bool marked;
  };
  const Case cases[] = {{kBiRgb, 15, false},
                        {kBiRgb, 1, false},
                        {kBiBitfields, 16, true},
                        {kBiRgb, 8, true},
                        {kFourCCUyvy, 0, true},
                        {kFourCCIyuv, 0, true},
                        {drkabi::MakeFourCC('y', 'u', 'y', '2'), 12, false}};
  for (const Case& c : cases) {
    Bytes buffer(128 * 4 * 32, kFill);
    StampMark(Output(c.compression, 32, c.bits), buffer.data(), 128, 64, nullptr, 0, 32, 128 * 4,
              16);
    EXPECT_EQ(buffer != Bytes(buffer.size(), kFill), c.marked) << c.compression << " " << c.bits;
  }
}

// The mark step: the built-in mark and the loaded logo each by their own bit, each left out alone
// when it does not fit.
TEST(DrawFrameMarks, StampsWhatTheFlagsAskFor) {
  ForgetLogo();
  LogoMark& logo = Logo();
  const MarkOutput output = Output(kBiRgb, 32, 8);
  auto draw = [&](std::uint32_t flags, std::uint32_t width) {
    Bytes buffer(width * 32, 0);
    DrawFrameMarks(flags, 32, width, output, buffer.data(), width);
    return buffer;
  };
  const Bytes builtIn = draw(FrameFlag::MarkBuiltIn, 128);
  EXPECT_NE(builtIn, Bytes(builtIn.size(), 0));
  EXPECT_EQ(draw(FrameFlag::MarkLogo, 128), Bytes(128 * 32, 0)) << "no logo loaded";

  logo.width = 8;
  logo.height = 2;
  std::memcpy(logo.bits, "\x01\x01", 2);  // the last pixel of both rows
  logo.loaded.store(1);
  const Bytes both = draw(FrameFlag::MarkBuiltIn | FrameFlag::MarkLogo, 128);
  Bytes expected = builtIn;
  expected[7] = expected[128 + 7] = 0xFF;
  EXPECT_EQ(both, expected);
  // 100 pixels wide: the built-in mark (64) does not fit, the logo still does.
  Bytes logoOnly(100 * 32, 0);
  logoOnly[7] = logoOnly[100 + 7] = 0xFF;
  EXPECT_EQ(draw(FrameFlag::MarkBuiltIn | FrameFlag::MarkLogo, 100), logoOnly);
  ForgetLogo();
}

}  // namespace
}  // namespace drk
