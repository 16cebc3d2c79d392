// SPDX-License-Identifier: BSD-2-Clause
// Real photographs as YUY2 test pictures: a PNG from data/photos, scaled to the size asked for,
// converted to 4:2:2 YCbCr, with optional luma noise. Uses libpng, so it is built only where
// libpng is found (tests and benchmarks, never the codec).
#pragma once

#include <cstdint>
#include <vector>

namespace drk::test {

// The names of the photographs under data/photos that the loader reads.
inline constexpr const char* kPhotoNames[] = {"astronaut.png", "coffee.png", "chelsea.png"};

// `name` scaled (bilinear) to width x height, as YUY2 rows of 2 x width bytes, with uniform luma
// noise of +-lumaNoise. Empty when the file cannot be read.
std::vector<std::uint8_t> PhotoYuy2(const char* name, int width, int height, int lumaNoise = 0,
                                    std::uint32_t seed = 1);

}  // namespace drk::test
