// What both decompression sequences build at their beginnings: the conversion tables of an RGB or 8-bit output, and the intermediate yuy2Buffer they share, whose
// size the instance keeps so that no sequence uses a buffer made for a smaller stream.
#pragma once

#include <cstdint>

#include "driver/instance.h"

namespace drk {

// The conversion tables of an RGB or 8-bit output (depth = bit count rounded up to a multiple of
// 8, the BI_BITFIELDS masks after the header), colour or grey; nullptr when memory is short.
ConversionTables* BuildTablesFor(const BITMAPINFOHEADER* output, bool grey);

// Bytes of the yuy2Buffer for a stream: width x |height| x 2 + 4.
std::uint64_t Yuy2BufferBytes(const BITMAPINFOHEADER* stream);

// Replaces the yuy2Buffer by a zero-filled block of `bytes`; false (no buffer) when none can be
// had.
bool AllocateYuy2Buffer(CodecInstance* instance, std::uint64_t bytes);
// Keeps the yuy2Buffer when it holds at least `bytes`, else replaces it.
bool EnsureYuy2Buffer(CodecInstance* instance, std::uint64_t bytes);

}  // namespace drk
