// RenderFrame: one input frame into the output bitmap. It checks the stream and the frame header,
// fixes where and in which row order the rows go, and takes the fastest route: a fused decoder that
// writes the output directly, or the intermediate YUY2 buffer (decode, expand, mirror, stretch)
// followed by one converter. No route reads at or beyond input data + biSizeImage: a frame too
// short for its picture fails before anything is written.
#include "pipeline/render.h"

#include <cstdint>
#include <cstdlib>

#include "convert/packed.h"
#include "decode/decode_uyvy.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "driver/settings.h"
#include "pipeline/frame_ops.h"
#include "pipeline/sequence.h"
#include "pipeline/stretch.h"

namespace drk {
namespace {

using namespace msg;

inline constexpr std::int64_t kMaxStreamWidth = 1280;
inline constexpr std::int64_t kMaxStreamHeight = 1024;
// The header word of a YUY2 input: mode 2 (uncoded rows), no marks.
inline constexpr std::uint32_t kYuy2InputWord = 0x200000;

// The writer of each OutputMode, for the fused route. The vector forms take the same places when
// they exist; until then the plain forms serve with the MMX flag set as well.
constexpr Decoder kDecoders[kOutputModeCount] = {DecodeToYuy2, DecodeToUyvy, nullptr, nullptr,
                                                 nullptr};

// The output converters by output compression, in colour and in grey.
struct PackedConverterRow {
  DWORD compression;
  PackedConverter colour;
  PackedConverter grey;
};
constexpr PackedConverterRow kPackedConverters[] = {
    {kFourCCYuy2, Yuy2ToYuy2, Yuy2ToYuy2Grey},
    {kFourCCUyvy, Yuy2ToUyvy, Yuy2ToUyvyGrey},
};

const PackedConverterRow* FindPackedConverter(DWORD compression) {
  for (const PackedConverterRow& row : kPackedConverters) {
    if (row.compression == compression) return &row;
  }
  return nullptr;
}

bool IsPlanar(DWORD compression) {
  return compression == kFourCCYv12 || compression == kFourCCI420 || compression == kFourCCIyuv ||
         compression == kFourCCYvu9;
}

std::ptrdiff_t RowBytes(const BITMAPINFOHEADER* output) {
  const std::ptrdiff_t width = output->biWidth;
  if (output->biCompression == kFourCCYuy2 || output->biCompression == kFourCCUyvy) {
    return 2 * width;
  }
  if (IsPlanar(output->biCompression)) return width;
  return output->biBitCount / 8 * width;
}

constexpr std::ptrdiff_t RoundUpTo4(std::ptrdiff_t n) {
  return (n + 3) & ~std::ptrdiff_t{3};
}

// Bytes a DRK1 frame needs after its header for an uncoded payload of `width` x `height`.
std::int64_t UncodedPayloadBytes(PayloadKind kind, bool split, std::int64_t width,
                                 std::int64_t height) {
  if (kind == PayloadKind::Packed411) return split ? 2 * (height / 2) * width : height * width;
  if (kind == PayloadKind::Yuy2) return 2 * width * height;
  return 0;
}

}  // namespace

LRESULT RenderFrame(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                    const void* inputData, void* outputData,
                    const ConversionTables* conversionTables, const ICDECOMPRESSEX* extended,
                    CodecInstance* instance) {
  // 1. Stream size. A top-down stream is limited by the magnitude of its height.
  const std::int64_t streamWidth = input->biWidth;
  const std::int64_t streamHeight = std::llabs(static_cast<long long>(input->biHeight));
  if (streamWidth > kMaxStreamWidth || streamHeight > kMaxStreamHeight || streamWidth <= 0 ||
      streamHeight == 0) {
    return kIcErrBadParam;
  }
  const PackedConverterRow* converter = FindPackedConverter(output->biCompression);
  if (converter == nullptr) return kIcErrUnsupported;

  // 2. Output origin and stride: row r at origin + r * stride.
  auto* origin = static_cast<std::uint8_t*>(outputData);
  const std::ptrdiff_t rowBytes = RowBytes(output);
  std::ptrdiff_t stride = rowBytes;
  const bool flipRows = instance->yuy2FlipRows != 0;
  if (extended != nullptr) {
    stride = RoundUpTo4(rowBytes);
    if (output->biHeight < 0) {
      origin += (std::llabs(static_cast<long long>(output->biHeight)) - 1) * stride;
      stride = -stride;
    }
    const std::ptrdiff_t k = flipRows ? streamHeight - 1 : 0;
    origin += (extended->yDst + k) * stride +
              static_cast<std::ptrdiff_t>(extended->xDst) * (output->biBitCount / 8);
    if (flipRows) stride = -stride;
  } else if (flipRows) {
    stride = RoundUpTo4(rowBytes);
    origin += (streamHeight - 1) * stride;
    stride = -stride;
  }
  // Rows rounded up to 32-bit words can need more than a bitmap of unpadded rows holds; the rows
  // written must fit the image size the output states (0 states none).
  const std::int64_t extent = (streamHeight - 1) * (stride < 0 ? -stride : stride) + rowBytes;
  if (extended == nullptr && output->biSizeImage != 0 && extent > output->biSizeImage) {
    return kIcErrBadFormat;
  }

  // 3-4. The input's kind and the frame header.
  const SequenceKind kind = extended ? SequenceKind::kExtended : SequenceKind::kOrdinary;
  const auto* data = static_cast<const std::uint8_t*>(inputData);
  const std::uint32_t dataSize = input->biSizeImage;
  const std::uint8_t* endBound = data + dataSize;
  std::uint32_t headerWord = kYuy2InputWord;
  const std::uint8_t* picture = data;
  std::uint32_t width = static_cast<std::uint32_t>(streamWidth);
  std::uint32_t height = static_cast<std::uint32_t>(streamHeight);
  std::uint32_t streamFlags = 0;
  bool grey = false;
  int slot = 0;
  if (SameFourCC(input->biCompression, kFourCCYuy2)) {
    // The payload is the whole picture whatever the bit count says.
    if (dataSize < 2 * streamWidth * streamHeight) return kIcErrInternal;
  } else {
    FrameHeader header{};
    if (!ReadFrameHeader(data, dataSize, &header)) return kIcErrInternal;
    // A top-down stream is shown as its bottom-up twin: its height counts by magnitude here too.
    if (!IsValidFrameHeader(header, input->biWidth, static_cast<std::int32_t>(streamHeight))) {
      return kIcErrOk;
    }
    headerWord = header.flags;
    width = header.width;
    height = header.height;
    picture = data + kFrameHeaderSize;
    streamFlags = static_cast<std::uint32_t>(input->biXPelsPerMeter);
    grey = IsChromaDisabled(static_cast<std::uint32_t>(input->biYPelsPerMeter));
    const std::uint32_t frameMode = Mode(headerWord);
    slot = frameMode == 1 ? 1 : 0;
    const bool split = (headerWord & FrameFlag::SplitFields) != 0;
    const std::int64_t need =
        UncodedPayloadBytes(ModeInfoFor(frameMode).payload, split, width, height);
    if (dataSize - kFrameHeaderSize < static_cast<std::uint64_t>(need)) return kIcErrInternal;
    BITMAPINFOHEADER stream = *input;
    stream.biHeight = static_cast<LONG>(streamHeight);
    SetUpStretch(header, instance, &stream);
  }
  const std::uint32_t mode = Mode(headerWord);
  const bool split = (headerWord & FrameFlag::SplitFields) != 0;
  const bool mirror = (streamFlags & StreamFlag::Mirror) != 0;
  const bool stretches = instance->stretchRoutines[kHorizontal][slot] != nullptr ||
                         instance->stretchRoutines[kVertical][slot] != nullptr;

  // 5. Coded frames.
  if (headerWord & FrameFlag::Coded) {
    DecodeTables** tableSlots =
        kind == SequenceKind::kOrdinary ? instance->decodeTables : instance->exDecodeTables;
    std::uint16_t& outputMode =
        kind == SequenceKind::kOrdinary ? instance->outputMode : instance->exOutputMode;
    if (tableSlots[mode & 3] == nullptr) return kIcErrInternal;
    if ((streamFlags & StreamFlag::RowsInDecodeOrder) == 0) {
      origin += (static_cast<std::ptrdiff_t>(streamHeight) - 1) * stride;
      stride = -stride;
    }
    const bool fusedPacked = (outputMode == kOutputYuy2 && output->biCompression == kFourCCYuy2) ||
                             (outputMode == kOutputUyvy && output->biCompression == kFourCCUyvy);
    if (fusedPacked && !mirror && !grey && !stretches) {
      const std::int32_t result =
          DecodeFields(kDecoders[outputMode], split, mode, origin, picture, width, height, stride,
                       tableSlots[mode & 3], nullptr, endBound);
      return result == 0 ? kIcErrOk : kIcErrInternal;
    }
    // The fused RGB writers join here with the RGB outputs.
    if (outputMode != kOutputYuy2) {
      outputMode = kOutputYuy2;
      const LRESULT built = BuildDecodeTables(instance, kind);
      if (built != kIcErrOk) return built;
    }
    // The buffer can only be missing after a failed allocation.
    if (instance->yuy2Buffer == nullptr) return kIcErrMemory;
    const std::int32_t result = DecodeFields(
        DecodeToYuy2, split, mode, instance->yuy2Buffer, picture, width, height,
        2 * static_cast<std::ptrdiff_t>(width), tableSlots[mode & 3], nullptr, endBound);
    if (result != 0) return kIcErrInternal;
    picture = instance->yuy2Buffer;
  }

  // 6. Packed 4:1:1, whole or in two fields.
  if (mode == 1) {
    std::uint8_t* buffer = instance->yuy2Buffer;
    if (buffer == nullptr) return kIcErrOk;
    const std::ptrdiff_t rowPitch = 2 * static_cast<std::ptrdiff_t>(width);
    if (!split) {
      ExpandPacked411(picture, buffer, width, height, rowPitch);
    } else {
      const std::uint32_t rows = height / 2;
      if (rows == 0) return kIcErrInternal;  // a split frame needs two rows
      const bool split3D = LoadSetting(Settings().split3D) != 0;
      const std::uint8_t* field2 = picture + static_cast<std::ptrdiff_t>(rows) * width;
      if (split3D) {
        ExpandPacked411(picture, buffer, width, rows, rowPitch);
        ExpandPacked411(field2, buffer + (2 * static_cast<std::ptrdiff_t>(rows) - 1) * rowPitch,
                        width, rows, -rowPitch);
      } else {
        ExpandPacked411(picture, buffer, width, rows, 2 * rowPitch);
        ExpandPacked411(field2, buffer + rowPitch, width, rows, 2 * rowPitch);
      }
    }
    picture = buffer;
  }

  // 7. Mirror, only ever into the buffer: the caller's input is never written.
  if (mirror) {
    if (instance->yuy2Buffer == nullptr) return kIcErrOk;
    MirrorRows(picture, instance->yuy2Buffer, width, height);
    picture = instance->yuy2Buffer;
  }

  // 8-9. Stretch up to the stream's size.
  const StretchRoutine horizontal = instance->stretchRoutines[kHorizontal][slot];
  if (width != streamWidth && horizontal != nullptr) {
    if (instance->yuy2Buffer == nullptr) return kIcErrOk;
    horizontal(picture, instance->yuy2Buffer, width, height,
               static_cast<std::uint32_t>(streamWidth), instance->stretchTables[kHorizontal][slot]);
    width = static_cast<std::uint32_t>(streamWidth);
    picture = instance->yuy2Buffer;
  }
  const StretchRoutine vertical = instance->stretchRoutines[kVertical][slot];
  if (height != streamHeight && vertical != nullptr) {
    if (instance->yuy2Buffer == nullptr) return kIcErrOk;
    vertical(picture, instance->yuy2Buffer, width, height, static_cast<std::uint32_t>(streamHeight),
             instance->stretchTables[kVertical][slot]);
    height = static_cast<std::uint32_t>(streamHeight);
    picture = instance->yuy2Buffer;
  }

  // 10. Output conversion.
  (grey ? converter->grey : converter->colour)(origin, stride, picture, width, height);
  (void)conversionTables;  // read by the RGB converters
  return kIcErrOk;
}

}  // namespace drk
