// SPDX-License-Identifier: BSD-2-Clause
// Writes the benchmarks' frames for the Windows benchmark (bench/wine/): the photograph as one
// DRK1 frame at each coded precision, OUT_DIR/photo_p5.drk1 ... photo_p7.drk1, and as YUY2,
// OUT_DIR/photo.yuy2. Usage: drkplay1_write_frames OUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_frames.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int mode = 5; mode <= 7; ++mode) {
    const std::string path = dir + "/photo_p" + std::to_string(mode) + ".drk1";
    if (!Write(path, drk::bench::Frame(mode))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (!Write(dir + "/photo.yuy2", drk::bench::Picture())) {
    std::fprintf(stderr, "cannot write %s/photo.yuy2\n", dir.c_str());
    return 1;
  }
  return 0;
}
