// Format negotiation: which inputs and outputs are accepted, the proposed output format, and the
// palette answer for 8-bit output.
#pragma once

#include "driver/instance.h"

namespace drk {

LRESULT CheckDecompressFormats(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT ProposeOutputFormat(CodecInstance* instance, const BITMAPINFOHEADER* input,
                            BITMAPINFOHEADER* output);
LRESULT GetOutputPalette(CodecInstance* instance, const BITMAPINFOHEADER* input,
                         BITMAPINFOHEADER* output);
LRESULT CheckDecompressExFormats(CodecInstance* instance, const ICDECOMPRESSEX* record);

}  // namespace drk
