// SPDX-License-Identifier: BSD-2-Clause
// What a Windows player asking the codec for RGB shows of the streams `drkplay encode` writes:
// every kind of stream upright in the bottom-up bitmap. The codec is driven directly here through
// its public interface (not through drkplay convert, which turns pictures by what the codec says
// of them and would hide a wrong layout); its pictures are the bytes ICM_DECOMPRESS writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/avi.h"

namespace drk::tool {

using media::AviFile;
using media::FilePtr;
using media::ReadAvi;
using media::ReadAviFrame;
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// A 4:2:2 YUV4MPEG2 file of one picture: white top half, black bottom half.
std::string WriteTopWhitePicture() {
  const std::string path = ::testing::TempDir() + "upright_" + std::to_string(getpid()) + ".y4m";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  std::fprintf(file, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C422\nFRAME\n", kWidth, kHeight);
  std::vector<std::uint8_t> planes(2 * kWidth * kHeight, 128);
  for (int r = 0; r < kHeight; ++r) {
    std::memset(planes.data() + r * kWidth, r < kHeight / 2 ? 235 : 16, kWidth);
  }
  std::fwrite(planes.data(), 1, planes.size(), file);
  std::fclose(file);
  return path;
}

// Frame 0 of `avi` decoded to a 24-bit BI_RGB bitmap of positive height, as a player asks for it.
bool DecodeToRgb24(const std::string& path, std::vector<std::uint8_t>* dib, std::string* error) {
  AviFile avi;
  FilePtr file;
  if (!ReadAvi(path, &avi, &file, error)) return false;
  std::vector<std::uint8_t> data;
  if (avi.frames.empty() || !ReadAviFrame(file.get(), avi.frames[0], &data)) {
    *error = "no frame";
    return false;
  }
  Drkplay1Stream stream{};
  Drkplay1OutputFormat rgb24{};
  Drkplay1Decoder* decoder = nullptr;
  char message[512] = {};
  if (drkplay1_stream_from_record(avi.format.data(), avi.format.size(), &stream) != DRKPLAY1_OK ||
      drkplay1_output_format_find(DRKPLAY1_BI_RGB, 24, &rgb24) != DRKPLAY1_OK ||
      drkplay1_decoder_open(&stream, &decoder, message, sizeof message) != DRKPLAY1_OK) {
    *error = message;
    return false;
  }
  Drkplay1Picture picture{};
  Drkplay1FrameInfo info{};
  const bool decoded =
      drkplay1_decoder_set_output(decoder, &rgb24, kWidth, kHeight) == DRKPLAY1_OK &&
      drkplay1_decode(decoder, data.data(), data.size(), &picture, &info) == DRKPLAY1_OK;
  if (!decoded) {
    *error = drkplay1_decoder_message(decoder);
  } else {
    // A bottom-up bitmap: the codec says so of every frame it draws.
    EXPECT_EQ(info.top_row_first, 0) << path;
    dib->assign(picture.data[0], picture.data[0] + 3 * kWidth * kHeight);
  }
  drkplay1_decoder_close(decoder);
  return decoded;
}

TEST(Upright, EveryKindOfEncodedStreamIsUprightInABottomUpRgbBitmap) {
  const std::string picture = WriteTopWhitePicture();
  ASSERT_FALSE(picture.empty());
  const std::string avi = ::testing::TempDir() + "upright_" + std::to_string(getpid()) + ".avi";
  for (const char* flags : {"", "--top-down", "--yuy2", "--packed411", "--packed411 --top-down",
                            "--precision 5 --split", "--split --top-down", "--mirror"}) {
    const std::string command = std::string("'") + DRK_DRKPLAY + "' encode -q -y '" + picture +
                                "' -o '" + avi + "' " + flags;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::uint8_t> dib;
    std::string error;
    ASSERT_TRUE(DecodeToRgb24(avi, &dib, &error)) << flags << ": " << error;
    // The bitmap's last row in memory is the top of the picture on screen.
    const std::size_t row = 3 * kWidth;
    const int top = dib[(kHeight - 1) * row + row / 2];
    const int bottom = dib[row / 2];
    EXPECT_GT(top, 200) << flags << ": the top of the picture is not white";
    EXPECT_LT(bottom, 40) << flags << ": the bottom of the picture is not black";
  }
  std::remove(picture.c_str());
  std::remove(avi.c_str());
}

}  // namespace
}  // namespace drk::tool
