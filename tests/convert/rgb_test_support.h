// SPDX-License-Identifier: BSD-2-Clause
// Test support for the RGB tests: the conversion table blocks built for the current
// ChromaAlwaysEnabled setting, and one-pair conversions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/rgb.h"
#include "pipeline/settings.h"
#include "tests/support/scoped_setting.h"

namespace drk::test {

inline constexpr std::uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};

// Every table block, built for the ChromaAlwaysEnabled value current at construction.
struct RgbTableSet {
  std::vector<std::uint16_t> rgb555 = std::vector<std::uint16_t>(65536);
  std::vector<std::uint16_t> rgb565 = std::vector<std::uint16_t>(65536);
  std::unique_ptr<PackedRgbTables> packed = std::make_unique<PackedRgbTables>();
  std::vector<std::uint16_t> grey555 = std::vector<std::uint16_t>(256);
  std::vector<std::uint32_t> packedGrey = std::vector<std::uint32_t>(256);

  RgbTableSet() {
    const bool chromaAlwaysEnabled = LoadSetting(Settings().chromaAlwaysEnabled) != 0;
    BuildRgb16Table(nullptr, chromaAlwaysEnabled, rgb555.data());
    BuildRgb16Table(kMasks565, chromaAlwaysEnabled, rgb565.data());
    BuildPackedRgbTable(chromaAlwaysEnabled, packed.get());
    BuildRgb16GreyTable(nullptr, grey555.data());
    BuildPackedGreyTable(packedGrey.data());
  }
  static const ConversionTables* Block(const void* p) {
    return static_cast<const ConversionTables*>(p);
  }
  const ConversionTables* Rgb555() const { return Block(rgb555.data()); }
  const ConversionTables* Rgb565() const { return Block(rgb565.data()); }
  const ConversionTables* Packed() const { return Block(packed.get()); }
  const ConversionTables* Grey555() const { return Block(grey555.data()); }
  const ConversionTables* PackedGrey() const { return Block(packedGrey.data()); }
};

// The tables for ChromaAlwaysEnabled 0, built once.
inline const RgbTableSet& DefaultTables() {
  static const RgbTableSet tables = [] {
    ScopedSetting setting(Settings().chromaAlwaysEnabled, 0);
    return RgbTableSet();
  }();
  return tables;
}

// Channel values of a 16-bit pixel.
struct Channels {
  std::uint32_t r, g, b;
  bool operator==(const Channels&) const = default;
};
inline Channels Split555(std::uint16_t p) {
  return {p >> 10 & 31u, p >> 5 & 31u, p & 31u};
}
inline Channels Split565(std::uint16_t p) {
  return {p >> 11 & 31u, p >> 5 & 63u, p & 31u};
}

// Converts the single pair (y, u, y, v) with `converter` and returns the left pixel's bytes
// (2 for 16 bits, 3 or 4 for 24 or 32).
inline std::vector<std::uint8_t> ConvertOnePair(RgbConverter converter,
                                                const ConversionTables* tables, std::uint8_t y,
                                                std::uint8_t u, std::uint8_t v,
                                                std::size_t pixelBytes) {
  const std::uint8_t pair[4] = {y, u, y, v};
  std::vector<std::uint8_t> out(2 * pixelBytes, 0xA5);
  converter(pair, out.data(), 2, 1, static_cast<std::ptrdiff_t>(out.size()), tables);
  out.resize(pixelBytes);
  return out;
}

}  // namespace drk::test
