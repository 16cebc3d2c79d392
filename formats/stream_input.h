// SPDX-License-Identifier: BSD-2-Clause
// What the codec learns of a stream from its format record, worked out in one place for both
// sequence beginnings and the frame routine: its kind, its stream flags and chroma mode (a YUY2
// stream has neither), and the writer a sequence for it starts with.
#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/output_formats.h"
#include "formats/pictures.h"
#include "formats/stream_block.h"
#include "platform/records.h"

namespace drk {

struct StreamInput {
  InputKind kind;
  std::uint32_t flags;       // a DRK1 stream's biXPelsPerMeter, or its stream block's
  std::uint32_t chromaMode;  // the chroma bits of its biYPelsPerMeter, or of its stream block's

  constexpr bool Grey() const { return chromaMode == kChromaModeDisabled; }
  constexpr bool Mirrored() const { return (flags & StreamFlag::Mirror) != 0; }
  constexpr bool operator==(const StreamInput&) const = default;
};

// Whether the codec reads `input` as a stream's format record: a 40-byte header, or a DRK1
// record that carries the stream block after it (biSize, which the caller's record spans, at
// least 56). Every other longer record is refused, as it always was.
bool IsReadableRecord(const BITMAPINFOHEADER* input);

// The facts of `input`; every input that is not YUY2 counts as DRK1. A DRK1 record whose
// biXPelsPerMeter is 0 and that carries the stream block (a remuxed file's) is read as if its two
// fields held the block's values; every other record by its fields alone. The bytes after the
// header are read only as far as biSize says the caller's record reaches.
StreamInput StreamInputOf(const BITMAPINFOHEADER* input);

// The writer a sequence of `stream` into `output` starts with: a mirrored or grey stream goes
// through the YUY2 writer and the intermediate buffer, every other one starts with its output's.
inline OutputMode FirstWriterFor(const StreamInput& stream, const BITMAPINFOHEADER* output) {
  if (stream.Mirrored() || stream.Grey()) return kOutputYuy2;
  return OutputModeFor(output);
}

}  // namespace drk
