// SPDX-License-Identifier: BSD-2-Clause
// The decoders' table: the writer of each OutputMode, plain and Mmx results, at one
// instruction-set level. Every entry obeys the decoder contract of decode/decoder.h and, at every
// level, writes the C entry's bytes, consumes the same bits and leaves the same predictor state.
//
// The C entries are the decoders themselves (DecodeToYuy2 ... DecodeToRgb32Mmx). From SSE2 on (the
// Mmx results) and from SSSE3 on (the plain ones too), the 24- and 32-bit writers decode each row
// into a small YUY2 buffer in the first-level cache and convert it with that level's colour row
// (convert/kernels.h): the conversion then runs as a vector loop instead of beside the serial
// decoding one pair at a time.
#pragma once

#include "decode/decoder.h"
#include "platform/cpu.h"

namespace drk {

struct DecodeKernels {
  Decoder writer[2][kOutputModeCount];  // [0] plain results, [1] Mmx results, by OutputMode
};

// As InitConvertKernels: `level` is one this processor runs.
void InitDecodeKernels(DecodeKernels* kernels, platform::CpuLevel level);
// One table per level, filled at the first call for it.
const DecodeKernels& DecodeKernelsFor(platform::CpuLevel level);
const DecodeKernels& ActiveDecodeKernels();

// "DecodeToYuy2" ... "DecodeToRgb32Mmx", by [mmx][outputMode].
extern const char* const kDecoderNames[2][kOutputModeCount];

}  // namespace drk
