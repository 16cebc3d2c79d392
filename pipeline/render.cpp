// RenderFrame: one input frame into the output bitmap. It checks the stream and the frame header,
// fixes where and in which row order the rows go, and takes the fastest route: a fused decoder that
// writes the output directly, or the intermediate YUY2 buffer (decode, expand, mirror, stretch)
// followed by one converter. No route reads at or beyond input data + biSizeImage: a frame too
// short for its picture fails before anything is written.
#include "pipeline/render.h"

#include <cstdint>
#include <cstdlib>

#include "convert/packed.h"
#include "convert/planar.h"
#include "convert/rgb.h"
#include "decode/decode_rgb.h"
#include "decode/decode_uyvy.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "driver/settings.h"
#include "overlay/marks.h"
#include "palette/palette.h"
#include "pipeline/frame_ops.h"
#include "pipeline/sequence.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/stretch.h"

namespace drk {
namespace {

using namespace msg;

inline constexpr std::int64_t kMaxStreamWidth = 1280;
inline constexpr std::int64_t kMaxStreamHeight = 1024;
// The header word of a YUY2 input: mode 2 (uncoded rows), no marks.
inline constexpr std::uint32_t kYuy2InputWord = 0x200000;

// The writer of each OutputMode, plain and vector forms; row 1 serves when the MMX flag is set.
constexpr Decoder kDecoders[2][kOutputModeCount] = {
    {DecodeToYuy2, DecodeToUyvy, DecodeToRgb16, DecodeToRgb24, DecodeToRgb32},
    {DecodeToYuy2Mmx, DecodeToUyvyMmx, DecodeToRgb16Mmx, DecodeToRgb24Mmx, DecodeToRgb32Mmx},
};

// What a converter is handed: the finished picture (YUY2 rows of 2 x width bytes), where row r of
// the output goes (origin + r * stride), and the conversion tables.
struct Conversion {
  const std::uint8_t* picture;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t* origin;
  std::ptrdiff_t stride;
  const ConversionTables* tables;
};
using OutputConverter = void (*)(const Conversion& c);

// One call per frame into each family's own argument order.
template <PackedConverter F>
void ToPacked(const Conversion& c) {
  F(c.origin, c.stride, c.picture, c.width, c.height);
}
template <RgbConverter F>
void ToRgb(const Conversion& c) {
  F(c.picture, c.origin, c.width, c.height, c.stride, c.tables);
}
template <void (*F)(const ConversionTables*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                    std::uint32_t, std::ptrdiff_t)>
void ToRgb8(const Conversion& c) {
  F(c.tables, c.picture, c.origin, c.width, c.height, c.stride);
}

// Planar outputs always come out top row first, written forward from the plane start: a picture
// bound for a negative stride is read from its first row, one bound for a positive stride from its
// last row backward.
struct PlanarPlacement {
  const std::uint8_t* source;
  std::ptrdiff_t sourceStride;
  std::uint8_t* destination;
  std::uint32_t stride;
};
PlanarPlacement PlacePlanar(const Conversion& c) {
  const std::ptrdiff_t rowPitch = 2 * static_cast<std::ptrdiff_t>(c.width);
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(c.height) - 1;
  if (c.stride < 0) {
    return {c.picture, rowPitch, c.origin + last * c.stride, static_cast<std::uint32_t>(-c.stride)};
  }
  return {c.picture + last * rowPitch, -rowPitch, c.origin, static_cast<std::uint32_t>(c.stride)};
}
template <Planar420Converter F, bool kVFirst>
void ToPlanar420(const Conversion& c) {
  const PlanarPlacement p = PlacePlanar(c);
  F(p.source, p.sourceStride, p.destination, p.stride, c.width, c.height, kVFirst);
}
template <Yvu9Converter F>
void ToYvu9(const Conversion& c) {
  const PlanarPlacement p = PlacePlanar(c);
  F(p.source, p.sourceStride, p.destination, p.stride, c.width, c.height);
}

// The converters of one output: plain, vector (taken with the MMX flag at widths that are a
// multiple of mmxWidthStep) and grey (chroma-disabled frames).
struct ConverterRow {
  DWORD key;  // the YUV output compression, or the RGB bit count
  OutputConverter plain;
  OutputConverter mmx;
  std::uint32_t mmxWidthStep;
  OutputConverter grey;
};

// YUV outputs by their compression, compared exactly.
constexpr ConverterRow kYuvConverters[] = {
    {kFourCCUyvy, ToPacked<Yuy2ToUyvy>, ToPacked<Yuy2ToUyvy>, 1, ToPacked<Yuy2ToUyvyGrey>},
    {kFourCCYuy2, ToPacked<Yuy2ToYuy2>, ToPacked<Yuy2ToYuy2>, 1, ToPacked<Yuy2ToYuy2Grey>},
    {kFourCCYvu9, ToYvu9<Yuy2ToYvu9>, ToYvu9<Yuy2ToYvu9Mmx>, 16, ToYvu9<Yuy2ToYvu9Grey>},
    {kFourCCYv12, ToPlanar420<Yuy2ToPlanar420, true>, ToPlanar420<Yuy2ToPlanar420Mmx, true>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey, true>},
    {kFourCCI420, ToPlanar420<Yuy2ToPlanar420, false>, ToPlanar420<Yuy2ToPlanar420Mmx, false>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey, false>},
    {kFourCCIyuv, ToPlanar420<Yuy2ToPlanar420, false>, ToPlanar420<Yuy2ToPlanar420Mmx, false>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey, false>},
};

// Every other output (BI_RGB, BI_BITFIELDS) by its bit count.
constexpr ConverterRow kRgbConverters[] = {
    {8, ToRgb8<Yuy2ToRgb8>, ToRgb8<Yuy2ToRgb8>, 1, ToRgb8<Yuy2ToRgb8Grey>},
    {16, ToRgb<Yuy2ToRgb16>, ToRgb<Yuy2ToRgb16Mmx>, 1, ToRgb<Yuy2ToRgb16Grey>},
    {24, ToRgb<Yuy2ToRgb24>, ToRgb<Yuy2ToRgb24Mmx>, 1, ToRgb<Yuy2ToRgb24Grey>},
    {32, ToRgb<Yuy2ToRgb32>, ToRgb<Yuy2ToRgb32Mmx>, 1, ToRgb<Yuy2ToRgb32Grey>},
};

const ConverterRow* FindConverter(const BITMAPINFOHEADER* output) {
  for (const ConverterRow& row : kYuvConverters) {
    if (row.key == output->biCompression) return &row;
  }
  for (const ConverterRow& row : kRgbConverters) {
    if (row.key == output->biBitCount) return &row;
  }
  return nullptr;
}

bool IsPlanar(DWORD compression) {
  return compression == kFourCCYv12 || compression == kFourCCI420 || compression == kFourCCIyuv ||
         compression == kFourCCYvu9;
}

bool IsRgbOutput(DWORD compression) {
  return compression == kBiRgb || compression == kBiBitfields;
}

// The bytes of the two chroma planes that follow `rows` luma rows of `stride` bytes.
std::int64_t ChromaPlaneBytes(DWORD compression, std::int64_t rows, std::int64_t stride) {
  if (compression == kFourCCYvu9) return 2 * (rows / 4) * (stride / 4);
  if (IsPlanar(compression)) return 2 * (rows / 2) * (stride / 2);
  return 0;
}

// Bytes of one output pixel: the format's own for the YUV outputs (the luma plane of a planar
// one), whatever bit count their header states; biBitCount / 8 for RGB.
std::ptrdiff_t PixelBytes(const BITMAPINFOHEADER* output) {
  if (output->biCompression == kFourCCYuy2 || output->biCompression == kFourCCUyvy) return 2;
  if (IsPlanar(output->biCompression)) return 1;
  return output->biBitCount / 8;
}

std::ptrdiff_t RowBytes(const BITMAPINFOHEADER* output) {
  return PixelBytes(output) * output->biWidth;
}

MarkOutput MarkOutputOf(const BITMAPINFOHEADER* output) {
  return {output->biCompression, output->biHeight, output->biBitCount};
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
  const ConverterRow* converter = FindConverter(output);
  if (converter == nullptr) return kIcErrBadFormat;
  const bool mmx = LoadSetting(Settings().mmx) != 0;
  const Decoder* decoders = kDecoders[mmx ? 1 : 0];

  // 2. Output origin and stride: row r at origin + r * stride.
  auto* origin = static_cast<std::uint8_t*>(outputData);
  const std::ptrdiff_t rowBytes = RowBytes(output);
  std::ptrdiff_t stride = rowBytes;
  const bool flipRows = instance->yuy2FlipRows != 0;
  // The staging frame holds rows of exactly their byte length, as ResampleToTarget reads them.
  const bool staging = extended == nullptr && outputData != nullptr &&
                       outputData == static_cast<void*>(instance->stagingFrame);
  if (extended != nullptr) {
    stride = RoundUpTo4(rowBytes);
    if (output->biHeight < 0) {
      origin += (std::llabs(static_cast<long long>(output->biHeight)) - 1) * stride;
      stride = -stride;
    }
    const std::ptrdiff_t k = flipRows ? streamHeight - 1 : 0;
    origin += (extended->yDst + k) * stride +
              static_cast<std::ptrdiff_t>(extended->xDst) * PixelBytes(output);
    if (flipRows) stride = -stride;
  } else if (flipRows) {
    stride = staging ? rowBytes : RoundUpTo4(rowBytes);
    origin += (streamHeight - 1) * stride;
    stride = -stride;
  }
  // Rows rounded up to 32-bit words, and the chroma planes after a luma plane, can need more than
  // the image size the output states (0 states none); what is written must fit it. The staging
  // frame is sized for its rows.
  const std::int64_t pitch = stride < 0 ? -stride : stride;
  const std::int64_t extent = (streamHeight - 1) * pitch + rowBytes +
                              ChromaPlaneBytes(output->biCompression, streamHeight, pitch);
  if (extended == nullptr && !staging && output->biSizeImage != 0 && extent > output->biSizeImage) {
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
    if (!SetUpStretch(header, instance, &stream)) return kIcErrMemory;
    // The buffer is shared with the other sequence, which may have made it for a smaller stream.
    if (instance->yuy2Buffer != nullptr) EnsureYuy2Buffer(instance, Yuy2BufferBytes(&stream));
  }
  const std::uint32_t mode = Mode(headerWord);
  const bool split = (headerWord & FrameFlag::SplitFields) != 0;
  const bool mirror = (streamFlags & StreamFlag::Mirror) != 0;
  const bool stretches = instance->stretchRoutines[kHorizontal][slot] != nullptr ||
                         instance->stretchRoutines[kVertical][slot] != nullptr;
  // 11. The marks the frame asks for, on the rows as written; a YUY2 input asks for none.
  const std::uint32_t markFlags = SameFourCC(input->biCompression, kFourCCYuy2) ? 0 : headerWord;
  auto drawMarks = [&]() {
    DrawFrameMarks(markFlags, height, width, MarkOutputOf(output), origin, stride);
    return kIcErrOk;
  };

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
          DecodeFields(decoders[outputMode], split, mode, origin, picture, width, height, stride,
                       tableSlots[mode & 3], nullptr, endBound);
      return result == 0 ? drawMarks() : kIcErrInternal;
    }
    const bool rgbWriter =
        outputMode == kOutputRgb16 || outputMode == kOutputRgb24 || outputMode == kOutputRgb32;
    const WORD bits = output->biBitCount;
    const bool fusedRgb = rgbWriter && IsRgbOutput(output->biCompression) &&
                          (bits == 16 || bits == 24 || bits == 32) && conversionTables != nullptr;
    if (fusedRgb && !mirror && !stretches) {
      const std::int32_t result =
          DecodeFields(decoders[outputMode], split, mode, origin, picture, width, height, stride,
                       tableSlots[mode & 3], conversionTables, endBound);
      return result == 0 ? drawMarks() : kIcErrInternal;
    }
    if (outputMode != kOutputYuy2) {
      outputMode = kOutputYuy2;
      const LRESULT built = BuildDecodeTables(instance, kind);
      if (built != kIcErrOk) return built;
    }
    // The buffer can only be missing after a failed allocation.
    if (instance->yuy2Buffer == nullptr) return kIcErrMemory;
    const std::int32_t result = DecodeFields(
        decoders[kOutputYuy2], split, mode, instance->yuy2Buffer, picture, width, height,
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
  const bool rgb = !IsPlanar(output->biCompression) && output->biCompression != kFourCCYuy2 &&
                   output->biCompression != kFourCCUyvy;
  if (rgb && conversionTables == nullptr) return kIcErrInternal;
  OutputConverter convert = converter->plain;
  if (grey) {
    convert = converter->grey;
  } else if (mmx && width % converter->mmxWidthStep == 0) {
    convert = converter->mmx;
  }
  convert(Conversion{picture, width, height, origin, stride, conversionTables});
  return drawMarks();
}

}  // namespace drk
