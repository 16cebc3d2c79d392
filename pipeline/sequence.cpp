// The ordinary decompression sequence: what its beginning builds and keeps for the frames, how
// each decompress call is matched against the sequence (and silently begins it again when the
// input changed), and its end.
#include "pipeline/sequence.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "driver/settings.h"
#include "formats/formats.h"
#include "formats/output_formats.h"
#include "pipeline/conversion_tables.h"
#include "pipeline/render.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/shrink.h"
#include "platform/heap.h"

namespace drk {
namespace {

using namespace msg;

inline constexpr std::int64_t kMaxStreamWidth = 1280;
inline constexpr std::int64_t kMaxStreamHeight = 1024;
// Every block that holds a picture carries 4 bytes beyond it.
inline constexpr std::int64_t kPictureSlack = 4;

std::int64_t Magnitude(LONG value) {
  return std::llabs(static_cast<long long>(value));
}

// Streams beyond the largest frame are refused frame by frame, so no picture block is made for
// them.
bool FitsFramePipeline(const BITMAPINFOHEADER* input) {
  return input->biWidth <= kMaxStreamWidth && Magnitude(input->biHeight) <= kMaxStreamHeight;
}

bool SameOutput(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& begun, bool atLeastSize) {
  return a.biSize == begun.biSize && a.biWidth == begun.biWidth && a.biHeight == begun.biHeight &&
         a.biPlanes == begun.biPlanes && SameFourCC(a.biCompression, begun.biCompression) &&
         (atLeastSize ? a.biSizeImage >= begun.biSizeImage : a.biSizeImage == begun.biSizeImage);
}

// Steps of the beginning that can run out of memory; ICERR_OK or the failure.
LRESULT BuildSequenceBlocks(CodecInstance* instance, const BITMAPINFOHEADER* input,
                            const BITMAPINFOHEADER* output, std::uint32_t streamFlags, bool grey) {
  if (streamFlags & StreamFlag::CodedFrames) {
    const LRESULT built = BuildDecodeTables(instance, SequenceKind::kOrdinary);
    if (built != kIcErrOk) return built;
  }
  if (!IsYuvOutput(output->biCompression)) {
    platform::FreeBlock(instance->conversionTables);
    instance->conversionTables = BuildTablesFor(output, grey);
    if (instance->conversionTables == nullptr) return kIcErrMemory;
  }
  const bool fits = FitsFramePipeline(input);
  if ((streamFlags & (StreamFlag::CodedFrames | StreamFlag::IntermediateBuffer)) &&
      instance->yuy2Buffer == nullptr && fits &&
      !AllocateYuy2Buffer(instance, Yuy2BufferBytes(input))) {
    return kIcErrMemory;
  }
  instance->inputHeader = *input;
  instance->outputHeader = *output;
  if (instance->stagingFrame != nullptr) {
    platform::FreeBlock(instance->stagingFrame);
    instance->stagingFrame = nullptr;
  }
  if (fits && (output->biWidth != input->biWidth ||
               Magnitude(output->biHeight) != Magnitude(input->biHeight))) {
    const std::int64_t size = Magnitude(input->biHeight) * output->biBitCount *
                              static_cast<std::int64_t>(input->biWidth) / 8;
    instance->stagingFrame = static_cast<std::uint8_t*>(
        platform::AllocateBlock(static_cast<std::size_t>(size + kPictureSlack)));
    if (instance->stagingFrame == nullptr) return kIcErrMemory;
    instance->targetHeader = *output;
    instance->outputHeader.biWidth = input->biWidth;
    instance->outputHeader.biHeight = input->biHeight;
    instance->outputHeader.biSizeImage = static_cast<DWORD>(size);
  }
  return kIcErrOk;
}

}  // namespace

LRESULT BeginDecompression(CodecInstance* instance, const BITMAPINFOHEADER* input,
                           const BITMAPINFOHEADER* output) {
  if (input == nullptr || output == nullptr) return kIcErrBadFormat;
  const LRESULT check = CheckDecompressFormats(input, output);
  if (check != kIcErrOk) return check;

  // The image size and the colour counts never count as a change of the input.
  instance->inputHeader.biSizeImage = input->biSizeImage;
  instance->inputHeader.biClrUsed = input->biClrUsed;
  instance->inputHeader.biClrImportant = input->biClrImportant;
  if (instance->begun && std::memcmp(&instance->inputHeader, input, sizeof *input) == 0 &&
      std::memcmp(&instance->outputHeader, output, sizeof *output) == 0 &&
      instance->stagingFrame == nullptr) {
    return kIcErrOk;
  }

  EndDecompression(instance);
  ResetCodecState(instance, input->biCompression);

  const bool drk1 = SameFourCC(input->biCompression, kFourCCDrk1);
  const std::uint32_t streamFlags = drk1 ? static_cast<std::uint32_t>(input->biXPelsPerMeter) : 0;
  const bool grey = drk1 && IsChromaDisabled(static_cast<std::uint32_t>(input->biYPelsPerMeter));
  instance->outputMode = OutputModeFor(output);
  if ((streamFlags & StreamFlag::Mirror) || grey) instance->outputMode = kOutputYuy2;

  const LRESULT built = BuildSequenceBlocks(instance, input, output, streamFlags, grey);
  if (built != kIcErrOk) {
    // A failed beginning keeps nothing: every block made so far is released at once.
    ReleaseSequenceResources(instance, kReleaseAll);
    instance->inputHeader = BITMAPINFOHEADER{};
    instance->outputHeader = BITMAPINFOHEADER{};
    instance->targetHeader = BITMAPINFOHEADER{};
    instance->outputMode = kOutputYuy2;
    return built;
  }

  const bool yuy2Input = SameFourCC(input->biCompression, kFourCCYuy2);
  // The setting turns the rows of outputs laid out as bitmaps; planar outputs keep theirs.
  const OutputFormat* format = FindOutputFormat(output);
  const bool flipsRows = format != nullptr && format->rowOrder == RowOrder::kAsBitmap;
  instance->yuy2FlipRows = yuy2Input && flipsRows ? LoadSetting(Settings().microsoftYuy2) : 0;
  instance->begun = 1;
  return kIcErrOk;
}

LRESULT Decompress(CodecInstance* instance, const ICDECOMPRESS* record) {
  if (record == nullptr) return kIcErrBadParam;
  if (record->dwFlags & kIcDecompressHurryUp) return kIcErrOk;
  if (!instance->begun) return kIcErrInternal;
  const BITMAPINFOHEADER* input = record->lpbiInput;
  const BITMAPINFOHEADER* output = record->lpbiOutput;
  if (input == nullptr || input->biSize != sizeof(BITMAPINFOHEADER) || output == nullptr) {
    return kIcErrBadFormat;
  }

  instance->inputHeader.biSizeImage = input->biSizeImage;
  instance->inputHeader.biClrUsed = input->biClrUsed;
  instance->inputHeader.biClrImportant = input->biClrImportant;
  const bool staged = instance->stagingFrame != nullptr;
  if (!SameOutput(*output, staged ? instance->targetHeader : instance->outputHeader, staged)) {
    return kIcErrInternal;
  }
  // The bit count is not part of the match, but the tables and the staging frame of an RGB
  // output are made for the one the sequence began with: another bit count begins again too.
  const BITMAPINFOHEADER& begunOutput = staged ? instance->targetHeader : instance->outputHeader;
  const bool otherDepth =
      !IsYuvOutput(output->biCompression) && output->biBitCount != begunOutput.biBitCount;
  if (otherDepth || std::memcmp(input, &instance->inputHeader, sizeof *input) != 0) {
    const LRESULT begun = BeginDecompression(instance, input, output);
    if (begun != kIcErrOk) return begun;
  }
  if (input->biSizeImage == 0) return kIcErrOk;
  const LRESULT check = CheckDecompressFormats(input, output);
  if (check != kIcErrOk) return check;

  if (instance->stagingFrame == nullptr) {
    return RenderFrame(input, output, record->lpInput, record->lpOutput, instance->conversionTables,
                       nullptr, instance);
  }
  const LRESULT rendered =
      RenderFrame(input, &instance->outputHeader, record->lpInput, instance->stagingFrame,
                  instance->conversionTables, nullptr, instance);
  if (rendered == kIcErrInternal) return rendered;
  // A skipped frame leaves the previous picture in the staging frame; it is reduced again.
  return ResampleToTarget(instance->stagingFrame, &instance->outputHeader,
                          static_cast<std::uint8_t*>(record->lpOutput), &instance->targetHeader);
}

LRESULT EndDecompression(CodecInstance* instance) {
  ReleaseSequenceResources(instance, kReleaseOrdinary);
  instance->begun = 0;
  instance->outputHeader = BITMAPINFOHEADER{};
  ResetInstance(instance);
  return kIcErrOk;
}

}  // namespace drk
