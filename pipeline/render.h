// The frame routine: one input frame into the caller's output bitmap (or the staging frame).
#pragma once

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Renders one frame of `sequence` (one of d's two). `extended` is the extended record for the
// extended sequence, nullptr for the ordinary one. Answers ICERR_OK (also for a skipped frame),
// ICERR_BADPARAM, ICERR_MEMORY or ICERR_INTERNAL.
LRESULT RenderFrame(Decompressor& d, Sequence& sequence, const BITMAPINFOHEADER* input,
                    const BITMAPINFOHEADER* output, const void* inputData, void* outputData,
                    const ICDECOMPRESSEX* extended);

}  // namespace drk
