// SPDX-License-Identifier: BSD-2-Clause
// System palette realisation: the 8-bit tables of the extended sequence rewritten so that their
// indices name entries of the display's system palette instead of the codec's own palette. The
// platform's palette services come in as a record of routine references, so that this code needs
// no platform header; the extended sequence hands in the real ones.
#pragma once

#include <cstdint>

#include "platform/abi_records.h"  // the logical palette records (plain data)

namespace drk {

struct ConversionTables;

// What the platform does for realisation. Device contexts and palette objects are opaque.
struct SystemPaletteServices {
  void* (*getDesktopContext)();
  void (*releaseDesktopContext)(void* dc);
  // Reads `count` entries from index `first`; answers the number read, 0 on failure.
  std::uint32_t (*readSystemPalette)(void* dc, std::uint32_t first, std::uint32_t count,
                                     drkabi::PALETTEENTRY* entries);
  void* (*createPalette)(const drkabi::LOGPALETTE256* palette);  // nullptr on failure
  // The index of the object's entry nearest to `colour` (red bits 0-7, green 8-15, blue 16-23).
  std::uint32_t (*nearestIndex)(void* palette, std::uint32_t colour);
  void (*deletePalette)(void* palette);
};

// The 8-bit state of an extended sequence: its own palette, its tables (a DitherTable for colour
// streams, the grey map for chroma-disabled ones) and the chroma mode they were built for.
struct RealizeTarget {
  const drkabi::LOGPALETTE256* palette;
  ConversionTables* tables;
  std::uint32_t chromaMode;
};

// For every codec palette entry the nearest system palette entry; then every working map byte
// becomes the mapping of its pristine byte (the 256-byte grey map for chroma mode 1, the 500-cell
// map otherwise). Starting from the pristine maps makes any number of realisations equal to the
// last one alone. Does nothing when a palette or the tables are absent, or when no palette object
// can be made.
void RemapToSystemPalette(const drkabi::LOGPALETTE256* codecPalette, ConversionTables* tables,
                          const drkabi::LOGPALETTE256* systemPalette, std::uint32_t chromaMode,
                          const SystemPaletteServices& services);

// Reads all 256 system palette entries through `dc` and remaps `target` against the entries read;
// a read of none leaves the tables as they are.
void RealizeFromContext(void* dc, const RealizeTarget& target,
                        const SystemPaletteServices& services);

// The same through a display context of the desktop window, released in every case.
void RealizeSystemPalette(const RealizeTarget& target, const SystemPaletteServices& services);

}  // namespace drk
