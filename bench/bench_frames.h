// What every benchmark program measures on: a 1280 x 1024 photograph with noise as YUY2, and its
// DRK1 frames at each coded mode, made once per process. Linking bench_frames.cpp also sets the
// process's MMX flag from the processor test, as the codec's first open does, so the benchmarks
// measure the routines the codec would choose (DRKPLAY_DISABLE_SIMD=1: the plain ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drk::bench {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 1024;
inline constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

// The picture, packed YUY2 rows of 2 x kWidth bytes, top row first.
const std::vector<std::uint8_t>& Picture();
// The picture encoded as one DRK1 frame of `mode` (1, 2, 5, 6 or 7).
const std::vector<std::uint8_t>& Frame(int mode);

}  // namespace drk::bench
