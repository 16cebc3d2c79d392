// SPDX-License-Identifier: BSD-2-Clause
// The ordinary decompression sequence.
#pragma once

#include <cstdint>

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Handlers of ICM_DECOMPRESS_BEGIN and ICM_DECOMPRESS. A sequence begun anew first ends both
// sequences (ResetDecompressor).
SequenceAnswer BeginDecompression(Decompressor& d, const BITMAPINFOHEADER* input,
                                  const BITMAPINFOHEADER* output);
SequenceAnswer Decompress(Decompressor& d, const ICDECOMPRESS* record);

}  // namespace drk
