// SPDX-License-Identifier: BSD-2-Clause
// The frame routine: one input frame into the caller's output bitmap (or the staging frame).
#pragma once

#include "formats/pictures.h"
#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Renders one frame of `sequence` (one of d's two). `extended` is the extended record for the
// extended sequence, nullptr for the ordinary one. Answers ICERR_OK (also for a skipped frame),
// ICERR_BADPARAM, ICERR_MEMORY or ICERR_INTERNAL.
LRESULT RenderFrame(Decompressor& d, Sequence& sequence, const BITMAPINFOHEADER* input,
                    const BITMAPINFOHEADER* output, const void* inputData, void* outputData,
                    const ICDECOMPRESSEX* extended);

// Bytes of the extended sequence's staging picture for a planar destination of this stream: the
// output's planes at luma rows of the stream's width rounded up to 32-bit words.
std::int64_t PlanarPictureBytes(const OutputFormat& format, const BITMAPINFOHEADER* stream);

}  // namespace drk
