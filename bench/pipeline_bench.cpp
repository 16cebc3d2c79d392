// SPDX-License-Identifier: BSD-2-Clause
// The whole ordinary path: one ICM_DECOMPRESS through DriverProc of a 1280 x 1024 photographic
// frame (coffee.png scaled up, with luma noise, coded at precision 6) into YUY2, UYVY, RGB24 and
// RGB32, and Yuy2ToUyvy alone on the decoded picture; each beside memcpy of the same output size
// in the same run. Counter: Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "convert/packed.h"
#include "driver/instance.h"
#include "encode/encoder.h"
#include "pipeline/settings.h"
#include "platform/records.h"
#include "tests/support/bitmap_header.h"

namespace drk {
namespace {

using namespace msg;

using bench::kHeight;
using bench::kWidth;
constexpr double kPixels = double{kWidth} * kHeight;

using bench::Picture;

// Coded at precision 6.
const std::vector<std::uint8_t>& Frame() {
  return bench::Frame(6);
}

void SetCounters(benchmark::State& state) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      kPixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct Output {
  const char* name;
  DWORD compression;
  WORD bits;
  int pixelBytes;
};
const Output kOutputs[] = {{"YUY2", kFourCCYuy2, 16, 2},
                           {"UYVY", kFourCCUyvy, 16, 2},
                           {"RGB24", kBiRgb, 24, 3},
                           {"RGB32", kBiRgb, 32, 4}};

LRESULT Send(DWORD_PTR id, UINT message, LPARAM a = 0, LPARAM b = 0) {
  return DriverProc(id, nullptr, message, a, b);
}

// Open, begin, one ICM_DECOMPRESS per iteration, end and close.
void BM_Decompress(benchmark::State& state) {
  const Output& o = kOutputs[state.range(0)];
  state.SetLabel(o.name);
  const std::vector<std::uint8_t>& frame = Frame();
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = kFourCCVidc;
  open.fccHandler = kFourCCDrk1;
  open.dwFlags = kIcModeDecompress;
  const auto id = static_cast<DWORD_PTR>(Send(0, kDrvOpen, 0, reinterpret_cast<LPARAM>(&open)));
  BITMAPINFOHEADER input = test::MakeHeader({.compression = kFourCCDrk1,
                                             .width = kWidth,
                                             .height = kHeight,
                                             .sizeImage = static_cast<DWORD>(frame.size()),
                                             .streamFlags = 0x800000});
  BITMAPINFOHEADER output =
      test::MakeHeader({.compression = o.compression,
                        .width = kWidth,
                        .height = kHeight,
                        .bits = o.bits,
                        .sizeImage = static_cast<DWORD>(o.pixelBytes * kWidth * kHeight)});
  std::vector<std::uint8_t> out(output.biSizeImage);
  if (id == 0 || Send(id, kIcmDecompressBegin, reinterpret_cast<LPARAM>(&input),
                      reinterpret_cast<LPARAM>(&output)) != kIcErrOk) {
    state.SkipWithError("the sequence does not begin");
    return;
  }
  ICDECOMPRESS record{};
  record.lpbiInput = &input;
  record.lpInput = const_cast<std::uint8_t*>(frame.data());
  record.lpbiOutput = &output;
  record.lpOutput = out.data();
  for (auto _ : state) {
    if (Send(id, kIcmDecompress, reinterpret_cast<LPARAM>(&record), sizeof record) != kIcErrOk) {
      state.SkipWithError("ICM_DECOMPRESS failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Send(id, kIcmDecompressEnd);
  Send(id, kDrvClose);
  SetCounters(state);
}
BENCHMARK(BM_Decompress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The packed copy alone, on the decoded picture.
void BM_Yuy2ToUyvy(benchmark::State& state) {
  const std::vector<std::uint8_t>& in = Picture();
  std::vector<std::uint8_t> out(in.size());
  const PackedConverter convert = Yuy2ToUyvy;  // the rows of the processor's level
  for (auto _ : state) {
    convert(out.data(), 2 * kWidth, in.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_Yuy2ToUyvy)->Unit(benchmark::kMillisecond);

// memcpy of each output size (2, 3 and 4 bytes per pixel), for scale.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) * kWidth * kHeight;
  std::vector<std::uint8_t> in(bytes, 0x5A);
  std::vector<std::uint8_t> out(bytes);
  state.SetLabel(std::to_string(state.range(0)) + " bytes per pixel");
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_Memcpy)->DenseRange(2, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drk

BENCHMARK_MAIN();
