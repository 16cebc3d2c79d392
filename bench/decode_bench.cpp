// SPDX-License-Identifier: BSD-2-Clause
// DecodeToYuy2 on 1280 x 1024 frames of a photograph (coffee.png scaled up, with luma noise) at
// precisions 5, 6 and 7, against memcpy of the same output size; and the encoder on the same
// picture. Counters: Mpixel/s, the stream's bits per pixel and, for the decoder, cycles per pixel
// pair (the benchmark's time at the machine's nominal 3.0 GHz) with what the pairs need of the
// tables: the share of pairs that the first look-up finishes, the look-ups per pair and the
// escapes per pair.
#include <benchmark/benchmark.h>

#include <chrono>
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

constexpr double kNominalHz = 3.0e9;
constexpr double kPairs = kPixels / 2;

// What the frame's pairs need of the tables, walked as DecodeRowCodes walks them: per pair, one
// look-up of the code-run tables per run of whole codes and one per escape.
struct PairFacts {
  double oneLookUp = 0;  // share of pairs that the first look-up finishes
  double lookUps = 0;    // look-ups per pair
  double escapes = 0;    // escapes per pair
};

PairFacts FactsOf(const std::vector<std::uint8_t>& frame, const DecodeTables& t, int mode) {
  const std::uint8_t* payload = frame.data() + kFrameHeaderSize;
  const std::size_t bytes = frame.size() - kFrameHeaderSize;
  auto bitsAt = [&](std::size_t bit) {
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < 24; ++k) {
      const std::size_t b = bit + k;
      if (b / 8 < bytes) v |= std::uint32_t{payload[b / 8] >> (b % 8) & 1u} << k;
    }
    return v;
  };
  std::size_t bit = 0;
  double oneLookUp = 0, lookUps = 0, escapes = 0;
  for (std::size_t pair = 0; pair < static_cast<std::size_t>(kPairs); ++pair) {
    std::uint32_t next = 0, steps = 0;
    do {
      const std::uint32_t look = bitsAt(bit) & (kRunEntries - 1);
      const std::uint32_t meta = t.codeRunMeta[look][next];
      ++steps;
      if ((meta & kRunBitsMask) == 0) {
        bit += 8 + static_cast<std::uint32_t>(mode);
        next = (next + 1) & 3;
        ++escapes;
      } else {
        bit += meta & kRunBitsMask;
        next = meta >> kRunNextShift;
      }
    } while (next != 0);
    oneLookUp += steps == 1;
    lookUps += steps;
  }
  return {oneLookUp / kPairs, lookUps / kPairs, escapes / kPairs};
}

void BM_DecodeToYuy2(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& frame = Frame(mode);
  auto tables = std::make_unique<DecodeTables>();
  FillDecodeTables(tables.get(), static_cast<std::uint32_t>(mode), kOutputYuy2);
  std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(kWidth) * kHeight);
  const auto start = std::chrono::steady_clock::now();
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
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["cycles/pair"] =
      elapsed.count() * kNominalHz / (kPairs * static_cast<double>(state.iterations()));
  const PairFacts facts = FactsOf(frame, *tables, mode);
  state.counters["one_lookup"] = facts.oneLookUp;
  state.counters["lookups/pair"] = facts.lookUps;
  state.counters["escapes/pair"] = facts.escapes;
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
