// SPDX-License-Identifier: BSD-2-Clause
// drkplay convert --threads on a stream whose coded frames change size: a frame coded smaller
// than the stream turns the codec's instance from its fused routes to the YUY2 buffer for the
// rest of the sequence, so every thread's instance must see it before the frames after it for the
// output to be the same as from one thread. And frames the codec does not draw, deinterlaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "media/avi.h"

namespace drk::tool {

using media::AviWriter;
using media::AviWriterOptions;
using media::BitmapHeader;
using media::FourCC;
using media::kBitmapHeaderBytes;
using media::PutBitmapHeader;
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A YUY2 picture with detail everywhere: a diagonal ramp in luma, chroma changing by column.
std::vector<std::uint8_t> Picture(int width, int height, int seed) {
  std::vector<std::uint8_t> yuy2(2 * static_cast<std::size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = yuy2.data() + 2 * (static_cast<std::size_t>(r) * width + x);
      p[0] = static_cast<std::uint8_t>(16 + (3 * x + 5 * r + 7 * seed) % 220);
      p[1] = static_cast<std::uint8_t>(64 + (x * 11 + seed * 13) % 128);
    }
  }
  return yuy2;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `path`, a DRK1 stream of kWidth x kHeight with the coded frames `frames` (an empty one is
// a frame the codec does not draw).
void WriteStream(const std::string& path, const std::vector<std::vector<std::uint8_t>>& frames) {
  AviWriterOptions options;
  BitmapHeader header;
  header.width = kWidth;
  header.height = kHeight;
  header.bitCount = 16;
  header.compression = FourCC('D', 'R', 'K', '1');
  header.xPelsPerMeter = static_cast<std::int32_t>(StreamFlag::CodedFrames);
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(header, options.format.data());
  options.handler = header.compression;
  options.compressed = true;
  AviWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, options, &error)) << error;
  for (const std::vector<std::uint8_t>& frame : frames) {
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), true, &error)) << error;
  }
  ASSERT_TRUE(writer.Finish(&error)) << error;
}

// Frame `seed` coded at precision 7, at `width` x `height`.
std::vector<std::uint8_t> Coded(int width, int height, int seed) {
  EncodeOptions encode;
  encode.mode = 7;
  std::vector<std::uint8_t> frame;
  std::string error;
  EXPECT_TRUE(EncodeFrame(Picture(width, height, seed).data(), width, height, encode, &frame,
                          nullptr, &error))
      << error;
  return frame;
}

// drkplay convert's output of `input` with `options`.
std::vector<std::uint8_t> Convert(const std::string& input, const std::string& options) {
  const std::string out = input + ".out.avi";
  const std::string command = std::string("'") + DRK_DRKPLAY + "' convert -q -y '" + input + "' " +
                              options + " -o '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::uint8_t> bytes = ReadBytes(out);
  std::remove(out.c_str());
  EXPECT_FALSE(bytes.empty()) << command;
  return bytes;
}

TEST(Threads, FramesCodedSmallerThanTheStreamGiveTheSameOutputOnEveryThreadCount) {
  const std::string base = ::testing::TempDir() + "threads_" + std::to_string(getpid());
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 24; ++i) {
    // Frame 9 alone is coded at half the size; the codec stretches it to the stream's size.
    const bool small = i == 9;
    frames.push_back(Coded(small ? kWidth / 2 : kWidth, small ? kHeight / 2 : kHeight, i));
  }
  WriteStream(base + ".avi", frames);

  // The outputs with fused routes (RGB 16, 24 and 32 bits, UYVY, YUY2) and one without (I420).
  for (const char* format : {"rgb24", "rgb555", "rgb32", "uyvy", "yuy2", "i420"}) {
    const std::string options = std::string("--format ") + format;
    EXPECT_TRUE(Convert(base + ".avi", options + " --threads 1") ==
                Convert(base + ".avi", options + " --threads 4"))
        << format << ": --threads 4 differs from --threads 1";
  }
  std::remove((base + ".avi").c_str());
}

// A frame the codec does not draw repeats the last picture, and --deinterlace takes that picture
// as a frame of its own, beside its neighbours, on every thread count: the output is that of the
// stream with the frame before it coded again in its place.
TEST(Threads, DeinterlacedFramesTheCodecDoesNotDrawRepeatTheLastPicture) {
  const std::string base = ::testing::TempDir() + "threads_repeat_" + std::to_string(getpid());
  std::vector<std::vector<std::uint8_t>> skipping;
  std::vector<std::vector<std::uint8_t>> repeating;
  for (int i = 0; i < 9; ++i) {
    // Frames 0 (a blank picture in both), 3, 4 (two in a row) and 8 (the last) are empty.
    const bool empty = i == 0 || i == 3 || i == 4 || i == 8;
    skipping.push_back(empty ? std::vector<std::uint8_t>{} : Coded(kWidth, kHeight, i));
    repeating.push_back(empty && i > 0 ? repeating.back() : skipping.back());
  }
  WriteStream(base + "_skipping.avi", skipping);
  WriteStream(base + "_repeating.avi", repeating);
  for (const char* rate : {"frame", "field"}) {
    const std::string options = std::string("--field-order tff --deinterlace=") + rate;
    const std::vector<std::uint8_t> expected =
        Convert(base + "_repeating.avi", options + " --threads 1");
    for (const int threads : {1, 3}) {
      EXPECT_TRUE(Convert(base + "_skipping.avi",
                          options + " --threads " + std::to_string(threads)) == expected)
          << rate << ", " << threads << " threads";
    }
  }
  std::remove((base + "_skipping.avi").c_str());
  std::remove((base + "_repeating.avi").c_str());
}

}  // namespace
}  // namespace drk::tool
