// SPDX-License-Identifier: BSD-2-Clause
// Dithered 8-bit output and the codec's own palette: the colour lattice, the palette cell map, the
// proposed palettes, the dither table and the two 8-bit converters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi_records.h"  // the logical palette record (plain data)

namespace drk {

struct ConversionTables;

// The depth-8 colour ConversionTables.
struct DitherTable {
  std::uint16_t lumaLevel[352];  // index i + 48 for inputs -48 to 303: 25 x luma level
  std::uint8_t lumaError[352];
  std::uint8_t uLevel[352];  // 5 x chroma level
  std::uint8_t uError[352];
  std::uint8_t vLevel[352];  // chroma level
  std::uint8_t vError[352];
  std::uint8_t workingCellMap[500];
  std::uint32_t errorRow[1280];
  std::uint8_t pristineCellMap[500];
};
static_assert(offsetof(DitherTable, errorRow) % 4 == 0);

// The depth-8 grey ConversionTables: the working map, then a pristine copy.
inline constexpr std::size_t kGreyMapBytes = 512;

// The palette cell map: 500 bytes, one per cell (25a + 5u + v), 0 or the cell's palette index,
// computed once per process. AssignPaletteCells answers the number of cells given an index.
const std::uint8_t* PaletteCellMap();
std::uint32_t AssignPaletteCells();
// One round of the margin search behind the map: fills `map` (500 bytes) with the cells that are
// core cells or whose colour lies within `margin` of [0, 255], indices from 245 down in cell order,
// and answers their number.
std::uint32_t AssignCellsWithinMargin(std::int32_t margin, std::uint8_t* map);

// The proposed palettes. chromaMode: the low two bits of a DRK1 input's biYPelsPerMeter, 0 for
// YUY2; 1 selects the grey palette.
void BuildPalette(std::uint32_t chromaMode, drkabi::LOGPALETTE256* palette);
int BuildColourPalette(drkabi::PALETTEENTRY* entries);
int BuildGreyPalette(drkabi::PALETTEENTRY* entries);

void BuildDitherTable(DitherTable* table);
void BuildGreyMap(std::uint8_t* table);  // kGreyMapBytes

// Converters: (tables, source, destination, width, height, stride).
void Yuy2ToRgb8(const ConversionTables* tables, const std::uint8_t* source,
                std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                std::ptrdiff_t stride);
void Yuy2ToRgb8Grey(const ConversionTables* tables, const std::uint8_t* source,
                    std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                    std::ptrdiff_t stride);

}  // namespace drk
