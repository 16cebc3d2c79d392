// The ordinary decompression sequence and the release of the blocks that sequences own.
#pragma once

#include <cstdint>

#include "driver/instance.h"

namespace drk {

// Bits of ReleaseSequenceResources.
inline constexpr std::uint32_t kReleaseOrdinary =
    1;  // stagingFrame, conversionTables, decodeTables
inline constexpr std::uint32_t kReleaseExtended =
    2;  // exPalette, exConversionTables, exDecodeTables
// Both of the above, the four stretch tables, the stretch routines and sizes, and the yuy2Buffer.
inline constexpr std::uint32_t kReleaseAll = 0xFFFFFFFFu;

// Frees the blocks named by `which` and clears their fields; a missing block is skipped.
void ReleaseSequenceResources(CodecInstance* instance, std::uint32_t which);

enum class SequenceKind { kOrdinary, kExtended };

// Builds (or refills) the decode tables of precisions 5, 6 and 7 into slots 1-3 of the sequence's
// table slots, for the sequence's OutputMode. ICERR_OK, or ICERR_MEMORY when a block cannot be had
// (slots filled before keep their tables).
LRESULT BuildDecodeTables(CodecInstance* instance, SequenceKind kind);

// Handlers of ICM_DECOMPRESS_BEGIN, ICM_DECOMPRESS and ICM_DECOMPRESS_END.
LRESULT BeginDecompression(CodecInstance* instance, const BITMAPINFOHEADER* input,
                           const BITMAPINFOHEADER* output);
LRESULT Decompress(CodecInstance* instance, const ICDECOMPRESS* record);
LRESULT EndDecompression(CodecInstance* instance);

}  // namespace drk
