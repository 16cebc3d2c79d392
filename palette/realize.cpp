// SPDX-License-Identifier: BSD-2-Clause
// Remapping the extended sequence's 8-bit tables to the system palette. The nearest-colour search
// belongs to the platform: the codec only relies on getting back an index of the palette it made.
#include "palette/realize.h"

#include "palette/palette.h"

namespace drk {
namespace {

constexpr std::uint32_t kChromaDisabled = 1;
constexpr std::uint32_t kPaletteEntries = 256;
constexpr std::uint16_t kPaletteVersion = 0x300;

}  // namespace

void RemapToSystemPalette(const drkabi::LOGPALETTE256* codecPalette, ConversionTables* tables,
                          const drkabi::LOGPALETTE256* systemPalette, std::uint32_t chromaMode,
                          const SystemPaletteServices& services) {
  if (codecPalette == nullptr || tables == nullptr || systemPalette == nullptr) return;
  void* object = services.createPalette(systemPalette);
  if (object == nullptr) return;

  std::uint8_t mapping[kPaletteEntries];
  for (std::uint32_t i = 0; i < kPaletteEntries; ++i) {
    const drkabi::PALETTEENTRY& e = codecPalette->palPalEntry[i];
    const std::uint32_t colour = static_cast<std::uint32_t>(e.peRed) |
                                 static_cast<std::uint32_t>(e.peGreen) << 8 |
                                 static_cast<std::uint32_t>(e.peBlue) << 16;
    mapping[i] = static_cast<std::uint8_t>(services.nearestIndex(object, colour));
  }

  if (chromaMode == kChromaDisabled) {
    // The grey map: the working bytes, then their pristine copy.
    auto* map = reinterpret_cast<std::uint8_t*>(tables);
    const std::uint8_t* pristine = map + kGreyMapBytes / 2;
    for (std::uint32_t k = 0; k < kGreyMapBytes / 2; ++k) map[k] = mapping[pristine[k]];
  } else {
    auto* table = reinterpret_cast<DitherTable*>(tables);
    for (std::uint32_t c = 0; c < sizeof table->workingCellMap; ++c) {
      table->workingCellMap[c] = mapping[table->pristineCellMap[c]];
    }
  }
  services.deletePalette(object);
}

void RealizeFromContext(void* dc, const RealizeTarget& target,
                        const SystemPaletteServices& services) {
  if (target.palette == nullptr || target.tables == nullptr) return;
  // All 256 entries are read; the palette made from them holds exactly the entries the system
  // gave, so a short read never adds colours the display does not have.
  drkabi::LOGPALETTE256 system{};
  system.palVersion = kPaletteVersion;
  const std::uint32_t read = services.readSystemPalette(dc, 0, kPaletteEntries, system.palPalEntry);
  if (read == 0) return;
  system.palNumEntries =
      static_cast<std::uint16_t>(read < kPaletteEntries ? read : kPaletteEntries);
  RemapToSystemPalette(target.palette, target.tables, &system, target.chromaMode, services);
}

void RealizeSystemPalette(const RealizeTarget& target, const SystemPaletteServices& services) {
  void* dc = services.getDesktopContext();
  RealizeFromContext(dc, target, services);
  services.releaseDesktopContext(dc);
}

}  // namespace drk
