// SPDX-License-Identifier: BSD-2-Clause
// YUV4MPEG2 headers and frames, file name patterns, and the pixel work of the containers: the row
// order the codec leaves a frame in, turning frames upright, and packed to planar 4:2:2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "media/picture_files.h"
#include "media/pixel_convert.h"
#include "media/pixels.h"

namespace drk::media {
namespace {

// The file is rewound so that the reader starts at the first byte. The caller closes it, and a
// tmpfile disappears when closed.
std::FILE* FileWith(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

// The fields after `ok` are compared only for accepted headers; in the refused rows they are mere
// filler.
struct HeaderCase {
  const char* text;
  bool ok;
  int width, height;
  std::uint32_t num, den;
  Y4mChroma chroma;
};

TEST(Y4mHeader, ParsesWhatFfmpegWritesAndRefusesTheRest) {
  // Without an F token the rate must come out as 25:1, and without a C token the chroma as 4:2:0.
  // The refused rows include a width beyond 32 bits, a zero rate denominator and a missing height.
  const HeaderCase cases[] = {
      {"YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C422 XYSCSS=422\n", true, 64, 48, 25, 1, Y4mChroma::k422},
      {"YUV4MPEG2 W320 H240 F30000:1001 C420jpeg\n", true, 320, 240, 30000, 1001, Y4mChroma::k420},
      {"YUV4MPEG2 W8 H2\n", true, 8, 2, 25, 1, Y4mChroma::k420},
      {"YUV4MPEG2 W8 H2 Cmono\n", true, 8, 2, 25, 1, Y4mChroma::kMono},
      {"YUV4MPEG2 W0 H2\n", false, 0, 0, 0, 0, Y4mChroma::k420},
      {"YUV4MPEG2 W99999999999 H2\n", false, 0, 0, 0, 0, Y4mChroma::k420},
      {"YUV4MPEG2 W16 H16 F25:0\n", false, 0, 0, 0, 0, Y4mChroma::k420},
      {"YUV4MPEG2 W16\n", false, 0, 0, 0, 0, Y4mChroma::k420},
      {"RIFF....AVI \n", false, 0, 0, 0, 0, Y4mChroma::k420},
      {"YUV4MPEG2 W16 H16", false, 0, 0, 0, 0, Y4mChroma::k420},  // no end of line
  };
  for (const HeaderCase& c : cases) {
    std::FILE* file = FileWith(c.text);
    Y4mHeader header;
    std::string error;
    EXPECT_EQ(ReadY4mHeader(file, &header, &error), c.ok) << c.text << error;
    if (c.ok) {
      EXPECT_EQ(header.width, c.width) << c.text;
      EXPECT_EQ(header.height, c.height) << c.text;
      EXPECT_EQ(header.rateNum, c.num) << c.text;
      EXPECT_EQ(header.rateDen, c.den) << c.text;
      EXPECT_EQ(header.chroma, c.chroma) << c.text;
    } else {
      EXPECT_NE(error, "") << c.text;
    }
    std::fclose(file);
  }
}

TEST(Y4mFrames, ReadsWholeFramesAndReportsACutOne) {
  Y4mHeader header;
  header.width = 4;
  header.height = 2;
  header.chroma = Y4mChroma::k422;
  // 4:2:2 halves the chroma width only: 4 x 2 luma is 8 bytes, and U and V are 2 x 2 each, so 8 +
  // 4 + 4 = 16.
  ASSERT_EQ(Y4mFrameBytes(header), 16u);
  const std::string frame(16, 'a');
  struct Case {
    std::string body;
    int frames;
    bool cleanEnd;
  };
  // Parameters after FRAME are skipped. A frame cut after 5 of its 16 bytes is not counted, and
  // neither it nor a line that is no FRAME marker may pass for the end of the file; an empty body
  // is a proper end with no frames.
  const Case cases[] = {
      {"FRAME\n" + frame + "FRAME Ixyz\n" + frame, 2, true},
      {"FRAME\n" + frame + "FRAME\n" + frame.substr(0, 5), 1, false},
      {"FRAME\n" + frame + "GARBAGE\n", 1, false},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    std::FILE* file = FileWith(c.body);
    std::vector<std::uint8_t> planes;
    std::string error;
    int frames = 0;
    while (ReadY4mFrame(file, header, &planes, &error)) ++frames;
    EXPECT_EQ(frames, c.frames);
    // ReadY4mFrame returns false both at the end of the file and on a broken frame. Only the error
    // text tells them apart, so a caller must look at it once the loop stops.
    EXPECT_EQ(error.empty(), c.cleanEnd) << error;
    std::fclose(file);
  }
}

// The order is Open, WriteFrame, Finish, and the final path must not exist before Finish succeeds,
// so nobody can pick up a half-written file under that name. The process id in the path keeps
// parallel runs apart.
TEST(Y4mWriter, WritesUnderATemporaryNameUntilFinished) {
  const std::string path =
      ::testing::TempDir() + "drkplay_y4m_" + std::to_string(getpid()) + ".y4m";
  Y4mHeader header;
  header.width = 2;
  header.height = 1;
  header.chroma = Y4mChroma::k422;
  header.chromaText = "422";
  Y4mWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, header, &error)) << error;
  // One 2 x 1 frame in 4:2:2: two luma bytes, then one U and one V.
  const std::uint8_t planes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(writer.WriteFrame(planes, sizeof planes, &error));
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "visible before Finish";
  ASSERT_TRUE(writer.Finish(&error)) << error;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Y4mHeader read;
  ASSERT_TRUE(ReadY4mHeader(file, &read, &error)) << error;
  std::vector<std::uint8_t> frame;
  ASSERT_TRUE(ReadY4mFrame(file, read, &frame, &error)) << error;
  EXPECT_EQ(frame, std::vector<std::uint8_t>(planes, planes + 4));
  std::fclose(file);
  std::remove(path.c_str());
}

// Exactly one %d, with an optional width, makes a pattern. %% is a literal percent sign and does
// not count as a number, while %05 without its d is refused.
TEST(FramePattern, AcceptsOneNumberOnly) {
  EXPECT_TRUE(IsFramePattern("frame%05d.png"));
  EXPECT_TRUE(IsFramePattern("out/%d.png"));
  EXPECT_TRUE(IsFramePattern("100%%_%3d.png"));
  EXPECT_FALSE(IsFramePattern("frame.png"));
  EXPECT_FALSE(IsFramePattern("%d_%d.png"));
  EXPECT_FALSE(IsFramePattern("%s.png"));
  EXPECT_FALSE(IsFramePattern("%05"));
  EXPECT_EQ(FrameFileName("frame%05d.png", 42), "frame00042.png");
  // The width is a minimum: without a leading zero in it, 7 is padded with spaces to "  7". A
  // longer number, such as 123456 below, is never cut.
  EXPECT_EQ(FrameFileName("100%%_%3d.png", 7), "100%_  7.png");
  EXPECT_EQ(FrameFileName("%d.png", 123456), "123456.png");
}

TEST(FlipFrame, ReversesEveryPlaneOnItsOwn) {
  const NamedOutput& i420 = *FindNamedOutput("i420");
  // 4 x 4: luma rows 0..3, then U rows 0..1, then V rows 0..1, each byte naming plane and row.
  std::vector<std::uint8_t> frame;
  for (int r = 0; r < 4; ++r) frame.insert(frame.end(), 4, static_cast<std::uint8_t>(r));
  for (int r = 0; r < 2; ++r) frame.insert(frame.end(), 2, static_cast<std::uint8_t>(10 + r));
  for (int r = 0; r < 2; ++r) frame.insert(frame.end(), 2, static_cast<std::uint8_t>(20 + r));
  ASSERT_EQ(frame.size(), CodecFrameBytes(i420, 4, 4));
  FlipFrame(i420, 4, 4, frame.data());
  // Luma row 3 comes first, then U as 11, 10 and V as 21, 20. Flipping the 24 bytes as one picture
  // would have put V ahead of U and both ahead of the luma.
  const std::vector<std::uint8_t> expected = {3, 3, 3, 3, 2,  2,  2,  2,  1,  1,  1,  1,
                                              0, 0, 0, 0, 11, 11, 10, 10, 21, 21, 20, 20};
  EXPECT_EQ(frame, expected);
  const NamedOutput& rgb24 = *FindNamedOutput("rgb24");
  std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 1 x 3
  FlipFrame(rgb24, 1, 3, rgb.data());
  // Whole rows trade places while the bytes within a row keep their order, so 7, 8, 9 stays one
  // RGB pixel. With an odd height the middle row stays where it is.
  EXPECT_EQ(rgb, (std::vector<std::uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST(Planar422, PackedToPlanarAndBackIsExactForBothByteOrders) {
  const int width = 6, height = 3;
  std::vector<std::uint8_t> yuy2(2 * width * height);
  // The values run from 1 to 35 * 7 + 1 = 246 without wrapping, so all 36 bytes differ and a
  // misplaced one cannot go unnoticed.
  for (std::size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::vector<std::uint8_t> planes(yuy2.size());
  PackedToPlanar422(yuy2.data(), false, width, height, planes.data());
  // The planes lie one after another: 18 bytes of Y, 9 of U from offset 18, and 9 of V from offset
  // 18 * 3 / 2 = 27.
  EXPECT_EQ(planes[0], yuy2[0]);                       // Y0
  EXPECT_EQ(planes[1], yuy2[2]);                       // Y1
  EXPECT_EQ(planes[width * height], yuy2[1]);          // U of pair 0
  EXPECT_EQ(planes[width * height * 3 / 2], yuy2[3]);  // V of pair 0
  std::vector<std::uint8_t> back(yuy2.size());
  Planar422ToYuy2(planes.data(), width, height, back.data());
  EXPECT_EQ(back, yuy2);
  // UYVY: the same picture with each pair's bytes in U Y0 V Y1 order gives the same planes.
  std::vector<std::uint8_t> uyvy(yuy2.size());
  for (std::size_t i = 0; i < yuy2.size(); i += 4) {
    uyvy[i] = yuy2[i + 1];
    uyvy[i + 1] = yuy2[i];
    uyvy[i + 2] = yuy2[i + 3];
    uyvy[i + 3] = yuy2[i + 2];
  }
  std::vector<std::uint8_t> planesFromUyvy(yuy2.size());
  // The second argument selects the UYVY byte order; the YUY2 calls pass false.
  PackedToPlanar422(uyvy.data(), true, width, height, planesFromUyvy.data());
  EXPECT_EQ(planesFromUyvy, planes);
  // Bottom-up packed rows give the same planes as the top-down rows.
  std::vector<std::uint8_t> bottomUp(yuy2.size());
  const std::size_t row = 2 * width;
  for (int r = 0; r < height; ++r) {
    // Row r goes to row height - 1 - r, so row 0 lands in row 2 and the middle row stays put.
    std::copy_n(yuy2.data() + r * row, row, bottomUp.data() + (height - 1 - r) * row);
  }
  std::vector<std::uint8_t> planesFromBottomUp(yuy2.size());
  // The last argument marks the input as bottom-up. The calls above leave it out and are read
  // top-down.
  PackedToPlanar422(bottomUp.data(), false, width, height, planesFromBottomUp.data(), true);
  EXPECT_EQ(planesFromBottomUp, planes);
}

TEST(Colour, YuvAndRgbMeetAtTheLimitsOfTheRange) {
  std::uint8_t rgb[3];
  YuvToRgb(16, 128, 128, rgb);
  // The bytes are unsigned, so a sum of zero means that each of the three is zero: luma 16 with
  // neutral chroma is full black, as 235 is full white.
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  YuvToRgb(235, 128, 128, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 255);
  // Red rises while green falls and blue follows at half the pace, so the colours are mostly far
  // from grey: 60 gives (60, 195, 30). Both conversions round to whole numbers, hence a tolerance
  // of 3 instead of equality.
  for (const int c : {0, 60, 128, 200, 255}) {
    int y, u, v;
    RgbToYuv(c, 255 - c, c / 2, &y, &u, &v);
    YuvToRgb(y, u, v, rgb);
    EXPECT_NEAR(rgb[0], c, 3);
    EXPECT_NEAR(rgb[1], 255 - c, 3);
    EXPECT_NEAR(rgb[2], c / 2, 3);
  }
}

}  // namespace
}  // namespace drk::media
