// What the codec learns of a stream from its format record, worked out in one place for both
// sequence beginnings and the frame routine: its kind, its stream flags and chroma mode (a YUY2
// stream has neither), and the writer a sequence for it starts with.
#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/output_formats.h"
#include "formats/pictures.h"
#include "platform/records.h"

namespace drk {

struct StreamInput {
  InputKind kind;
  std::uint32_t flags;       // a DRK1 stream's biXPelsPerMeter
  std::uint32_t chromaMode;  // the chroma bits of a DRK1 stream's biYPelsPerMeter

  constexpr bool Grey() const { return chromaMode == kChromaModeDisabled; }
  constexpr bool Mirrored() const { return (flags & StreamFlag::Mirror) != 0; }
};

// The facts of `input`; every input that is not YUY2 counts as DRK1.
inline StreamInput StreamInputOf(const BITMAPINFOHEADER* input) {
  const InputKind kind = InputKindOf(input->biCompression);
  if (kind == InputKind::kYuy2) return {kind, 0, 0};
  return {kind, static_cast<std::uint32_t>(input->biXPelsPerMeter),
          static_cast<std::uint32_t>(input->biYPelsPerMeter) & kChromaModeMask};
}

// The writer a sequence of `stream` into `output` starts with: a mirrored or grey stream goes
// through the YUY2 writer and the intermediate buffer, every other one starts with its output's.
inline OutputMode FirstWriterFor(const StreamInput& stream, const BITMAPINFOHEADER* output) {
  if (stream.Mirrored() || stream.Grey()) return kOutputYuy2;
  return OutputModeFor(output);
}

}  // namespace drk
