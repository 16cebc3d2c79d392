// SPDX-License-Identifier: BSD-2-Clause
// The codec's lookups over the output pictures (formats/pictures.h): an output's row from its
// header, the decoder writer a sequence for it starts with, and what the marks need to know of it.
#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "formats/pictures.h"
#include "overlay/marks.h"
#include "platform/records.h"

namespace drk {

// The row of the output `output` names, or nullptr when the codec does not write it.
const OutputFormat* FindOutputFormat(const BITMAPINFOHEADER* output);

// The writer that decodes straight into an output: the packed writer of its byte order, the RGB
// writer of its depth; the YUY2 writer (into the intermediate buffer) for every other output.
OutputMode WriterFor(const OutputFormat& format);

// The writer a sequence for `output` starts with: its row's, or the YUY2 writer for an output
// without a row.
OutputMode OutputModeFor(const BITMAPINFOHEADER* output);

// How a mark pixel is stamped into an output.
MarkPixel MarkPixelFor(const OutputFormat& format);

// What the marks need to know of an output whose header has height `height`; an output without a
// row gets no marks.
MarkOutput MarkOutputOf(const OutputFormat* format, std::int32_t height);
MarkOutput MarkOutputFor(DWORD compression, std::int32_t height, WORD bitCount);

}  // namespace drk
