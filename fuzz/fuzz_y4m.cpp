// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: drkplay's YUV4MPEG2 reader. The input is the whole stream: the header line, then
// frames until the reader stops. Frames larger than the target hands out are not read (the reader
// sizes a frame from the header before reading it, as it must).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "media/picture_files.h"

namespace {
constexpr int kMaxFramesRead = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen reads the bytes in place; a copy keeps the fuzzer's own buffer untouched.
  std::vector<std::uint8_t> bytes(data, data + size);
  std::FILE* file = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  drk::media::Y4mHeader header;
  std::string error;
  if (drk::media::ReadY4mHeader(file, &header, &error) &&
      drk::media::Y4mFrameBytes(header) <= drk::fuzz::kMaxBufferBytes) {
    std::vector<std::uint8_t> planes;
    for (int i = 0; i < kMaxFramesRead; ++i) {
      if (!drk::media::ReadY4mFrame(file, header, &planes, &error)) break;
    }
  }
  std::fclose(file);
  return 0;
}
