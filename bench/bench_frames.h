// SPDX-License-Identifier: BSD-2-Clause
// What every benchmark program measures on: a 1280 x 1024 photograph with noise as YUY2, and its
// DRK1 frames at each coded mode, made once per process. Linking bench_frames.cpp also sets the
// process's MMX flag from the processor test, as the codec's first open does, so the benchmarks
// measure the routines the codec would choose (DRKPLAY_DISABLE_SIMD=1: the plain ones). It also
// puts the instruction-set level the program runs at, and the processor's own, in the context
// Google Benchmark prints before the results ("cpu_level", "cpu_detected").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/level_tables.h"

namespace drk::bench {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 1024;
inline constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

// The picture, packed YUY2 rows of 2 x kWidth bytes, top row first.
const std::vector<std::uint8_t>& Picture();
// The picture encoded as one DRK1 frame of `mode` (1, 2, 5, 6 or 7).
const std::vector<std::uint8_t>& Frame(int mode);

// The levels up to the active one (DRKPLAY_CPU caps it) at which `at(level)` changes, lowest
// first: the benchmarks measure no level above the one the process runs at, so that a capped run
// stands for a processor of that level.
template <typename At>
std::vector<platform::CpuLevel> Levels(At at) {
  std::vector<platform::CpuLevel> levels = platform::LevelsWhereChanged(at);
  while (levels.size() > 1 && levels.back() > platform::ActiveCpuLevel()) levels.pop_back();
  return levels;
}

}  // namespace drk::bench
