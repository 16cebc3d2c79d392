// SPDX-License-Identifier: BSD-2-Clause
// Format negotiation: which inputs and outputs are accepted, the proposed output format, and the
// palette answer for 8-bit output.
#pragma once

#include "platform/records.h"

namespace drk {

LRESULT CheckDecompressFormats(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
LRESULT ProposeOutputFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT GetOutputPalette(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
LRESULT CheckDecompressExFormats(const ICDECOMPRESSEX* record);

}  // namespace drk
