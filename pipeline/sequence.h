// The ordinary decompression sequence and the decode tables both sequences build.
#pragma once

#include <cstdint>

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Builds (or refills) the decode tables of precisions 5, 6 and 7 into slots 1-3 of the sequence's
// table slots, for the sequence's OutputMode. ICERR_OK, or ICERR_MEMORY when a block cannot be had
// (slots filled before keep their tables).
LRESULT BuildDecodeTables(Sequence& sequence);

// Handlers of ICM_DECOMPRESS_BEGIN and ICM_DECOMPRESS. A sequence begun anew first ends both
// sequences (ResetDecompressor).
SequenceAnswer BeginDecompression(Decompressor& d, const BITMAPINFOHEADER* input,
                                  const BITMAPINFOHEADER* output);
SequenceAnswer Decompress(Decompressor& d, const ICDECOMPRESS* record);

}  // namespace drk
