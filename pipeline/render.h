// The frame routine: one input frame into the caller's output bitmap (or the staging frame).
#pragma once

#include "driver/instance.h"

namespace drk {

// Renders one frame. `extended` is the extended record for the extended sequence, nullptr for the
// ordinary one. Answers ICERR_OK (also for a skipped frame), ICERR_BADPARAM, ICERR_MEMORY or
// ICERR_INTERNAL.
LRESULT RenderFrame(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                    const void* inputData, void* outputData,
                    const ConversionTables* conversionTables, const ICDECOMPRESSEX* extended,
                    CodecInstance* instance);

}  // namespace drk
