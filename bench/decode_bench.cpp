// DecodeToYuy2 on 1280 x 1024 frames of a photograph (coffee.png scaled up, with luma noise) at
// precisions 5, 6 and 7, against memcpy of the same output size; and the encoder on the same
// picture. Counters: Mpixel/s and the stream's bits per pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "encode/encoder.h"

namespace drk {
namespace {

using bench::kHeight;
using bench::kWidth;
constexpr double kPixels = double{kWidth} * kHeight;

using bench::Picture;

using bench::Frame;

void SetCounters(benchmark::State& state, double bitsPerPixel) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      kPixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (bitsPerPixel > 0) state.counters["bits/pixel"] = bitsPerPixel;
}

void BM_DecodeToYuy2(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& frame = Frame(mode);
  auto tables = std::make_unique<DecodeTables>();
  FillDecodeTables(tables.get(), static_cast<std::uint32_t>(mode), kOutputYuy2);
  std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    PredictorState predictor = 0;
    const std::uint32_t bits = DecodeToYuy2(
        out.data(), frame.data() + kFrameHeaderSize, 0, kWidth, kHeight, 2 * kWidth, tables.get(),
        nullptr, static_cast<std::uint32_t>(mode), predictor, frame.data() + frame.size());
    if (bits == 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, 8.0 * static_cast<double>(frame.size() - kFrameHeaderSize) / kPixels);
}
BENCHMARK(BM_DecodeToYuy2)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> in = Picture();
  std::vector<std::uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, 0);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_EncodeFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  EncodeOptions options;
  options.mode = mode;
  std::vector<std::uint8_t> frame, recon;
  for (auto _ : state) {
    EncodeFrame(Picture().data(), kWidth, kHeight, options, &frame, &recon, nullptr);
    benchmark::DoNotOptimize(frame.data());
  }
  SetCounters(state, 8.0 * static_cast<double>(frame.size() - kFrameHeaderSize) / kPixels);
}
BENCHMARK(BM_EncodeFrame)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drk

BENCHMARK_MAIN();
