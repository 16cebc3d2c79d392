// drkplay convert --threads on a stream whose coded frames change size: a frame coded smaller
// than the stream turns the codec's instance from its fused routes to the YUY2 buffer for the
// rest of the sequence, so every thread's instance must see it before the frames after it for the
// output to be the same as from one thread.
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

TEST(Threads, FramesCodedSmallerThanTheStreamGiveTheSameOutputOnEveryThreadCount) {
  const std::string base = ::testing::TempDir() + "threads_" + std::to_string(getpid());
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
  ASSERT_TRUE(writer.Open(base + ".avi", options, &error)) << error;
  EncodeOptions encode;
  encode.mode = 7;
  std::vector<std::uint8_t> frame;
  for (int i = 0; i < 24; ++i) {
    // Frame 9 alone is coded at half the size; the codec stretches it to the stream's size.
    const bool small = i == 9;
    const int w = small ? kWidth / 2 : kWidth, h = small ? kHeight / 2 : kHeight;
    ASSERT_TRUE(EncodeFrame(Picture(w, h, i).data(), w, h, encode, &frame, nullptr, &error))
        << error;
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), true, &error)) << error;
  }
  ASSERT_TRUE(writer.Finish(&error)) << error;

  // The outputs with fused routes (RGB 16, 24 and 32 bits, UYVY, YUY2) and one without (I420).
  for (const char* format : {"rgb24", "rgb555", "rgb32", "uyvy", "yuy2", "i420"}) {
    std::vector<std::vector<std::uint8_t>> outputs;
    for (const int threads : {1, 4}) {
      const std::string out = base + "_t" + std::to_string(threads) + ".avi";
      const std::string command = std::string("'") + DRK_DRKPLAY + "' convert -q '" + base +
                                  ".avi' --format " + format + " --threads " +
                                  std::to_string(threads) + " -o '" + out + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      outputs.push_back(ReadBytes(out));
      std::remove(out.c_str());
    }
    ASSERT_FALSE(outputs[0].empty()) << format;
    EXPECT_TRUE(outputs[0] == outputs[1]) << format << ": --threads 4 differs from --threads 1";
  }
  std::remove((base + ".avi").c_str());
}

}  // namespace
}  // namespace drk::tool
