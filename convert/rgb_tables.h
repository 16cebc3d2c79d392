// SPDX-License-Identifier: BSD-2-Clause
// The RGB conversion tables: the fixed-point helpers of the colour arithmetic, the table blocks of
// each output and their builders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

// Luma scale, chroma expansion and the contributions of an expanded chroma value (12-bit fixed
// point, arithmetic shifts).
std::int32_t LumaScale(std::int32_t i);     // L(i)
std::int32_t ExpandChroma(std::int32_t i);  // c(i)
std::int32_t BlueFromU(std::int32_t c);     // BU(c)
std::int32_t GreenFromU(std::int32_t c);    // GU(c)
std::int32_t GreenFromV(std::int32_t c);    // GV(c)
std::int32_t RedFromV(std::int32_t c);      // RV(c)
// W: 235, or 255 when the ChromaAlwaysEnabled setting is on.
std::int32_t WhiteLimit(bool chromaAlwaysEnabled);

// The 10240-byte block for 24- and 32-bit colour output.
struct PackedRgbTables {
  std::uint32_t uPacked[256];
  std::uint32_t vPacked[256];
  std::uint32_t yPacked[256];
  std::uint8_t clamp[1024];
  std::int16_t uWords[256][4];
  std::int16_t vWords[256][4];
  std::int16_t yWords[256][4];
};
static_assert(sizeof(PackedRgbTables) == 10240);

// Block sizes of the other outputs.
inline constexpr std::size_t kRgb16TableBytes = 65536 * 2;  // 16-bit colour: 65536 pixels
inline constexpr std::size_t kRgb16GreyTableBytes = 512;    // 16-bit grey: 256 pixels
inline constexpr std::size_t kPackedGreyTableBytes = 1024;  // 24/32-bit grey: 256 words

// Builders: fill a zero-filled block of the right size. `masks` points at the output format's three
// BI_BITFIELDS masks (red, green, blue) or is null. `chromaAlwaysEnabled` is the setting of that
// name: it keeps chroma at full weight toward black and white (16 bits) and moves the white limit.
void BuildRgb16Table(const std::uint32_t* masks, bool chromaAlwaysEnabled, std::uint16_t* table);
void BuildPackedRgbTable(bool chromaAlwaysEnabled, PackedRgbTables* table);
void BuildRgb16GreyTable(const std::uint32_t* masks, std::uint16_t* table);
void BuildPackedGreyTable(std::uint32_t* table);

}  // namespace drk
