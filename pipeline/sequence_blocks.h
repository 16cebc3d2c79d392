// What both decompression sequences build at their beginnings: the conversion tables of an RGB or
// 8-bit output, and the intermediate yuy2Buffer they share, whose size the instance keeps so that
// no sequence uses a buffer made for a smaller stream.
#pragma once

#include <cstdint>

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// The conversion tables of an RGB or 8-bit output (depth = bit count rounded up to a multiple of
// 8, the BI_BITFIELDS masks after the header), colour (with the process's ChromaAlwaysEnabled
// setting) or grey; nullptr when memory is short.
ConversionTables* BuildTablesFor(const BITMAPINFOHEADER* output, bool grey);

// The three masks after a BI_BITFIELDS header (at its biSize); zero for every other output.
void ReadOutputMasks(const BITMAPINFOHEADER* output, std::uint32_t masks[3]);
// True when `output` has the masks the sequence began with (always for other outputs).
bool SameOutputMasks(const Sequence& sequence, const BITMAPINFOHEADER* output);

// Copies the fields of a source header that never count as a change of the source (the image size
// and the colour counts) into the header a sequence keeps.
void CopyUncomparedFields(const BITMAPINFOHEADER* source, BITMAPINFOHEADER* kept);

// Bytes of the yuy2Buffer for a stream: width x |height| x 2 + 4.
std::uint64_t Yuy2BufferBytes(const BITMAPINFOHEADER* stream);

// Replaces the yuy2Buffer by a zero-filled block of `bytes`; false (no buffer) when none can be
// had.
bool AllocateYuy2Buffer(Decompressor& d, std::uint64_t bytes);
// Keeps the yuy2Buffer when it holds at least `bytes`, else replaces it.
bool EnsureYuy2Buffer(Decompressor& d, std::uint64_t bytes);

}  // namespace drk
