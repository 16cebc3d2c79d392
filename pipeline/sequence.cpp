// SPDX-License-Identifier: BSD-2-Clause
// The ordinary decompression sequence: what its beginning builds and keeps for the frames, how
// each decompress call is matched against the sequence (and silently begins it again when the
// input changed), and its end.
#include "pipeline/sequence.h"

#include <cstdint>
#include <cstring>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/formats.h"
#include "formats/output_formats.h"
#include "formats/stream_input.h"
#include "pipeline/conversion_tables.h"
#include "pipeline/render.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/settings.h"
#include "pipeline/shrink.h"
#include "platform/heap.h"

namespace drk {
namespace {

using namespace msg;

// Every block that holds a picture carries 4 bytes beyond it.
inline constexpr std::int64_t kPictureSlack = 4;

// The frame's output is the sequence's. Its image size is compared only when `compareSize` is set:
// exactly, or (for a staged output) as at least the begun one.
bool SameOutput(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& begun, bool atLeastSize,
                bool compareSize) {
  const bool sameSize = !compareSize || (atLeastSize ? a.biSizeImage >= begun.biSizeImage
                                                     : a.biSizeImage == begun.biSizeImage);
  return a.biSize == begun.biSize && a.biWidth == begun.biWidth && a.biHeight == begun.biHeight &&
         a.biPlanes == begun.biPlanes && SameFourCC(a.biCompression, begun.biCompression) &&
         sameSize;
}

// Bytes the shrinker writes into a smaller RGB output: rows of exactly their byte length.
std::int64_t ShrunkBytes(const BITMAPINFOHEADER* output) {
  return Magnitude(output->biHeight) * output->biWidth * (output->biBitCount / 8);
}

// Steps of the beginning that can run out of memory: the blocks every sequence begins with, then
// the staging frame of an output smaller than the stream. ICERR_OK or the failure.
LRESULT BuildOrdinaryBlocks(Decompressor& d, const BITMAPINFOHEADER* input,
                            const BITMAPINFOHEADER* output, const StreamInput& stream,
                            const DecodeSettings& settings) {
  Sequence& s = d.ordinary;
  const LRESULT built =
      BuildSequenceBlocks(d, s, input, output, stream, settings.chromaAlwaysEnabled);
  if (built != kIcErrOk) return built;
  const bool fits = FitsFramePipeline(input);
  s.source = *input;
  s.stream = stream;
  s.destination = *output;
  ReadOutputMasks(output, s.masks);
  if (s.stagingFrame != nullptr) {
    platform::FreeBlock(s.stagingFrame);
    s.stagingFrame = nullptr;
  }
  if (fits && (output->biWidth != input->biWidth ||
               Magnitude(output->biHeight) != Magnitude(input->biHeight))) {
    const std::int64_t size = Magnitude(input->biHeight) * output->biBitCount *
                              static_cast<std::int64_t>(input->biWidth) / 8;
    s.stagingFrame = static_cast<std::uint8_t*>(
        platform::AllocateBlock(static_cast<std::size_t>(size + kPictureSlack)));
    if (s.stagingFrame == nullptr) return kIcErrMemory;
    s.targetHeader = *output;
    s.destination.biWidth = input->biWidth;
    s.destination.biHeight = input->biHeight;
    s.destination.biSizeImage = static_cast<DWORD>(size);
  }
  return kIcErrOk;
}

// One frame of a begun sequence: straight into the caller's output, or into the staging frame and
// from there shrunk into it.
LRESULT RenderOrdinaryFrame(Decompressor& d, const ICDECOMPRESS* record) {
  const BITMAPINFOHEADER* input = record->lpbiInput;
  const BITMAPINFOHEADER* output = record->lpbiOutput;
  if (input->biSizeImage == 0) return kIcErrOk;
  const LRESULT check = CheckDecompressFormats(input, output);
  if (check != kIcErrOk) return check;
  Sequence& s = d.ordinary;
  if (s.stagingFrame == nullptr) {
    return RenderFrame(d, s, input, output, record->lpInput, record->lpOutput, nullptr);
  }
  // The shrunk picture must fit the image size the output states (0 states none), as a picture
  // written straight into the output must.
  if (output->biSizeImage != 0 && ShrunkBytes(output) > output->biSizeImage) {
    return kIcErrBadFormat;
  }
  const LRESULT rendered =
      RenderFrame(d, s, input, &s.destination, record->lpInput, s.stagingFrame, nullptr);
  if (rendered == kIcErrInternal) return rendered;
  // A skipped frame leaves the previous picture in the staging frame; it is reduced again.
  return ResampleToTarget(s.stagingFrame, &s.destination,
                          static_cast<std::uint8_t*>(record->lpOutput), &s.targetHeader);
}

}  // namespace

SequenceAnswer BeginDecompression(Decompressor& d, const BITMAPINFOHEADER* input,
                                  const BITMAPINFOHEADER* output) {
  if (input == nullptr || output == nullptr) return {kIcErrBadFormat, false};
  const LRESULT check = CheckDecompressFormats(input, output);
  if (check != kIcErrOk) return {check, false};

  Sequence& s = d.ordinary;
  CopyUncomparedFields(input, &s.source);
  if (s.begun && std::memcmp(&s.source, input, sizeof *input) == 0 &&
      s.stream == StreamInputOf(input) &&
      std::memcmp(&s.destination, output, sizeof *output) == 0 && SameOutputMasks(s, output) &&
      s.stagingFrame == nullptr) {
    return {kIcErrOk, false};
  }

  // Beginning anew ends both sequences and scaling.
  ResetDecompressor(d);

  // The format check admits DRK1 and YUY2 inputs only.
  const StreamInput stream = StreamInputOf(input);
  s.outputMode = FirstWriterFor(stream, output);

  const DecodeSettings settings = ReadDecodeSettings();
  const LRESULT built = BuildOrdinaryBlocks(d, input, output, stream, settings);
  if (built != kIcErrOk) {
    // A failed beginning keeps nothing: every block made so far is released at once.
    ResetDecompressor(d);
    return {built, true};
  }

  // The setting turns the rows of a YUY2 stream in outputs laid out as bitmaps; planar outputs keep
  // theirs. Frames of both sequences follow this decision.
  const OutputFormat* format = FindOutputFormat(output);
  const bool turns =
      format != nullptr && TurnsYuy2Rows(*format, stream.kind, settings.microsoftYuy2 != 0);
  d.yuy2FlipRows = turns ? settings.microsoftYuy2 : 0;
  s.begun = 1;
  return {kIcErrOk, true};
}

SequenceAnswer Decompress(Decompressor& d, const ICDECOMPRESS* record) {
  if (record == nullptr) return {kIcErrBadParam, false};
  if (record->dwFlags & kIcDecompressHurryUp) return {kIcErrOk, false};
  Sequence& s = d.ordinary;
  if (!s.begun) return {kIcErrInternal, false};
  const BITMAPINFOHEADER* input = record->lpbiInput;
  const BITMAPINFOHEADER* output = record->lpbiOutput;
  if (input == nullptr || !IsReadableRecord(input) || output == nullptr) {
    return {kIcErrBadFormat, false};
  }

  CopyUncomparedFields(input, &s.source);
  const bool staged = s.stagingFrame != nullptr;
  const BITMAPINFOHEADER& begunOutput = staged ? s.targetHeader : s.destination;
  // The bit count and the BI_BITFIELDS masks are not part of the match, but the tables and the
  // staging frame of an RGB output are made for the ones the sequence began with: other ones
  // begin again, and so does the image size that another bit count brings along.
  const bool otherDepth =
      !IsYuvOutput(output->biCompression) && output->biBitCount != begunOutput.biBitCount;
  if (!SameOutput(*output, begunOutput, staged, !otherDepth)) return {kIcErrInternal, false};
  const bool otherMasks = !SameOutputMasks(s, output);
  bool begunAnew = false;
  if (otherDepth || otherMasks || std::memcmp(input, &s.source, sizeof *input) != 0 ||
      !(s.stream == StreamInputOf(input))) {
    const SequenceAnswer begun = BeginDecompression(d, input, output);
    if (begun.result != kIcErrOk) return begun;
    begunAnew = begun.begunAnew;
  }
  return {RenderOrdinaryFrame(d, record), begunAnew};
}

}  // namespace drk
