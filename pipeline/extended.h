// SPDX-License-Identifier: BSD-2-Clause
// The extended decompression sequence: decoding into a rectangle of a larger bitmap, with source
// and destination given on every frame. It runs beside the ordinary sequence in the same instance,
// with its own headers, OutputMode, decode and conversion tables and 8-bit palette, and shares the
// yuy2Buffer and the scaling slots with it. Also the system palette realisation of its 8-bit
// output.
#pragma once

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

struct SystemPaletteServices;

// Handlers of ICM_DECOMPRESSEX_BEGIN, ICM_DECOMPRESSEX and ICM_DECOMPRESSEX_END.
SequenceAnswer BeginDecompressionEx(Decompressor& d, const ICDECOMPRESSEX* record);
SequenceAnswer DecompressEx(Decompressor& d, const ICDECOMPRESSEX* record);
LRESULT EndDecompressionEx(Decompressor& d);

// Remaps the extended sequence's 8-bit tables to the system palette read through a display
// context of the desktop window; a no-op without an 8-bit extended sequence.
void RealizeSystemPalette(Decompressor& d);

// Handler of ICM_DRAW_REALIZE: the same with the system palette read through `dc`. Answers
// ICERR_OK whatever was read.
LRESULT RealizeDrawPalette(Decompressor& d, HDC dc);

// The platform's palette services, as the realisation takes them.
const SystemPaletteServices& PlatformPaletteServices();

}  // namespace drk
