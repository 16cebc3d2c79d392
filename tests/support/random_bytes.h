// SPDX-License-Identifier: BSD-2-Clause
// Seeded random bytes for the tests: the same seed gives the same bytes on every platform, so a
// failing case can be run again alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace drk::test {

// `count` bytes drawn from `random`, which goes on from where it stands. Each byte is the AND of
// 1 + `sparseness` draws: 0 gives uniform bytes, and each step halves the ones on average (bytes
// with few ones favour the short codes of a DRK1 stream).
inline std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t count,
                                             int sparseness = 0) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& b : bytes) {
    std::uint32_t x = random();
    for (int k = 0; k < sparseness; ++k) x &= random();
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// `count` uniform bytes from a generator seeded with `seed`.
inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  return RandomBytes(random, count);
}

}  // namespace drk::test
