// SPDX-License-Identifier: BSD-2-Clause
// The conversion tables of an RGB or 8-bit output: one zero-filled block from the global heap per
// sequence, laid out for the output depth, in colour or for chroma-disabled streams.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk {

struct ConversionTables;

// A new table block for `depth` (the output bit count rounded up to a multiple of 8: 8, 16, 24 or
// 32), or nullptr when memory is short or the depth is another. `masks` points at the output's
// three BI_BITFIELDS masks (red, green, blue) or is null; only depth 16 reads them. The block is
// released with platform::FreeBlock.
// `chromaAlwaysEnabled` is the setting of that name, which the colour tables of 16, 24 and 32 bits
// follow.
ConversionTables* BuildColourTables(std::uint32_t depth, const std::uint32_t* masks,
                                    bool chromaAlwaysEnabled);
// The same for chroma-disabled streams: luma-only tables.
ConversionTables* BuildGreyTables(std::uint32_t depth, const std::uint32_t* masks);

}  // namespace drk
