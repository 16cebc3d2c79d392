// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: drkplay's AVI reader. The input is the whole file; the reader takes its headers and
// index, and every frame it lists (up to a bound) is read back.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/memory_file.h"
#include "media/avi.h"

namespace {
constexpr std::size_t kMaxFramesRead = 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static drk::fuzz::MemoryFile file;
  file.Fill(data, size);
  drk::media::AviFile avi;
  drk::media::FilePtr handle;
  std::string error;
  if (!drk::media::ReadAvi(file.path(), &avi, &handle, &error)) return 0;
  (void)avi.FramesPerSecond();
  (void)drk::media::FourCCText(avi.handler);
  std::vector<std::uint8_t> frame;
  std::size_t read = 0;
  for (const drk::media::AviFrame& f : avi.frames) {
    if (++read > kMaxFramesRead) break;
    drk::media::ReadAviFrame(handle.get(), f, &frame);
  }
  return 0;
}
