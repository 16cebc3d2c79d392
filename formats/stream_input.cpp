// SPDX-License-Identifier: BSD-2-Clause
// What the codec reads of a stream's format record: its 40-byte header and, for a DRK1 record
// whose biSize says it reaches further, the stream block after the header.
#include "formats/stream_input.h"

namespace drk {

bool IsReadableRecord(const BITMAPINFOHEADER* input) {
  if (input->biSize == kRecordHeaderBytes) return true;
  if (InputKindOf(input->biCompression) == InputKind::kYuy2) return false;
  return ReadStreamBlock(reinterpret_cast<const std::uint8_t*>(input), input->biSize, nullptr);
}

StreamInput StreamInputOf(const BITMAPINFOHEADER* input) {
  const InputKind kind = InputKindOf(input->biCompression);
  if (kind == InputKind::kYuy2) return {kind, 0, 0};
  const std::size_t available = input->biSize > kRecordHeaderBytes ? input->biSize : sizeof *input;
  const StreamBlock settings =
      StreamSettingsOfRecord(reinterpret_cast<const std::uint8_t*>(input), available);
  return {kind, settings.flags, settings.chromaMode & kChromaModeMask};
}

}  // namespace drk
