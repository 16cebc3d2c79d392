// SPDX-License-Identifier: BSD-2-Clause
// BuildColourTables and BuildGreyTables: allocate the block an output depth needs and fill it with
// its builder. 24 and 32 bits share one layout; depth 8 is the dither table or the grey map.
#include "pipeline/conversion_tables.h"

#include <cstddef>

#include "convert/rgb.h"
#include "palette/palette.h"
#include "platform/heap.h"

namespace drk {
namespace {

// A zero-filled block of `bytes`, filled by `fill`; nullptr when none can be had.
template <typename T, typename Fill>
ConversionTables* Build(std::size_t bytes, Fill fill) {
  void* block = platform::AllocateBlock(bytes);
  if (block == nullptr) return nullptr;
  fill(static_cast<T*>(block));
  return static_cast<ConversionTables*>(block);
}

}  // namespace

ConversionTables* BuildColourTables(std::uint32_t depth, const std::uint32_t* masks,
                                    bool chromaAlwaysEnabled) {
  switch (depth) {
    case 8:
      return Build<DitherTable>(sizeof(DitherTable), BuildDitherTable);
    case 16:
      return Build<std::uint16_t>(kRgb16TableBytes, [=](std::uint16_t* t) {
        BuildRgb16Table(masks, chromaAlwaysEnabled, t);
      });
    case 24:
    case 32:
      return Build<PackedRgbTables>(sizeof(PackedRgbTables), [=](PackedRgbTables* t) {
        BuildPackedRgbTable(chromaAlwaysEnabled, t);
      });
    default:
      return nullptr;
  }
}

ConversionTables* BuildGreyTables(std::uint32_t depth, const std::uint32_t* masks) {
  switch (depth) {
    case 8:
      return Build<std::uint8_t>(kGreyMapBytes, BuildGreyMap);
    case 16:
      return Build<std::uint16_t>(kRgb16GreyTableBytes,
                                  [masks](std::uint16_t* t) { BuildRgb16GreyTable(masks, t); });
    case 24:
    case 32:
      return Build<std::uint32_t>(kPackedGreyTableBytes, BuildPackedGreyTable);
    default:
      return nullptr;
  }
}

}  // namespace drk
