// The ordinary decompression sequence and the release of the blocks that sequences own.
#pragma once

#include <cstdint>

#include "driver/instance.h"

namespace drk {

// Bits of ReleaseSequenceResources.
inline constexpr std::uint32_t kReleaseOrdinary = 1;  // stagingFrame, conversionTables, decodeTables
inline constexpr std::uint32_t kReleaseExtended = 2;  // exPalette, exConversionTables, exDecodeTables
// Both of the above, the four stretch tables, the stretch routines and sizes, and the yuy2Buffer.
inline constexpr std::uint32_t kReleaseAll = 0xFFFFFFFFu;

// Frees the blocks named by `which` and clears their fields; a missing block is skipped.
void ReleaseSequenceResources(CodecInstance* instance, std::uint32_t which);

}  // namespace drk
