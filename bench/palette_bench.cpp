// SPDX-License-Identifier: BSD-2-Clause
// The planar converters, the dithered and grey 8-bit converters and the shrinkers on a 1280 x 1024
// photograph, against memcpy of the output size for scale. Counter: Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_frames.h"
#include "convert/planar.h"
#include "palette/palette.h"
#include "pipeline/shrink.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

// The sizes must match the picture from bench_frames.h, because the converters are told to read
// kHeight rows of 2 * kWidth bytes from it.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 1024;
constexpr double kPixels = double{kWidth} * kHeight;

// The photograph, so that the dither sees the statistics of a real picture.
const std::vector<std::uint8_t>& Yuy2Frame() {
  return bench::Picture();
}

// `pixels` is the count for one iteration. Call it after the timing loop, when iterations() holds
// the number of passes run; kIsRate then divides the total by the elapsed time.
void Rate(benchmark::State& state, double pixels) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      pixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Planar420(benchmark::State& state, Planar420Converter convert) {
  const auto& frame = Yuy2Frame();
  // A full luma plane plus two chroma planes of a quarter each: 1310720 + 2 * 327680 = 1966080
  // bytes. Multiplying before dividing keeps the integer arithmetic exact.
  std::vector<std::uint8_t> out(kWidth * kHeight * 3 / 2);
  for (auto _ : state) {
    convert(frame.data(), 2 * kWidth, out.data(), kWidth, kWidth, kHeight, true);
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
}
BENCHMARK_CAPTURE(BM_Planar420, plain, Yuy2ToPlanar420);
BENCHMARK_CAPTURE(BM_Planar420, mmx, Yuy2ToPlanar420Mmx);
BENCHMARK_CAPTURE(BM_Planar420, grey, Yuy2ToPlanar420Grey);

void BM_Yvu9(benchmark::State& state, Yvu9Converter convert) {
  const auto& frame = Yuy2Frame();
  // Here each chroma plane is a sixteenth of the luma plane: 1310720 + 2 * 81920 = 1474560 bytes.
  std::vector<std::uint8_t> out(kWidth * kHeight * 9 / 8);
  for (auto _ : state) {
    convert(frame.data(), 2 * kWidth, out.data(), kWidth, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
}
BENCHMARK_CAPTURE(BM_Yvu9, plain, Yuy2ToYvu9);
BENCHMARK_CAPTURE(BM_Yvu9, mmx, Yuy2ToYvu9Mmx);
BENCHMARK_CAPTURE(BM_Yvu9, grey, Yuy2ToYvu9Grey);

void BM_Rgb8(benchmark::State& state) {
  const auto& frame = Yuy2Frame();
  auto table = std::make_unique<DitherTable>();
  // Built ahead of the loop, so the cost of the table stays out of the measured time.
  BuildDitherTable(table.get());
  std::vector<std::uint8_t> out(kWidth * kHeight);
  for (auto _ : state) {
    Yuy2ToRgb8(reinterpret_cast<const ConversionTables*>(table.get()), frame.data(), out.data(),
               kWidth, kHeight, kWidth);
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
}
BENCHMARK(BM_Rgb8);

void BM_Rgb8Grey(benchmark::State& state) {
  const auto& frame = Yuy2Frame();
  std::uint8_t map[kGreyMapBytes] = {};
  BuildGreyMap(map);
  std::vector<std::uint8_t> out(kWidth * kHeight);
  for (auto _ : state) {
    // The cast hides the table's real type from the compiler: this converter gets the grey map,
    // Yuy2ToRgb8 a DitherTable, and swapping them would still compile.
    Yuy2ToRgb8Grey(reinterpret_cast<const ConversionTables*>(map), frame.data(), out.data(), kWidth,
                   kHeight, kWidth);
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
}
BENCHMARK(BM_Rgb8Grey);

// Half size in both directions: 3 x 3 blocks (8-bit: every second pixel).
void BM_Shrink(benchmark::State& state, decltype(&ShrinkRgb24) shrink, std::uint32_t bytes) {
  const std::vector<std::uint8_t> staging = test::RandomBytes(kWidth * kHeight * bytes, 2);
  // Half the width and half the height leave a quarter of the bytes, 640 * 512 * 3 = 983040 for
  // RGB24.
  std::vector<std::uint8_t> out(kWidth * kHeight * bytes / 4);
  for (auto _ : state) {
    shrink(out.data(), staging.data(), kWidth / 2, kHeight / 2, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  // Counts target pixels, 327680 per pass, whereas the converters above count source pixels.
  Rate(state, kPixels / 4);
}
// The last argument is the pixel size in bytes and must suit the shrinker, since both buffers are
// sized from it.
BENCHMARK_CAPTURE(BM_Shrink, pixels8, ShrinkPixels8, 1);
BENCHMARK_CAPTURE(BM_Shrink, rgb16, ShrinkRgb16, 2);
BENCHMARK_CAPTURE(BM_Shrink, rgb24, ShrinkRgb24, 3);
BENCHMARK_CAPTURE(BM_Shrink, rgb32, ShrinkRgb32, 4);

// One byte per pixel, so this is the baseline for the 8-bit converters; the planar outputs are 3/2
// and 9/8 of this size.
void BM_Memcpy8(benchmark::State& state) {
  std::vector<std::uint8_t> in(kWidth * kHeight, 1);
  std::vector<std::uint8_t> out(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), out.size());
    benchmark::ClobberMemory();
  }
  Rate(state, kPixels);
}
BENCHMARK(BM_Memcpy8);

}  // namespace
}  // namespace drk
