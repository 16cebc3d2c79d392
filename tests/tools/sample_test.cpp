// SPDX-License-Identifier: BSD-2-Clause
// The committed DRK1 sample (tests/data) and its expected 24-bit frames, which the Wine host test
// compares with what Windows' AVI library decodes through DrkPlay1.dll. `drkplay convert` is run on
// the sample again here, so the expectation cannot drift from the codec; and the AVIs drkplay
// writes must carry the main header fields Windows' AVI library relies on to find their stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/avi.h"

namespace drk::tool {

using media::AviFile;
using media::FilePtr;
using media::FourCC;
using media::ReadAvi;
using media::ReadAviFrame;
namespace {

const std::string kSample = std::string(DRK_TEST_DATA) + "/sample.avi";
const std::string kExpected = std::string(DRK_TEST_DATA) + "/sample_rgb24.raw";
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 6;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * 3 * kHeight;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Runs drkplay convert on the sample into a 24-bit AVI; the output's path, empty on failure.
std::string ConvertSample() {
  const std::string out =
      ::testing::TempDir() + "drkplay_sample_" + std::to_string(getpid()) + "_rgb24.avi";
  const std::string command = std::string("'") + DRK_DRKPLAY + "' convert '" + kSample +
                              "' --format rgb24 -q -o '" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  return out;
}

TEST(SampleFrames, ConvertGivesTheCommittedFrames) {
  const std::vector<std::uint8_t> expected = ReadBytes(kExpected);
  ASSERT_EQ(expected.size(), kFrames * kFrameBytes) << kExpected;
  const std::string converted = ConvertSample();
  ASSERT_FALSE(converted.empty()) << "drkplay convert failed";

  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(converted, &avi, &file, &error)) << error;
  // Bottom-up 24-bit BI_RGB, the picture Windows asks the codec for.
  EXPECT_EQ(avi.header.compression, 0u);
  EXPECT_EQ(avi.header.bitCount, 24);
  EXPECT_EQ(avi.header.width, kWidth);
  EXPECT_EQ(avi.header.height, kHeight);
  ASSERT_EQ(avi.frames.size(), std::size_t{kFrames});
  std::vector<std::uint8_t> data;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(ReadAviFrame(file.get(), avi.frames[i], &data)) << "frame " << i;
    ASSERT_EQ(data.size(), kFrameBytes) << "frame " << i;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin() + i * kFrameBytes))
        << "frame " << i << " differs from " << kExpected;
  }
  file.reset();
  std::remove(converted.c_str());
}

// The avih chunk of the first hdrl list, its data offset; 0 when there is none.
std::size_t FindAvih(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 24 || Le32(bytes, 12) != FourCC('L', 'I', 'S', 'T') ||
      Le32(bytes, 20) != FourCC('h', 'd', 'r', 'l')) {
    return 0;
  }
  const std::size_t end = std::min<std::size_t>(bytes.size(), 20 + std::size_t{Le32(bytes, 16)});
  for (std::size_t p = 24; p + 8 <= end;) {
    const std::uint32_t size = Le32(bytes, p + 4);
    if (Le32(bytes, p) == FourCC('a', 'v', 'i', 'h')) return p + 8 + 56 <= end ? p + 8 : 0;
    p += 8 + size + (size & 1);
  }
  return 0;
}

// Windows' AVI library reads as many strl lists as dwStreams says (a file declaring none has no
// stream to open) and starts a non-interleaved stream at frame 0 (dwInitialFrames 0).
TEST(SampleFrames, AviMainHeadersDeclareTheirStream) {
  const std::string converted = ConvertSample();
  ASSERT_FALSE(converted.empty()) << "drkplay convert failed";
  for (const std::string& path : {kSample, converted}) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::size_t avih = FindAvih(bytes);
    ASSERT_NE(avih, 0u) << path;
    EXPECT_EQ(Le32(bytes, avih + 16), std::uint32_t{kFrames}) << path << ": dwTotalFrames";
    EXPECT_EQ(Le32(bytes, avih + 20), 0u) << path << ": dwInitialFrames";
    EXPECT_EQ(Le32(bytes, avih + 24), 1u) << path << ": dwStreams";
    EXPECT_EQ(Le32(bytes, avih + 32), std::uint32_t{kWidth}) << path << ": dwWidth";
    EXPECT_EQ(Le32(bytes, avih + 36), std::uint32_t{kHeight}) << path << ": dwHeight";
  }
  std::remove(converted.c_str());
}

}  // namespace
}  // namespace drk::tool
