// SPDX-License-Identifier: BSD-2-Clause
// The frame kernels (mirror, 4:1:1 expansion, the vertical stretcher's blends, the horizontal
// stretchers' rows, the shrinkers' block sums and the 8-bit shrinker's rows) and the 8-bit
// converters' row kernels from their tables, at every instruction-set level this processor has
// where the level changes the routine (".../c", ".../sse2", ".../ssse3",
// ".../avx2"), on the 1280 x 1024 photograph, beside memset and memcpy of the same output size in
// the same run. Counters: Mpixel/s and the output's bytes per second; the ratio of a kernel's time
// to its baseline's is the figure the targets are given in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "palette/palette.h"
#include "palette/palette_kernels.h"
#include "pipeline/frame_kernels.h"
#include "pipeline/stretch.h"
#include "platform/heap.h"
#include "platform/level_tables.h"

namespace drk {
namespace {

using bench::kHeight;
using bench::kPixels;
using bench::kWidth;
using platform::CpuLevel;

// One picture's worth of work into `out`, whose size is the output's.
struct Entry {
  std::string name;
  std::size_t outBytes;
  std::function<void(std::uint8_t* out)> run;
};

void BM_Run(benchmark::State& state, const Entry& e) {
  std::vector<std::uint8_t> out(e.outBytes);
  for (auto _ : state) {
    e.run(out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["Mpixel/s"] =
      benchmark::Counter(double{kPixels} / 1e6 * iterations, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(e.outBytes) * state.iterations());
}

const std::uint8_t* Yuy2() {
  return bench::Picture().data();
}
constexpr std::size_t kRowBytes = 2 * std::size_t{kWidth};

std::vector<Entry> Entries() {
  std::vector<Entry> e;
  // Baselines.
  for (auto [name, bytes] : {std::pair{"memset(8-bit size)", kPixels},
                             {"memset(YVU9 size)", kPixels * 9 / 8},
                             {"memset(YUY2 size)", 2 * kPixels}}) {
    e.push_back(
        {name, bytes, [bytes = bytes](std::uint8_t* out) { std::memset(out, 0x5A, bytes); }});
  }
  e.push_back({"memcpy(YUY2 size)", 2 * kPixels,
               [](std::uint8_t* out) { std::memcpy(out, Yuy2(), 2 * kPixels); }});

  const auto at = [](const char* name, CpuLevel level) {
    return std::string(name) + "/" + platform::CpuLevelName(level);
  };
  // The mirror between buffers, as the frame routine runs it.
  for (CpuLevel l : bench::Levels([](CpuLevel l) { return FrameKernelsFor(l).mirror; })) {
    const MirrorRow mirror = FrameKernelsFor(l).mirror;
    e.push_back({at(kMirrorRowName, l), 2 * kPixels, [mirror](std::uint8_t* out) {
                   for (int r = 0; r < kHeight; ++r) {
                     mirror(Yuy2() + r * kRowBytes, out + r * kRowBytes, kWidth / 2);
                   }
                 }});
  }
  // 4:1:1 rows of kWidth bytes (the photograph's bytes stand in for a payload) into YUY2.
  for (CpuLevel l : bench::Levels([](CpuLevel l) { return FrameKernelsFor(l).expand411; })) {
    const Expand411Row expand = FrameKernelsFor(l).expand411;
    e.push_back({at(kExpand411RowName, l), 2 * kPixels, [expand](std::uint8_t* out) {
                   for (int r = 0; r < kHeight; ++r) {
                     expand(Yuy2() + r * std::size_t{kWidth}, out + r * kRowBytes, kWidth / 4);
                   }
                 }});
  }
  // Each blend between every row and the next, a picture's worth of output rows.
  static std::uint8_t* const thirds = BuildStretchTable(3, 10);
  for (std::uint32_t b = 0; b < kBlendKernelCount; ++b) {
    for (CpuLevel l : bench::Levels([b](CpuLevel l) { return FrameKernelsFor(l).blend[b]; })) {
      const BlendRow blend = FrameKernelsFor(l).blend[b];
      e.push_back({at(kBlendKernelNames[b], l), 2 * kPixels, [blend](std::uint8_t* out) {
                     for (int r = 0; r < kHeight; ++r) {
                       const std::uint8_t* a = Yuy2() + (r == kHeight - 1 ? r - 1 : r) * kRowBytes;
                       blend(a, a + kRowBytes, out + r * kRowBytes, kWidth, thirds);
                     }
                   }});
    }
  }
  // The shrinkers' block sums of a half-size shrink (3 x 3 blocks two pixels apart) of a 16-, 24-
  // and 32-bit staging frame: every target row's three staging rows, in runs of 256 pixels.
  static const std::vector<std::uint8_t> staging = [] {
    std::vector<std::uint8_t> bytes(4 * kPixels);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Yuy2()[i % (2 * kPixels)];
    return bytes;
  }();
  constexpr std::uint32_t kShrinkBytes[kShrinkKernelCount] = {2, 3, 4};
  for (std::uint32_t s = 0; s < kShrinkKernelCount; ++s) {
    for (CpuLevel l : bench::Levels([s](CpuLevel l) { return FrameKernelsFor(l).shrink[s]; })) {
      const ShrinkRow shrink = FrameKernelsFor(l).shrink[s];
      const std::size_t pitch = std::size_t{kShrinkBytes[s]} * kWidth;
      e.push_back({at(kShrinkKernelNames[s], l), kPixels / 4 * kShrinkBytes[s],
                   [shrink, pitch](std::uint8_t*) {
                     std::uint32_t totals[3 * 256];
                     for (int y = 0; y < kHeight / 2; ++y) {
                       for (std::uint32_t x0 = 0; x0 < kWidth / 2; x0 += 256) {
                         const std::uint32_t count = std::min<std::uint32_t>(256, kWidth / 2 - x0);
                         for (std::uint32_t i = 0; i < 3; ++i) {
                           const int r = std::min(2 * y + static_cast<int>(i), kHeight - 1);
                           shrink(staging.data() + r * pitch, totals, x0, count, kWidth, 2, 3);
                         }
                         benchmark::DoNotOptimize(totals);
                       }
                     }
                   }});
    }
  }
  // The 8-bit shrinker's rows of a half-, third- and fifth-size shrink of an 8-bit staging frame
  // (the photograph's bytes stand in for palette indices).
  for (std::uint32_t step : {2u, 3u, 5u}) {
    for (CpuLevel l : bench::Levels([](CpuLevel l) { return FrameKernelsFor(l).shrinkPixels8; })) {
      const ShrinkPixels8Row row = FrameKernelsFor(l).shrinkPixels8;
      const std::uint32_t tw = kWidth / step, th = kHeight / step;
      e.push_back({at((kShrinkPixels8RowName + ("(step " + std::to_string(step) + ")")).c_str(), l),
                   std::size_t{tw} * th, [row, step, tw, th](std::uint8_t* out) {
                     for (std::uint32_t y = 0; y < th; ++y) {
                       row(Yuy2() + std::size_t{y} * step * kWidth, out + std::size_t{y} * tw, tw,
                           step);
                     }
                   }});
    }
  }
  // The horizontal stretchers' rows into a 1280 x 1024 picture: from 640 pixels (interpolated)
  // and from 320 (replicated, the stretch past four times).
  static std::uint8_t* const halves = BuildStretchTable(640 / 2 - 2, kWidth / 2);
  for (std::uint32_t s = 0; s < kStretchWidthKernelCount; ++s) {
    for (CpuLevel l :
         bench::Levels([s](CpuLevel l) { return FrameKernelsFor(l).stretchWidth[s]; })) {
      const StretchWidthRow stretch = FrameKernelsFor(l).stretchWidth[s];
      const std::uint32_t width = s == kStretchWidthInterpolated ? 640 : 320;
      e.push_back(
          {at(kStretchWidthKernelNames[s], l), 2 * kPixels, [stretch, width](std::uint8_t* out) {
             for (int r = 0; r < kHeight; ++r) {
               stretch(Yuy2() + r * kRowBytes, out + r * kRowBytes, width, kWidth, halves);
             }
           }});
    }
  }
  // The 8-bit rows: the grey look-up and the serpentine diffusion, row by row as Yuy2ToRgb8.
  static std::uint8_t greyMap[kGreyMapBytes];
  BuildGreyMap(greyMap);
  for (CpuLevel l : bench::Levels([](CpuLevel l) { return PaletteKernelsFor(l).grey; })) {
    const GreyRow grey = PaletteKernelsFor(l).grey;
    e.push_back({at(kGreyRowName, l), kPixels, [grey](std::uint8_t* out) {
                   for (int r = 0; r < kHeight; ++r) {
                     grey(Yuy2() + r * kRowBytes, out + r * std::size_t{kWidth}, kWidth, greyMap);
                   }
                 }});
  }
  static const std::unique_ptr<DitherTable> dither = [] {
    auto table = std::make_unique<DitherTable>();
    BuildDitherTable(table.get());
    return table;
  }();
  for (CpuLevel l : bench::Levels(
           [](CpuLevel l) { return PaletteKernelsFor(l).diffuse[kDiffuseLeftToRight]; })) {
    const PaletteKernels& k = PaletteKernelsFor(l);
    e.push_back({at("DiffuseRows", l), kPixels, [&k](std::uint8_t* out) {
                   std::uint32_t* errors = dither->errorRow;
                   for (int x = 0; x < kWidth; ++x) errors[x] = 0x303030;
                   std::uint32_t carry = 0x303030;
                   for (int r = 0; r < kHeight; ++r) {
                     const DiffuseKernel d = r % 2 == 0 ? kDiffuseLeftToRight : kDiffuseRightToLeft;
                     if (d == kDiffuseRightToLeft) carry = 0x303030;
                     carry = k.diffuse[d](dither.get(), errors, Yuy2() + r * kRowBytes,
                                          out + r * std::size_t{kWidth}, kWidth / 2, carry);
                   }
                 }});
  }
  return e;
}

const bool kRegistered = [] {
  static const std::vector<Entry> entries = Entries();
  for (const Entry& e : entries) {
    benchmark::RegisterBenchmark(("BM_Kernel/" + e.name).c_str(), BM_Run, std::cref(e))
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace drk
