// SPDX-License-Identifier: BSD-2-Clause
// The Windows benchmark: whole ICDecompress calls through the system's video compression manager
// (msvfw32), as players make them, on a 1280 x 1024 photograph. The DLL is reached as an installed
// codec (vidc.DRK1, vidc.YUY2; bench/wine/run.sh registers it), so the 32- and the 64-bit DLL are
// measured the same way. Google Benchmark is not built for the Windows targets: the program times
// its own loop with the performance counter and prints, per input and output, the median, the
// fastest and the slowest of its repetitions in milliseconds per frame. Its first line names the
// instruction-set level the DLL runs at: the program is built with the codec's own processor test
// (platform/cpu.cpp), which answers alike in the same process environment (DRKPLAY_CPU).
//
// Usage: drkplay1_icdecompress_bench FRAMES_DIR [REPETITIONS [FRAMES_PER_REPETITION]]
// FRAMES_DIR holds photo_p5.drk1, photo_p6.drk1, photo_p7.drk1 and photo.yuy2
// (bench/write_frames.cpp).
#define WIN32_LEAN_AND_MEAN
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace {

constexpr LONG kWidth = 1280;
constexpr LONG kHeight = 1024;

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

struct Output {
  const char* name;
  DWORD compression;
  WORD bits;
};

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds per frame of each repetition; empty when the codec refuses, with what it answered
// in `refusal`.
std::vector<double> Measure(std::string& refusal, DWORD handler, DWORD inputCompression,
                            const std::vector<unsigned char>& frame, const Output& out,
                            int repetitions, int frames) {
  std::vector<double> times;
  HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
  if (hic == nullptr) {
    refusal = "ICOpen failed";
    return times;
  }
  BITMAPINFOHEADER input;
  std::memset(&input, 0, sizeof input);
  input.biSize = sizeof input;
  input.biWidth = kWidth;
  input.biHeight = kHeight;
  input.biPlanes = 1;
  input.biBitCount = 16;
  input.biCompression = inputCompression;
  input.biSizeImage = static_cast<DWORD>(frame.size());
  // A DRK1 stream's flags: coded frames (decode tables at begin) and the YUY2 buffer for the
  // outputs no fused writer makes.
  if (inputCompression == mmioFOURCC('D', 'R', 'K', '1')) input.biXPelsPerMeter = 0x800004;
  BITMAPINFOHEADER output = input;
  output.biXPelsPerMeter = 0;
  output.biCompression = out.compression;
  output.biBitCount = out.bits;
  output.biSizeImage = static_cast<DWORD>(kWidth * kHeight * out.bits / 8);
  std::vector<unsigned char> pixels(output.biSizeImage);
  const LRESULT begun = ICDecompressBegin(hic, &input, &output);
  if (begun != ICERR_OK) {
    refusal = "ICDecompressBegin answered " + std::to_string(begun);
    ICClose(hic);
    return times;
  }
  void* data = const_cast<unsigned char*>(frame.data());
  DWORD result = ICDecompress(hic, 0, &input, data, &output, pixels.data());
  for (int r = 0; result == ICERR_OK && r < repetitions; ++r) {
    const double start = Now();
    for (int i = 0; result == ICERR_OK && i < frames; ++i) {
      result = ICDecompress(hic, 0, &input, data, &output, pixels.data());
    }
    times.push_back(1000.0 * (Now() - start) / frames);
  }
  ICDecompressEnd(hic);
  ICClose(hic);
  if (result != ICERR_OK) {
    refusal = "ICDecompress answered " + std::to_string(static_cast<LONG>(result));
    times.clear();
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FRAMES_DIR [REPETITIONS [FRAMES_PER_REPETITION]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const int frames = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
  struct Input {
    const char* name;
    DWORD handler;
    DWORD compression;
    std::vector<unsigned char> frame;
  };
  Input inputs[] = {
      {"DRK1p5", mmioFOURCC('D', 'R', 'K', '1'), mmioFOURCC('D', 'R', 'K', '1'),
       ReadFile(dir + "/photo_p5.drk1")},
      {"DRK1p6", mmioFOURCC('D', 'R', 'K', '1'), mmioFOURCC('D', 'R', 'K', '1'),
       ReadFile(dir + "/photo_p6.drk1")},
      {"DRK1p7", mmioFOURCC('D', 'R', 'K', '1'), mmioFOURCC('D', 'R', 'K', '1'),
       ReadFile(dir + "/photo_p7.drk1")},
      {"YUY2", mmioFOURCC('Y', 'U', 'Y', '2'), mmioFOURCC('Y', 'U', 'Y', '2'),
       ReadFile(dir + "/photo.yuy2")},
  };
  const Output outputs[] = {{"YUY2", mmioFOURCC('Y', 'U', 'Y', '2'), 16},
                            {"UYVY", mmioFOURCC('U', 'Y', 'V', 'Y'), 16},
                            {"RGB24", BI_RGB, 24},
                            {"RGB32", BI_RGB, 32},
                            {"RGB565", BI_RGB, 16},
                            {"I420", mmioFOURCC('I', '4', '2', '0'), 12}};
  int failures = 0;
  std::printf("%-8s %-7s %9s %9s %9s  (ms per frame, %d x %d frames, level %s)\n", "input",
              "output", "median", "fastest", "slowest", repetitions, frames,
              drk::platform::CpuLevelName(drk::platform::ActiveCpuLevel()));
  for (const Input& in : inputs) {
    if (in.frame.empty()) {
      std::fprintf(stderr, "cannot read the %s frame in %s\n", in.name, dir.c_str());
      return 1;
    }
    for (const Output& out : outputs) {
      std::string refusal;
      std::vector<double> t =
          Measure(refusal, in.handler, in.compression, in.frame, out, repetitions, frames);
      if (t.empty()) {
        std::printf("%-8s %-7s refused: %s\n", in.name, out.name, refusal.c_str());
        ++failures;
        continue;
      }
      std::sort(t.begin(), t.end());
      std::printf("%-8s %-7s %9.3f %9.3f %9.3f\n", in.name, out.name, t[t.size() / 2], t.front(),
                  t.back());
    }
  }
  return failures == 0 ? 0 : 1;
}
