// SPDX-License-Identifier: BSD-2-Clause
// The RGB outputs on a 1280 x 1024 frame of a photograph (coffee.png scaled up, with luma noise,
// encoded at precision 5, 6 and 7): every converter on the decoded picture, every colour row of the
// kernel tables at each instruction-set level where it changes (".../avx2", ".../avx512" side by
// side), each fused decoder against DecodeToYuy2 followed by the matching converter, and memcpy of
// each output size. Counter: Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "convert/kernels.h"
#include "convert/rgb.h"
#include "convert/rgb_pixel.h"
#include "decode/decode_rgb.h"
#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "platform/level_tables.h"
#include "tests/support/decode_tables.h"

namespace drk {
namespace {

using bench::kHeight;
using bench::kWidth;
// Converting to double before multiplying keeps the product in floating point: 1280 x 1024 gives
// 1310720 pixels.
constexpr double kPixels = double{kWidth} * kHeight;

using bench::Picture;

using bench::Frame;

// The conversion tables of each output, built once (ChromaAlwaysEnabled as the process has it).
struct Tables {
  std::vector<std::uint16_t> rgb16 = std::vector<std::uint16_t>(65536);
  std::unique_ptr<PackedRgbTables> packed = std::make_unique<PackedRgbTables>();
  std::vector<std::uint16_t> grey16 = std::vector<std::uint16_t>(256);
  std::vector<std::uint32_t> packedGrey = std::vector<std::uint32_t>(256);
  // Fills each block once. The three masks lay out a 16-bit pixel as five, six and five bits from
  // the top down.
  Tables() {
    static const std::uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
    BuildRgb16Table(masks565, false, rgb16.data());
    BuildPackedRgbTable(false, packed.get());
    BuildRgb16GreyTable(nullptr, grey16.data());
    BuildPackedGreyTable(packedGrey.data());
  }
};
// The local static is built at the first call and lives until the program ends, so the pointers
// handed out by Block stay valid for every benchmark.
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}
// All table kinds pass through one pointer type, so the compiler cannot check that a converter
// gets the block it reads. That pairing rests on kConverters, RowTables and kFused alone.
const ConversionTables* Block(const void* p) {
  return static_cast<const ConversionTables*>(p);
}

using test::DecodeTablesFor;

// Call after the timing loop, when the iteration count is final. kIsRate divides the total by the
// measured time: 100 iterations are 131.072 Mpixel, and in 0.5 s that reads 262.144 Mpixel/s.
void SetCounters(benchmark::State& state) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      kPixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct ConverterEntry {
  RgbConverter converter;
  int pixelBytes;
  // A function rather than a pointer, so that initialising the entry arrays does not build the
  // tables during static initialisation; they are built when a benchmark first asks.
  const ConversionTables* (*tables)();
};
// The benchmark argument indexes this array and kConverterNames alike, so both must keep the same
// order and length.
const ConverterEntry kConverters[] = {
    {&Yuy2ToRgb16, 2, [] { return Block(TheTables().rgb16.data()); }},
    {&Yuy2ToRgb16Mmx, 2, [] { return Block(TheTables().rgb16.data()); }},
    {&Yuy2ToRgb24, 3, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb24Mmx, 3, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb24MmxPortable, 3, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb32, 4, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb32Mmx, 4, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb32MmxPortable, 4, [] { return Block(TheTables().packed.get()); }},
    {&Yuy2ToRgb16Grey, 2, [] { return Block(TheTables().grey16.data()); }},
    {&Yuy2ToRgb24Grey, 3, [] { return Block(TheTables().packedGrey.data()); }},
    {&Yuy2ToRgb32Grey, 4, [] { return Block(TheTables().packedGrey.data()); }},
};
const char* const kConverterNames[] = {
    "Yuy2ToRgb16",     "Yuy2ToRgb16Mmx",         "Yuy2ToRgb24",
    "Yuy2ToRgb24Mmx",  "Yuy2ToRgb24MmxPortable", "Yuy2ToRgb32",
    "Yuy2ToRgb32Mmx",  "Yuy2ToRgb32MmxPortable", "Yuy2ToRgb16Grey",
    "Yuy2ToRgb24Grey", "Yuy2ToRgb32Grey"};

void BM_Converter(benchmark::State& state) {
  const ConverterEntry& c = kConverters[state.range(0)];
  state.SetLabel(kConverterNames[state.range(0)]);
  const std::vector<std::uint8_t>& in = Picture();
  // Fetched before the loop, so building the tables at first use is not timed. The same holds for
  // the picture above.
  const ConversionTables* tables = c.tables();
  // Rows are packed without padding, matching the stride passed below: for 3 bytes a pixel, 3840
  // bytes a row and 3932160 in all.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(c.pixelBytes) * kWidth * kHeight);
  for (auto _ : state) {
    c.converter(in.data(), out.data(), kWidth, kHeight, c.pixelBytes * kWidth, tables);
    // These two calls make the compiler treat the output as read, so that it cannot drop the
    // writes being measured.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
// DenseRange includes both ends: 0 to 10 are the eleven entries of kConverters. An added entry
// needs a higher upper bound to be run.
BENCHMARK(BM_Converter)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

// The block each colour row reads.
const ConversionTables* RowTables(RgbKernel k) {
  switch (k) {
    case kRgb16:
    case kRgb16Mmx:
      return Block(TheTables().rgb16.data());
    case kRgb16Grey:
      return Block(TheTables().grey16.data());
    case kRgb24Grey:
    case kRgb32Grey:
      return Block(TheTables().packedGrey.data());
    // The colour rows of 24 and 32 bits share the packed tables. A kernel added to the enum lands
    // here too unless it gets its own case.
    default:
      return Block(TheTables().packed.get());
  }
}

// One colour row of one level's table over the picture.
void BM_RgbRow(benchmark::State& state, RgbKernel k, platform::CpuLevel level) {
  const std::vector<std::uint8_t>& in = Picture();
  const ConversionTables* tables = RowTables(k);
  // The shape counts bytes per pixel pair, so half of it is the pixel size: 6 for Yuy2ToRgb24
  // gives 3 bytes a pixel and a stride of 3840.
  const std::uint32_t pairBytes = kRgbKernelShapes[k].outBytes;
  std::vector<std::uint8_t> out(std::size_t{pairBytes} / 2 * kWidth * kHeight);
  for (auto _ : state) {
    ConvertRgbRows(ConvertKernelsFor(level), k, in.data(), out.data(), kWidth, kHeight,
                   pairBytes / 2 * kWidth, tables);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

// The levels are known only at run time, so these benchmarks are registered by an initialiser that
// runs before main. It may read kRgbKernelShapes from another source file because that array holds
// constants only and needs no run-time initialisation.
const bool kRgbRowsRegistered = [] {
  for (std::uint32_t e = 0; e < kRgbKernelCount; ++e) {
    const auto k = static_cast<RgbKernel>(e);
    // The lambda gives Levels the row function the kernel has at a level, which shows whether a
    // level brings a new form or keeps the one below.
    for (platform::CpuLevel level :
         bench::Levels([k](platform::CpuLevel l) { return ConvertKernelsFor(l).rgb[k]; })) {
      const std::string name = std::string("BM_RgbRow/") + kRgbKernelShapes[k].name + "/" +
                               platform::CpuLevelName(level);
      // The kernel and level are stored with the benchmark and passed to BM_RgbRow after the
      // state.
      benchmark::RegisterBenchmark(name.c_str(), BM_RgbRow, k, level)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// Ties a fused decoder to the converter and block that reach the same output format by way of
// YUY2, so both routes can be timed from one entry.
struct FusedEntry {
  const char* name;
  Decoder decoder;
  // Selects the decode tables for the fused route only; BM_DecodeThenConvert takes those of
  // kOutputYuy2 instead. The plain and Mmx entries of a format share one value.
  std::uint32_t outputMode;
  RgbConverter converter;
  int pixelBytes;
  const ConversionTables* (*tables)();
};
// FusedArguments addresses these entries by index, 0 to 5.
const FusedEntry kFused[] = {
    {"Rgb16", &DecodeToRgb16, kOutputRgb16, &Yuy2ToRgb16, 2,
     [] { return Block(TheTables().rgb16.data()); }},
    {"Rgb24", &DecodeToRgb24, kOutputRgb24, &Yuy2ToRgb24, 3,
     [] { return Block(TheTables().packed.get()); }},
    {"Rgb32", &DecodeToRgb32, kOutputRgb32, &Yuy2ToRgb32, 4,
     [] { return Block(TheTables().packed.get()); }},
    {"Rgb16Mmx", &DecodeToRgb16Mmx, kOutputRgb16, &Yuy2ToRgb16Mmx, 2,
     [] { return Block(TheTables().rgb16.data()); }},
    {"Rgb24Mmx", &DecodeToRgb24Mmx, kOutputRgb24, &Yuy2ToRgb24Mmx, 3,
     [] { return Block(TheTables().packed.get()); }},
    {"Rgb32Mmx", &DecodeToRgb32Mmx, kOutputRgb32, &Yuy2ToRgb32Mmx, 4,
     [] { return Block(TheTables().packed.get()); }},
};

// Arguments: the fused entry, the precision.
void BM_Fused(benchmark::State& state) {
  const FusedEntry& f = kFused[state.range(0)];
  const auto mode = static_cast<std::uint32_t>(state.range(1));
  state.SetLabel(std::string("DecodeTo") + f.name);
  const std::vector<std::uint8_t>& frame = Frame(static_cast<int>(mode));
  const DecodeTables& tables = DecodeTablesFor(f.outputMode, mode);
  const ConversionTables* conversion = f.tables();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(f.pixelBytes) * kWidth * kHeight);
  for (auto _ : state) {
    // Starts afresh for each iteration, so every pass decodes the same frame from the same state.
    PredictorState predictor = 0;
    // The coded data begins after the frame header, and the last argument marks the end of the
    // frame's bytes.
    const std::uint32_t bits = f.decoder(out.data(), frame.data() + kFrameHeaderSize, 0, kWidth,
                                         kHeight, f.pixelBytes * kWidth, &tables, conversion, mode,
                                         predictor, frame.data() + frame.size());
    // A result of 0 bits counts as failure and marks the run as an error instead of reporting a
    // speed.
    if (bits == 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

// Takes the same arguments as BM_Fused, so results pair up one to one. The difference is the cost
// of writing the whole picture as YUY2 and reading it again.
void BM_DecodeThenConvert(benchmark::State& state) {
  const FusedEntry& f = kFused[state.range(0)];
  const auto mode = static_cast<std::uint32_t>(state.range(1));
  state.SetLabel(std::string("DecodeToYuy2 + Yuy2To") + f.name);
  const std::vector<std::uint8_t>& frame = Frame(static_cast<int>(mode));
  const DecodeTables& tables = DecodeTablesFor(kOutputYuy2, mode);
  const ConversionTables* conversion = f.tables();
  // The intermediate picture has 2 bytes a pixel, 2621440 in all, and is allocated outside the
  // timed loop.
  std::vector<std::uint8_t> yuy2(2 * static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(f.pixelBytes) * kWidth * kHeight);
  for (auto _ : state) {
    PredictorState predictor = 0;
    // The decode to YUY2 is given no conversion block; the colour tables go to the converter
    // below.
    const std::uint32_t bits =
        DecodeToYuy2(yuy2.data(), frame.data() + kFrameHeaderSize, 0, kWidth, kHeight, 2 * kWidth,
                     &tables, nullptr, mode, predictor, frame.data() + frame.size());
    if (bits == 0) state.SkipWithError("decode failed");
    f.converter(yuy2.data(), out.data(), kWidth, kHeight, f.pixelBytes * kWidth, conversion);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

// Six entries at precisions 5 and 7 give twelve runs for each benchmark it is applied to. The
// bound must follow the length of kFused.
void FusedArguments(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 6; ++f) {
    for (int mode = 5; mode <= 7; mode += 2) b->Args({f, mode});
  }
}
BENCHMARK(BM_Fused)->Apply(FusedArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeThenConvert)->Apply(FusedArguments)->Unit(benchmark::kMillisecond);

// memcpy of each output size (2, 3 and 4 bytes a pixel) for scale.
void BM_MemcpyOutput(benchmark::State& state) {
  // The argument is the pixel size: 2 gives 2621440 bytes, 4 gives 5242880.
  const auto bytes = static_cast<std::size_t>(state.range(0)) * kWidth * kHeight;
  // Both buffers are written here, so their first memory touch falls outside the timing.
  std::vector<std::uint8_t> in(bytes, 0x55), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_MemcpyOutput)->DenseRange(2, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drk

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
