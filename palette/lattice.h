// SPDX-License-Identifier: BSD-2-Clause
// The colour lattice behind the 8-bit palette: 20 luma levels by 5 x 5 chroma levels, cell number
// 25a + 5u + v, and the fixed-point helpers both the palette and the dither table are built from.
// Internal to palette/.
#pragma once

#include <cstdint>

namespace drk::lattice {

inline constexpr int kLumaLevels = 20;
inline constexpr int kChromaLevels = 5;
inline constexpr int kCells = kLumaLevels * kChromaLevels * kChromaLevels;  // 500
// More cells than this leave no room in the palette (indices 10 to 245).
inline constexpr std::uint32_t kMaxCells = 236;

constexpr std::int32_t Clamp(std::int32_t x, std::int32_t lo, std::int32_t hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// Luma scale of a luma byte (12-bit fixed point, arithmetic shift).
constexpr std::int32_t LumaScale(std::int32_t i) {
  return Clamp((4751 * i - 73968) >> 12, 0, 255);
}
// Expanded value of a signed chroma offset.
constexpr std::int32_t ChromaScale(std::int32_t o) {
  return Clamp((4645 * o + 2048) >> 12, -128, 127);
}
constexpr std::int32_t BlueFromU(std::int32_t c) {
  return (7258 * c + 2048) >> 12;
}
constexpr std::int32_t RedFromV(std::int32_t c) {
  return (5743 * c + 2048) >> 12;
}
// Green from both expanded chroma values, one shift of the whole sum.
constexpr std::int32_t GreenFromUV(std::int32_t su, std::int32_t sv) {
  return (2048 - 1410 * su - 2925 * sv) >> 12;
}

// Luma code of level a (6, 19, 32, ... 249) and chroma offset of level k (-96, -48, 0, 47, 95).
constexpr std::int32_t LevelLuma(std::int32_t a) {
  return (9 + 243 * a) / 19 + 6;
}
constexpr std::int32_t LevelChroma(std::int32_t k) {
  return (2 + 191 * k) / 4 - 96;
}

constexpr int CellNumber(int a, int u, int v) {
  return 25 * a + 5 * u + v;
}

}  // namespace drk::lattice
