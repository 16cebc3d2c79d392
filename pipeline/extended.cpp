// SPDX-License-Identifier: BSD-2-Clause
// The extended decompression sequence. The picture is never scaled on this path: the rectangles
// cover the whole source at its own size, and only the destination position moves the output.
// A position that would put any row outside the destination bitmap is refused, at the beginning
// and on every frame, since the position may change from frame to frame.
#include "pipeline/extended.h"

#include <cstdint>
#include <cstring>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/formats.h"
#include "formats/output_formats.h"
#include "formats/stream_input.h"
#include "palette/palette.h"
#include "palette/realize.h"
#include "pipeline/render.h"
#include "pipeline/sequence.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/settings.h"
#include "platform/display.h"
#include "platform/heap.h"

namespace drk {
namespace {

using namespace msg;

bool IsEightBit(const BITMAPINFOHEADER* destination) {
  const OutputFormat* format = FindOutputFormat(destination);
  return format != nullptr && format->family == OutputFamily::kEightBit;
}

// The source picture, placed at (xDst, yDst), lies inside the destination bitmap. Its chroma then
// lies inside the chroma planes of a planar destination too: they have the luma plane's stride
// and rows divided by the chroma step, and x / s + w / s <= (x + w) / s in whole numbers.
bool LiesInsideDestination(const ICDECOMPRESSEX* record) {
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  return record->xDst >= 0 && record->yDst >= 0 &&
         record->xDst + static_cast<std::int64_t>(source->biWidth) <= destination->biWidth &&
         record->yDst + Magnitude(source->biHeight) <= Magnitude(destination->biHeight);
}

// The steps of the beginning that can run out of memory: the blocks every sequence begins with,
// then the palette of an 8-bit destination. ICERR_OK or ICERR_MEMORY.
LRESULT BuildExtendedBlocks(Decompressor& d, const BITMAPINFOHEADER* source,
                            const BITMAPINFOHEADER* destination) {
  Sequence& s = d.extended;
  const StreamInput stream = StreamInputOf(source);
  const LRESULT built = BuildSequenceBlocks(d, s, source, destination, stream,
                                            ReadDecodeSettings().chromaAlwaysEnabled);
  if (built != kIcErrOk) return built;
  // A planar destination's picture is converted into planes of its own size first, and each plane
  // is then copied to its place in the destination's planes.
  const OutputFormat* format = FindOutputFormat(destination);
  if (format != nullptr && format->family == OutputFamily::kPlanar && FitsFramePipeline(source)) {
    platform::FreeBlock(s.stagingFrame);
    s.stagingFrame = static_cast<std::uint8_t*>(
        platform::AllocateBlock(static_cast<std::size_t>(PlanarPictureBytes(*format, source) + 4)));
    if (s.stagingFrame == nullptr) return kIcErrMemory;
  }
  if (IsEightBit(destination)) {
    platform::FreeBlock(s.palette);
    s.palette = static_cast<LOGPALETTE256*>(platform::AllocateBlock(sizeof(LOGPALETTE256)));
    if (s.palette == nullptr) return kIcErrMemory;
    BuildPalette(stream.chromaMode, s.palette);
  }
  return kIcErrOk;
}

RealizeTarget ExtendedTarget(const Sequence& s) {
  return {s.palette, s.conversionTables, s.stream.chromaMode};
}

const SystemPaletteServices kPlatformPaletteServices = {
    []() -> void* { return platform::GetDesktopContext(); },
    [](void* dc) { platform::ReleaseDesktopContext(static_cast<HDC>(dc)); },
    [](void* dc, std::uint32_t first, std::uint32_t count, drkabi::PALETTEENTRY* entries) {
      return platform::ReadSystemPaletteEntries(static_cast<HDC>(dc), first, count,
                                                reinterpret_cast<PALETTEENTRY*>(entries));
    },
    [](const drkabi::LOGPALETTE256* palette) -> void* {
      return platform::CreatePaletteObject(palette);
    },
    [](void* palette, std::uint32_t colour) {
      return platform::NearestPaletteIndex(static_cast<HPALETTE>(palette), colour);
    },
    [](void* palette) { platform::DeletePaletteObject(static_cast<HPALETTE>(palette)); },
};

}  // namespace

const SystemPaletteServices& PlatformPaletteServices() {
  return kPlatformPaletteServices;
}

SequenceAnswer BeginDecompressionEx(Decompressor& d, const ICDECOMPRESSEX* record) {
  const LRESULT check = CheckDecompressExFormats(record);
  if (check != kIcErrOk) return {check, false};
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  if (destination == nullptr) return {kIcErrBadFormat, false};

  Sequence& s = d.extended;
  CopyUncomparedFields(source, &s.source);
  if (s.begun && std::memcmp(&s.source, source, sizeof *source) == 0 &&
      s.stream == StreamInputOf(source) &&
      std::memcmp(&s.destination, destination, sizeof *destination) == 0 &&
      SameOutputMasks(s, destination)) {
    // The same formats again: only the palette is realised anew.
    if (IsEightBit(destination)) RealizeSystemPalette(d);
    return {kIcErrOk, false};
  }

  EndDecompressionEx(d);
  s.outputMode = FirstWriterFor(StreamInputOf(source), destination);

  const LRESULT built = BuildExtendedBlocks(d, source, destination);
  if (built != kIcErrOk) {
    // A failed beginning keeps none of the extended blocks.
    EndDecompressionEx(d);
    s.outputMode = kOutputYuy2;
    return {built, true};
  }
  s.source = *source;
  s.stream = StreamInputOf(source);
  s.destination = *destination;
  ReadOutputMasks(destination, s.masks);
  s.begun = 1;
  if (IsEightBit(destination)) RealizeSystemPalette(d);
  return {kIcErrOk, true};
}

SequenceAnswer DecompressEx(Decompressor& d, const ICDECOMPRESSEX* record) {
  if (record == nullptr) return {kIcErrBadParam, false};
  if (record->dwFlags & (kIcDecompressNullFrame | kIcDecompressHurryUp)) return {kIcErrOk, false};
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  if (source == nullptr || !IsReadableRecord(source) || destination == nullptr) {
    return {kIcErrBadFormat, false};
  }

  Sequence& s = d.extended;
  CopyUncomparedFields(source, &s.source);
  bool begunAnew = false;
  if (!s.begun || std::memcmp(source, &s.source, sizeof *source) != 0 ||
      !(s.stream == StreamInputOf(source)) ||
      std::memcmp(destination, &s.destination, sizeof *destination) != 0 ||
      !SameOutputMasks(s, destination)) {
    const SequenceAnswer begun = BeginDecompressionEx(d, record);
    if (begun.result != kIcErrOk) return begun;
    begunAnew = begun.begunAnew;
  }
  if (source->biSizeImage == 0) return {kIcErrOk, begunAnew};
  if (!LiesInsideDestination(record)) return {kIcErrBadParam, begunAnew};
  return {RenderFrame(d, s, source, destination, record->lpSrc, record->lpDst, record), begunAnew};
}

LRESULT EndDecompressionEx(Decompressor& d) {
  Sequence& s = d.extended;
  ReleaseSequence(s);
  s.begun = 0;
  s.source = BITMAPINFOHEADER{};
  s.stream = StreamInput{};
  s.destination = BITMAPINFOHEADER{};
  return kIcErrOk;
}

void RealizeSystemPalette(Decompressor& d) {
  RealizeSystemPalette(ExtendedTarget(d.extended), kPlatformPaletteServices);
}

LRESULT RealizeDrawPalette(Decompressor& d, HDC dc) {
  RealizeFromContext(dc, ExtendedTarget(d.extended), kPlatformPaletteServices);
  return kIcErrOk;
}

}  // namespace drk
