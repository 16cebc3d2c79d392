// SPDX-License-Identifier: BSD-2-Clause
// The benchmarks' picture and frames, and the processor flag (see bench_frames.h).
#include "bench/bench_frames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/instance.h"
#include "encode/encoder.h"
#include "pipeline/settings.h"
#include "tests/support/photo_source.h"

namespace drk::bench {
namespace {

// Initialising this constant runs the lambda for its side effects, normally before main, so the
// flag and both context entries are in place when benchmarks are registered and run.
const bool kProcessorFlagSet = [] {
  StoreSetting(Settings().mmx, DetectMmx());
  benchmark::AddCustomContext("cpu_level", platform::CpuLevelName(platform::ActiveCpuLevel()));
  benchmark::AddCustomContext("cpu_detected", platform::CpuLevelName(platform::DetectedCpuLevel()));
  return true;
}();

}  // namespace

const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> picture = [] {
    std::vector<std::uint8_t> p = test::PhotoYuy2("coffee.png", kWidth, kHeight, 3);
    // An empty vector means the photograph could not be loaded; exiting here spares callers a
    // check.
    if (p.empty()) {
      std::fprintf(stderr, "cannot read coffee.png\n");
      std::exit(1);
    }
    return p;
  }();
  return picture;
}

const std::vector<std::uint8_t>& Frame(int mode) {
  static std::vector<std::uint8_t> frames[8];
  // The mask keeps the index within the eight slots: modes 5, 6 and 7 use slots 5, 6 and 7. An
  // empty slot is one not yet encoded, so later calls skip the encoder and return the same buffer.
  std::vector<std::uint8_t>& frame = frames[mode & 7];
  if (frame.empty()) {
    EncodeOptions options;
    options.mode = mode;
    std::string error;
    if (!EncodeFrame(Picture().data(), kWidth, kHeight, options, &frame, nullptr, &error)) {
      std::fprintf(stderr, "encoding failed: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return frame;
}

}  // namespace drk::bench
