// The extended decompression sequence. The picture is never scaled on this path: the rectangles
// cover the whole source at its own size, and only the destination position moves the output.
// A position that would put any row outside the destination bitmap is refused, at the beginning
// and on every frame, since the position may change from frame to frame.
#include "pipeline/extended.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/formats.h"
#include "formats/output_formats.h"
#include "palette/palette.h"
#include "palette/realize.h"
#include "pipeline/render.h"
#include "pipeline/sequence.h"
#include "pipeline/sequence_blocks.h"
#include "platform/display.h"
#include "platform/heap.h"

namespace drk {
namespace {

using namespace msg;

inline constexpr std::int64_t kMaxStreamWidth = 1280;
inline constexpr std::int64_t kMaxStreamHeight = 1024;

std::int64_t Magnitude(LONG value) {
  return std::llabs(static_cast<long long>(value));
}

bool IsYuy2Source(const BITMAPINFOHEADER* source) {
  return SameFourCC(source->biCompression, kFourCCYuy2);
}

// The frame pipeline treats every source that is not YUY2 as DRK1; so do its flags here.
std::uint32_t StreamFlagsOf(const BITMAPINFOHEADER* source) {
  return IsYuy2Source(source) ? 0 : static_cast<std::uint32_t>(source->biXPelsPerMeter);
}
std::uint32_t ChromaModeOf(const BITMAPINFOHEADER* source) {
  return IsYuy2Source(source)
             ? 0
             : static_cast<std::uint32_t>(source->biYPelsPerMeter) & kChromaModeMask;
}

bool IsEightBit(const BITMAPINFOHEADER* destination) {
  const OutputFormat* format = FindOutputFormat(destination);
  return format != nullptr && format->family == OutputFamily::kEightBit;
}

// The source picture, placed at (xDst, yDst), lies inside the destination bitmap.
bool LiesInsideDestination(const ICDECOMPRESSEX* record) {
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  return record->xDst >= 0 && record->yDst >= 0 &&
         record->xDst + static_cast<std::int64_t>(source->biWidth) <= destination->biWidth &&
         record->yDst + Magnitude(source->biHeight) <= Magnitude(destination->biHeight);
}

void CopyUncomparedFields(const BITMAPINFOHEADER* source, BITMAPINFOHEADER* kept) {
  kept->biSizeImage = source->biSizeImage;
  kept->biClrUsed = source->biClrUsed;
  kept->biClrImportant = source->biClrImportant;
}

// The steps of the beginning that can run out of memory; ICERR_OK or ICERR_MEMORY.
LRESULT BuildExtendedBlocks(CodecInstance* instance, const BITMAPINFOHEADER* source,
                            const BITMAPINFOHEADER* destination) {
  const std::uint32_t streamFlags = StreamFlagsOf(source);
  const std::uint32_t chromaMode = ChromaModeOf(source);
  if (streamFlags & StreamFlag::CodedFrames) {
    const LRESULT built = BuildDecodeTables(instance, SequenceKind::kExtended);
    if (built != kIcErrOk) return built;
  }
  if (!IsYuvOutput(destination->biCompression)) {
    platform::FreeBlock(instance->exConversionTables);
    instance->exConversionTables = BuildTablesFor(destination, chromaMode == kChromaModeDisabled);
    if (instance->exConversionTables == nullptr) return kIcErrMemory;
  }
  // The buffer may have been made by the ordinary sequence for a smaller stream. Streams beyond
  // the largest frame are refused frame by frame and get none.
  const bool fits =
      source->biWidth <= kMaxStreamWidth && Magnitude(source->biHeight) <= kMaxStreamHeight;
  if ((streamFlags & (StreamFlag::CodedFrames | StreamFlag::IntermediateBuffer)) && fits &&
      !EnsureYuy2Buffer(instance, Yuy2BufferBytes(source))) {
    return kIcErrMemory;
  }
  if (IsEightBit(destination)) {
    platform::FreeBlock(instance->exPalette);
    instance->exPalette =
        static_cast<LOGPALETTE256*>(platform::AllocateBlock(sizeof(LOGPALETTE256)));
    if (instance->exPalette == nullptr) return kIcErrMemory;
    BuildPalette(chromaMode, instance->exPalette);
  }
  return kIcErrOk;
}

RealizeTarget ExtendedTarget(const CodecInstance* instance) {
  return {instance->exPalette, instance->exConversionTables,
          ChromaModeOf(&instance->exSourceHeader)};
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

LRESULT BeginDecompressionEx(CodecInstance* instance, const ICDECOMPRESSEX* record) {
  const LRESULT check = CheckDecompressExFormats(instance, record);
  if (check != kIcErrOk) return check;
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  if (destination == nullptr) return kIcErrBadFormat;

  // The image size and the colour counts never count as a change of the source.
  CopyUncomparedFields(source, &instance->exSourceHeader);
  if (instance->exBegun && std::memcmp(&instance->exSourceHeader, source, sizeof *source) == 0 &&
      std::memcmp(&instance->exDestinationHeader, destination, sizeof *destination) == 0) {
    // The same formats again: only the palette is realised anew.
    if (IsEightBit(destination)) RealizeSystemPalette(instance);
    return kIcErrOk;
  }

  EndDecompressionEx(instance);
  ResetCodecState(instance, source->biCompression);
  const bool grey = ChromaModeOf(source) == kChromaModeDisabled;
  instance->exOutputMode = OutputModeFor(destination);
  if ((StreamFlagsOf(source) & StreamFlag::Mirror) || grey) instance->exOutputMode = kOutputYuy2;

  const LRESULT built = BuildExtendedBlocks(instance, source, destination);
  if (built != kIcErrOk) {
    // A failed beginning keeps none of the extended blocks.
    EndDecompressionEx(instance);
    instance->exOutputMode = kOutputYuy2;
    return built;
  }
  instance->exSourceHeader = *source;
  instance->exDestinationHeader = *destination;
  instance->exBegun = 1;
  if (IsEightBit(destination)) RealizeSystemPalette(instance);
  return kIcErrOk;
}

LRESULT DecompressEx(CodecInstance* instance, const ICDECOMPRESSEX* record) {
  if (record == nullptr) return kIcErrBadParam;
  if (record->dwFlags & (kIcDecompressNullFrame | kIcDecompressHurryUp)) return kIcErrOk;
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  if (source == nullptr || source->biSize != sizeof(BITMAPINFOHEADER) || destination == nullptr) {
    return kIcErrBadFormat;
  }

  CopyUncomparedFields(source, &instance->exSourceHeader);
  if (!instance->exBegun || std::memcmp(source, &instance->exSourceHeader, sizeof *source) != 0 ||
      std::memcmp(destination, &instance->exDestinationHeader, sizeof *destination) != 0) {
    const LRESULT begun = BeginDecompressionEx(instance, record);
    if (begun != kIcErrOk) return begun;
  }
  if (source->biSizeImage == 0) return kIcErrOk;
  if (!LiesInsideDestination(record)) return kIcErrBadParam;
  return RenderFrame(source, destination, record->lpSrc, record->lpDst,
                     instance->exConversionTables, record, instance);
}

LRESULT EndDecompressionEx(CodecInstance* instance) {
  ReleaseSequenceResources(instance, kReleaseExtended);
  instance->exBegun = 0;
  instance->exSourceHeader = BITMAPINFOHEADER{};
  instance->exDestinationHeader = BITMAPINFOHEADER{};
  return kIcErrOk;
}

void RealizeSystemPalette(CodecInstance* instance) {
  RealizeSystemPalette(ExtendedTarget(instance), kPlatformPaletteServices);
}

LRESULT RealizeDrawPalette(CodecInstance* instance, HDC dc) {
  RealizeFromContext(dc, ExtendedTarget(instance), kPlatformPaletteServices);
  return kIcErrOk;
}

}  // namespace drk
