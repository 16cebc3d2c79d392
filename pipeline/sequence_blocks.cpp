// SPDX-License-Identifier: BSD-2-Clause
// The blocks both sequences begin with: conversion tables and the shared yuy2Buffer.
#include "pipeline/sequence_blocks.h"

#include <cstring>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/output_formats.h"
#include "pipeline/conversion_tables.h"
#include "pipeline/decode_table_builder.h"
#include "platform/heap.h"

namespace drk {

// Builds and sizes the memory blocks a decompression sequence needs before its first frame.
// BuildSequenceBlocks drives the work: decode tables for coded streams, then conversion tables
// unless the output is YUV, then the intermediate buffer. Tables belong to the sequence, while the
// buffer and its recorded size live in the Decompressor. The mask and header helpers let a caller
// detect whether a later call still matches what was begun.
ConversionTables* BuildTablesFor(const BITMAPINFOHEADER* output, bool grey,
                                 bool chromaAlwaysEnabled) {
  // Integer division rounds up to whole bytes: 15 bits give 22 / 8 * 8 = 16, and 24 stays 24.
  const std::uint32_t depth = (output->biBitCount + 7u) / 8u * 8u;
  std::uint32_t masks[3];
  const bool bitfields = output->biCompression == msg::kBiBitfields;
  if (bitfields) {
    std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(output) + output->biSize,
                sizeof masks);
  }
  const std::uint32_t* given = bitfields ? masks : nullptr;
  return grey ? BuildGreyTables(depth, given)
              : BuildColourTables(depth, given, chromaAlwaysEnabled);
}

void ReadOutputMasks(const BITMAPINFOHEADER* output, std::uint32_t masks[3]) {
  // Zeroing first gives outputs without masks equal arrays, so the bytewise comparison in
  // SameOutputMasks holds for them.
  masks[0] = masks[1] = masks[2] = 0;
  if (output->biCompression != msg::kBiBitfields) return;
  std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(output) + output->biSize,
              3 * sizeof masks[0]);
}

bool SameOutputMasks(const Sequence& sequence, const BITMAPINFOHEADER* output) {
  std::uint32_t masks[3];
  ReadOutputMasks(output, masks);
  return std::memcmp(masks, sequence.masks, sizeof masks) == 0;
}

bool FitsFramePipeline(const BITMAPINFOHEADER* stream) {
  return stream->biWidth <= kMaxStreamWidth && Magnitude(stream->biHeight) <= kMaxStreamHeight;
}

LRESULT BuildSequenceBlocks(Decompressor& d, Sequence& s, const BITMAPINFOHEADER* source,
                            const BITMAPINFOHEADER* destination, const StreamInput& stream,
                            bool chromaAlwaysEnabled) {
  const std::uint32_t streamFlags = stream.flags;
  // On failure, blocks already made stay in `s` and `d`; BeginDecompression releases them through
  // ResetDecompressor.
  if (streamFlags & StreamFlag::CodedFrames) {
    const LRESULT built = BuildDecodeTables(s);
    if (built != msg::kIcErrOk) return built;
  }
  if (!IsYuvOutput(destination->biCompression)) {
    platform::FreeBlock(s.conversionTables);
    s.conversionTables = BuildTablesFor(destination, stream.Grey(), chromaAlwaysEnabled);
    if (s.conversionTables == nullptr) return msg::kIcErrMemory;
  }
  // The size test comes before the allocation, so an oversized stream still succeeds here, just
  // without a new buffer.
  if ((streamFlags & (StreamFlag::CodedFrames | StreamFlag::IntermediateBuffer)) &&
      FitsFramePipeline(source) && !EnsureYuy2Buffer(d, Yuy2BufferBytes(source))) {
    return msg::kIcErrMemory;
  }
  return msg::kIcErrOk;
}

// Must run before the whole-header memcmp, which would otherwise see these fields as a change.
void CopyUncomparedFields(const BITMAPINFOHEADER* source, BITMAPINFOHEADER* kept) {
  kept->biSizeImage = source->biSizeImage;
  kept->biClrUsed = source->biClrUsed;
  kept->biClrImportant = source->biClrImportant;
}

std::uint64_t Yuy2BufferBytes(const BITMAPINFOHEADER* stream) {
  // A negative width cast straight to unsigned would become enormous; it counts as 0, leaving just
  // the 4 extra bytes.
  const std::uint64_t width = stream->biWidth > 0 ? static_cast<std::uint64_t>(stream->biWidth) : 0;
  const auto height = static_cast<std::uint64_t>(Magnitude(stream->biHeight));
  return width * height * 2 + 4;
}

bool AllocateYuy2Buffer(Decompressor& d, std::uint64_t bytes) {
  platform::FreeBlock(d.yuy2Buffer);
  d.yuy2Buffer = nullptr;
  // Pointer and size are cleared together, so a failed allocation leaves no stale size behind.
  d.yuy2BufferBytes = 0;
  // Where size_t is 32 bits, the cast below would otherwise truncate the request.
  if (bytes > SIZE_MAX) return false;
  d.yuy2Buffer =
      static_cast<std::uint8_t*>(platform::AllocateBlock(static_cast<std::size_t>(bytes)));
  if (d.yuy2Buffer == nullptr) return false;
  d.yuy2BufferBytes = bytes;
  return true;
}

bool EnsureYuy2Buffer(Decompressor& d, std::uint64_t bytes) {
  // A kept buffer is not cleared, so it still holds earlier contents.
  if (d.yuy2Buffer != nullptr && d.yuy2BufferBytes >= bytes) return true;
  return AllocateYuy2Buffer(d, bytes);
}

}  // namespace drk
