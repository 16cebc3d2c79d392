// SPDX-License-Identifier: BSD-2-Clause
// RenderFrame: one input frame into the output bitmap. It checks the stream and the frame header,
// fixes where and in which row order the rows go, and takes the fastest route: a fused decoder that
// writes the output directly, or the intermediate YUY2 buffer (decode, expand, mirror, stretch)
// followed by one converter. No route reads at or beyond input data + biSizeImage: a frame too
// short for its picture fails before anything is written.
//
// The routine is a row of steps over one Frame record. Each step either goes on or finishes the
// frame with its result; only a frame that reaches its last step, or is written whole by a fused
// decoder, gets its marks.
#include "pipeline/render.h"

#include <cstdint>
#include <cstring>

#include "decode/decode_kernels.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "formats/output_formats.h"
#include "formats/pictures.h"
#include "formats/stream_input.h"
#include "overlay/marks.h"
#include "pipeline/convert_frame.h"
#include "pipeline/decode_table_builder.h"
#include "pipeline/frame_ops.h"
#include "pipeline/sequence.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/settings.h"
#include "pipeline/stretch.h"

namespace drk {
namespace {

using namespace msg;

// The header word of a YUY2 input: mode 2 (uncoded rows), no marks.
inline constexpr std::uint32_t kYuy2InputWord = 0x200000;

// Everything one frame's steps share. The call's fields are set at the start; each step fills in
// what it finds for the steps after it.
struct Frame {
  Decompressor& d;
  Sequence& sequence;
  const BITMAPINFOHEADER* input;
  const BITMAPINFOHEADER* output;
  const std::uint8_t* data;  // the input frame, input->biSizeImage bytes
  void* outputData;
  const ICDECOMPRESSEX* extended;  // nullptr for the ordinary sequence
  const OutputFormat* format;
  DecodeSettings settings;
  StreamInput stream;

  std::int64_t streamWidth = 0;
  std::int64_t streamHeight = 0;  // a top-down stream counts its rows by magnitude
  // The output rows the picture is placed in: the first of them and the step to the next, in the
  // order the placement counts them.
  std::uint8_t* placedFirst = nullptr;
  std::ptrdiff_t placedStep = 0;
  // Row r of the picture goes to origin + r * stride, for every output.
  std::uint8_t* origin = nullptr;
  std::ptrdiff_t stride = 0;

  // The frame as read from its header (a YUY2 input is one uncoded picture of the stream's size).
  std::uint32_t headerWord = 0;
  std::uint32_t mode = 0;
  bool split = false;
  std::uint32_t streamFlags = 0;
  bool grey = false;
  int slot = 0;  // the scaling slot of the frame's mode
  // The picture as far as the steps have brought it, and its size.
  const std::uint8_t* picture = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A step's outcome: go on with the next step, or finish the frame with `result`.
struct Step {
  bool finished;
  LRESULT result;
};
constexpr Step kGoOn = {false, kIcErrOk};
constexpr Step Finish(LRESULT result) {
  return {true, result};
}
using FrameStep = Step (*)(Frame& f);

constexpr std::ptrdiff_t RoundUpTo4(std::ptrdiff_t n) {
  return (n + 3) & ~std::ptrdiff_t{3};
}

bool IsYuy2Input(const Frame& f) {
  return f.stream.kind == InputKind::kYuy2;
}

// Bytes a DRK1 frame needs after its header for an uncoded payload of `width` x `height`.
std::int64_t UncodedPayloadBytes(PayloadKind kind, bool split, std::int64_t width,
                                 std::int64_t height) {
  if (kind == PayloadKind::Packed411) return split ? 2 * (height / 2) * width : height * width;
  if (kind == PayloadKind::Yuy2) return 2 * width * height;
  return 0;
}

// The marks the frame asks for, on the rows as written; a YUY2 input asks for none.
LRESULT StampMarks(const Frame& f) {
  const std::uint32_t markFlags = IsYuy2Input(f) ? 0 : f.headerWord;
  DrawFrameMarks(markFlags, f.height, f.width, MarkOutputOf(f.format, f.output->biHeight), f.origin,
                 f.stride);
  return kIcErrOk;
}

// The stream's size, within what the frame routine takes, and an output format it writes.
Step CheckStream(Frame& f) {
  f.streamWidth = f.input->biWidth;
  f.streamHeight = Magnitude(f.input->biHeight);
  if (f.streamWidth > kMaxStreamWidth || f.streamHeight > kMaxStreamHeight || f.streamWidth <= 0 ||
      f.streamHeight == 0) {
    return Finish(kIcErrBadParam);
  }
  f.format = FindOutputFormat(f.output);
  if (f.format == nullptr) return Finish(kIcErrBadFormat);
  return kGoOn;
}

// The output rows the picture goes in and the distance between them: the extended sequence's
// position (counted from the bitmap's bottom row) and rows rounded up to 32-bit words, rows
// rounded up too when MicrosoftYUY2 turns them, and the check that what is written fits the
// output. Which way the picture runs in them is OrientRows's.
Step PlaceOutput(Frame& f) {
  const BITMAPINFOHEADER* output = f.output;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(RowBytes(*f.format, output->biWidth));
  // The staging frame holds rows of exactly their byte length, as ResampleToTarget reads them.
  const bool staging = f.extended == nullptr && f.outputData != nullptr &&
                       f.outputData == static_cast<void*>(f.sequence.stagingFrame);
  std::ptrdiff_t pitch = rowBytes;
  if (f.extended != nullptr || (f.d.yuy2FlipRows != 0 && !staging)) pitch = RoundUpTo4(rowBytes);
  f.placedFirst = static_cast<std::uint8_t*>(f.outputData);
  f.placedStep = pitch;
  if (f.extended != nullptr) {
    if (output->biHeight < 0) {
      f.placedFirst += (Magnitude(output->biHeight) - 1) * pitch;
      f.placedStep = -pitch;
    }
    f.placedFirst += f.extended->yDst * f.placedStep +
                     static_cast<std::ptrdiff_t>(f.extended->xDst) * f.format->pixelBytes;
  }
  // Rows rounded up to 32-bit words, and the chroma planes after a luma plane, can need more than
  // the image size the output states (0 states none); what is written must fit it. The staging
  // frame is sized for its rows.
  const std::int64_t extent =
      (f.streamHeight - 1) * pitch + rowBytes + ChromaPlaneBytes(*f.format, pitch, f.streamHeight);
  if (f.extended == nullptr && !staging && output->biSizeImage != 0 &&
      extent > output->biSizeImage) {
    return Finish(kIcErrBadFormat);
  }
  return kGoOn;
}

// The input's kind and the frame header: the frame's mode, size and payload, which must hold the
// picture it promises. A DRK1 frame whose header does not fit the stream is skipped. The scaling
// slot of the frame's mode is set up for its coded size.
Step ReadInput(Frame& f) {
  const std::uint32_t dataSize = f.input->biSizeImage;
  f.headerWord = kYuy2InputWord;
  f.picture = f.data;
  f.width = static_cast<std::uint32_t>(f.streamWidth);
  f.height = static_cast<std::uint32_t>(f.streamHeight);
  f.streamFlags = f.stream.flags;
  f.grey = f.stream.Grey();
  f.slot = 0;
  if (IsYuy2Input(f)) {
    // The payload is the whole picture whatever the bit count says.
    if (dataSize < 2 * f.streamWidth * f.streamHeight) return Finish(kIcErrInternal);
  } else {
    FrameHeader header{};
    if (!ReadFrameHeader(f.data, dataSize, &header)) return Finish(kIcErrInternal);
    // A top-down stream is shown as its bottom-up twin: its height counts by magnitude here too.
    f.d.report.read = 1;
    f.d.report.headerWord = header.flags;
    f.d.report.codedWidth = header.width;
    f.d.report.codedHeight = header.height;
    if (!IsValidFrameHeader(header, f.input->biWidth, static_cast<std::int32_t>(f.streamHeight))) {
      return Finish(kIcErrOk);
    }
    f.headerWord = header.flags;
    f.width = header.width;
    f.height = header.height;
    f.picture = f.data + kFrameHeaderSize;
    f.slot = Mode(f.headerWord) == 1 ? 1 : 0;
    const bool split = (f.headerWord & FrameFlag::SplitFields) != 0;
    const std::int64_t need =
        UncodedPayloadBytes(ModeInfoFor(Mode(f.headerWord)).payload, split, f.width, f.height);
    if (dataSize - kFrameHeaderSize < static_cast<std::uint64_t>(need)) {
      return Finish(kIcErrInternal);
    }
    BITMAPINFOHEADER stream = *f.input;
    stream.biHeight = static_cast<LONG>(f.streamHeight);
    if (!SetUpStretch(header, f.d, &stream, f.settings.mmx)) return Finish(kIcErrMemory);
    // The buffer is shared with the other sequence, which may have made it for a smaller stream.
    if (f.d.yuy2Buffer != nullptr) EnsureYuy2Buffer(f.d, Yuy2BufferBytes(&stream));
  }
  f.mode = Mode(f.headerWord);
  f.split = (f.headerWord & FrameFlag::SplitFields) != 0;
  f.d.report.read = 1;
  f.d.report.headerWord = f.headerWord;
  f.d.report.codedWidth = f.width;
  f.d.report.codedHeight = f.height;
  return kGoOn;
}

// Which way the picture runs in the rows placed for it: the row-order rule for this frame.
Step OrientRows(Frame& f) {
  const bool coded = (f.headerWord & FrameFlag::Coded) != 0;
  const bool forward = PayloadRowsForward(*f.format, coded, f.streamFlags, f.d.yuy2FlipRows != 0);
  const bool startsAtTop = PayloadStartsAtTop(f.stream.kind, coded, f.streamFlags);
  FrameReport& report = f.d.report;
  report.drawn = 1;
  // The rows are placed from the output's start unless the extended sequence counts them from
  // its bottom row.
  report.topRowAtStart = (forward == startsAtTop) == (f.placedStep > 0);
  report.payloadStartsAtTop = startsAtTop;
  f.origin = f.placedFirst;
  f.stride = f.placedStep;
  if (!forward) {
    f.origin += (static_cast<std::ptrdiff_t>(f.streamHeight) - 1) * f.stride;
    f.stride = -f.stride;
  }
  return kGoOn;
}

bool Mirrors(const Frame& f) {
  return (f.streamFlags & StreamFlag::Mirror) != 0;
}

bool Stretches(const Frame& f) {
  const ScalingSlot& scaling = f.d.scaling[f.slot];
  return scaling.routines[kHorizontal] != nullptr || scaling.routines[kVertical] != nullptr;
}

// A fused decoder writes the output itself: a packed writer into its own output, an RGB writer
// into an RGB output with its tables, when nothing has to happen to the picture in between.
bool DecodesIntoOutput(const Frame& f) {
  const std::uint16_t outputMode = f.sequence.outputMode;
  const OutputId id = f.format->id;
  const bool fusedPacked = (outputMode == kOutputYuy2 && id == OutputId::kYuy2) ||
                           (outputMode == kOutputUyvy && id == OutputId::kUyvy);
  if (fusedPacked) return !Mirrors(f) && !f.grey && !Stretches(f);
  const bool rgbWriter =
      outputMode == kOutputRgb16 || outputMode == kOutputRgb24 || outputMode == kOutputRgb32;
  return rgbWriter && f.format->family == OutputFamily::kRgb &&
         f.sequence.conversionTables != nullptr && !Mirrors(f) && !Stretches(f);
}

// The intermediate buffer at the stream's size for a frame that needs it: a stream whose format
// record does not ask for one (its flags lost, or a mirrored uncoded stream) gets it at its first
// such frame, and one whose allocation failed before tries again. False when it cannot be had.
bool HaveBuffer(Frame& f) {
  if (f.d.yuy2Buffer != nullptr) return true;
  BITMAPINFOHEADER stream = *f.input;
  stream.biHeight = static_cast<LONG>(f.streamHeight);
  return AllocateYuy2Buffer(f.d, Yuy2BufferBytes(&stream));
}

// Coded frames: straight into the output with the sequence's writer where that gives the output,
// else with the YUY2 writer (its tables rebuilt once) into the buffer. A sequence whose stream did
// not say it has coded frames (editors and remuxers rewrite the flags as 0) builds its decode
// tables at the first coded frame, the same ones its beginning would have built. Modes 4 and 12
// have no tables.
Step DecodeCodedFrame(Frame& f) {
  if ((f.headerWord & FrameFlag::Coded) == 0) return kGoOn;
  // The writer of each OutputMode at the processor's level; row 1 serves when the MMX flag is set.
  const Decoder* decoders = ActiveDecodeKernels().writer[f.settings.mmx ? 1 : 0];
  DecodeTables* const* tableSlots = f.sequence.decodeTables;
  if ((f.mode & 3) == 0) return Finish(kIcErrInternal);
  if (tableSlots[f.mode & 3] == nullptr) {
    const LRESULT built = BuildDecodeTables(f.sequence);
    if (built != kIcErrOk) return Finish(built);
  }
  const std::uint8_t* endBound = f.data + f.input->biSizeImage;
  if (DecodesIntoOutput(f)) {
    const bool packed = f.format->family == OutputFamily::kPacked;
    const std::int32_t result =
        DecodeFields(decoders[f.sequence.outputMode], f.split, f.settings.split3D, f.mode, f.origin,
                     f.picture, f.width, f.height, f.stride, tableSlots[f.mode & 3],
                     packed ? nullptr : f.sequence.conversionTables, endBound);
    return Finish(result == 0 ? StampMarks(f) : kIcErrInternal);
  }
  if (f.sequence.outputMode != kOutputYuy2) {
    f.sequence.outputMode = kOutputYuy2;
    const LRESULT built = BuildDecodeTables(f.sequence);
    if (built != kIcErrOk) return Finish(built);
  }
  if (!HaveBuffer(f)) return Finish(kIcErrMemory);
  const std::int32_t result =
      DecodeFields(decoders[kOutputYuy2], f.split, f.settings.split3D, f.mode, f.d.yuy2Buffer,
                   f.picture, f.width, f.height, 2 * static_cast<std::ptrdiff_t>(f.width),
                   tableSlots[f.mode & 3], nullptr, endBound);
  if (result != 0) return Finish(kIcErrInternal);
  f.picture = f.d.yuy2Buffer;
  return kGoOn;
}

// Packed 4:1:1 payloads into the buffer, whole or in two fields (a stream whose flags do not ask
// for the buffer gets it at its first such frame).
Step ExpandPacked411Frame(Frame& f) {
  if (f.mode != 1) return kGoOn;
  if (!HaveBuffer(f)) return Finish(kIcErrMemory);
  std::uint8_t* buffer = f.d.yuy2Buffer;
  const std::uint32_t width = f.width;
  const std::ptrdiff_t rowPitch = 2 * static_cast<std::ptrdiff_t>(width);
  if (!f.split) {
    ExpandPacked411(f.picture, buffer, width, f.height, rowPitch);
  } else {
    const std::uint32_t rows = f.height / 2;
    if (rows == 0) return Finish(kIcErrInternal);  // a split frame needs two rows
    const std::uint8_t* field2 = f.picture + static_cast<std::ptrdiff_t>(rows) * width;
    if (f.settings.split3D) {
      ExpandPacked411(f.picture, buffer, width, rows, rowPitch);
      ExpandPacked411(field2, buffer + (2 * static_cast<std::ptrdiff_t>(rows) - 1) * rowPitch,
                      width, rows, -rowPitch);
    } else {
      ExpandPacked411(f.picture, buffer, width, rows, 2 * rowPitch);
      ExpandPacked411(field2, buffer + rowPitch, width, rows, 2 * rowPitch);
    }
  }
  f.picture = buffer;
  return kGoOn;
}

// Mirrored streams, only ever into the buffer: the caller's input is never written.
Step MirrorFrame(Frame& f) {
  if (!Mirrors(f)) return kGoOn;
  if (!HaveBuffer(f)) return Finish(kIcErrMemory);
  MirrorRows(f.picture, f.d.yuy2Buffer, f.width, f.height);
  f.picture = f.d.yuy2Buffer;
  return kGoOn;
}

// One direction of the stretch: the picture's width (kHorizontal) or height (kVertical) up to the
// stream's, with the scaling slot's routine for it, in the buffer.
Step StretchOneWay(Frame& f, int direction) {
  const ScalingSlot& scaling = f.d.scaling[f.slot];
  const StretchRoutine routine = scaling.routines[direction];
  std::uint32_t& size = direction == kHorizontal ? f.width : f.height;
  const std::int64_t target = direction == kHorizontal ? f.streamWidth : f.streamHeight;
  if (size == target || routine == nullptr) return kGoOn;
  if (!HaveBuffer(f)) return Finish(kIcErrMemory);
  routine(f.picture, f.d.yuy2Buffer, f.width, f.height, static_cast<std::uint32_t>(target),
          scaling.tables[direction]);
  size = static_cast<std::uint32_t>(target);
  f.picture = f.d.yuy2Buffer;
  return kGoOn;
}

// Rows of `bytes` bytes from one plane into another.
void CopyPlane(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint8_t* to,
               std::ptrdiff_t toStride, std::size_t bytes, std::int64_t rows) {
  for (std::int64_t r = 0; r < rows; ++r) {
    std::memcpy(to + r * toStride, from + r * fromStride, bytes);
  }
}

// A planar destination of the extended sequence: the converter writes the picture's own planes
// into the sequence's staging picture, and each plane is copied to its own origin in the
// destination's planes: the luma plane where the rows were placed (x, top), each chroma plane at
// (x / step, top / step) with the destination's chroma stride. A picture whose luma fits the
// destination (checked at the beginning and on every frame) has its chroma inside the chroma
// planes.
LRESULT ConvertIntoPlanes(Frame& f, const ConversionTables* tables) {
  std::uint8_t* staging = f.sequence.stagingFrame;
  if (staging == nullptr) return kIcErrMemory;
  const OutputFormat& format = *f.format;
  const std::int64_t width = f.width;
  const std::int64_t height = f.height;
  const std::ptrdiff_t stagingStride = RoundUpTo4(static_cast<std::ptrdiff_t>(width));
  // The staging picture's rows run the way the destination's do, so the converter reads the
  // picture in the same order.
  const bool forward = f.stride > 0;
  std::uint8_t* origin = forward ? staging : staging + (height - 1) * stagingStride;
  ConvertPicture(format,
                 Conversion{f.picture, f.width, f.height, origin,
                            forward ? stagingStride : -stagingStride, tables},
                 f.grey, f.settings.mmx);

  auto* base = static_cast<std::uint8_t*>(f.outputData);
  const std::ptrdiff_t stride = forward ? f.stride : -f.stride;
  std::uint8_t* lumaTop = forward ? f.origin : f.origin + (height - 1) * f.stride;
  const std::ptrdiff_t top = (lumaTop - base) / stride;
  const std::ptrdiff_t x = (lumaTop - base) % stride;
  const std::int64_t rows = Magnitude(f.output->biHeight);
  for (int plane = 0; plane < PlaneCount(format); ++plane) {
    const std::ptrdiff_t fromStride = PlaneStride(format, plane, stagingStride);
    const std::ptrdiff_t toStride = PlaneStride(format, plane, stride);
    const std::uint8_t* from = staging + PlaneOffset(format, plane, stagingStride, height);
    std::uint8_t* to = base + PlaneOffset(format, plane, stride, rows) +
                       PlaneRows(format, plane, top) * toStride + PlaneStride(format, plane, x);
    CopyPlane(from, fromStride, to, toStride,
              static_cast<std::size_t>(PlaneStride(format, plane, width)),
              PlaneRows(format, plane, height));
  }
  return kIcErrOk;
}

// Frames coded smaller than the stream, stretched up to its size: the width, then the height.
Step StretchFrame(Frame& f) {
  const Step width = StretchOneWay(f, kHorizontal);
  return width.finished ? width : StretchOneWay(f, kVertical);
}

// The finished picture into the output's layout, then the marks.
Step ConvertFrame(Frame& f) {
  const ConversionTables* tables = f.sequence.conversionTables;
  if (!IsYuvFamily(f.format->family) && tables == nullptr) return Finish(kIcErrInternal);
  if (f.extended != nullptr && f.format->family == OutputFamily::kPlanar) {
    const LRESULT placed = ConvertIntoPlanes(f, tables);
    if (placed != kIcErrOk) return Finish(placed);
    return Finish(StampMarks(f));
  }
  ConvertPicture(*f.format, Conversion{f.picture, f.width, f.height, f.origin, f.stride, tables},
                 f.grey, f.settings.mmx);
  return Finish(StampMarks(f));
}

// The steps of every frame, in order. ConvertFrame always finishes the frame.
constexpr FrameStep kFrameSteps[] = {
    CheckStream,          PlaceOutput, ReadInput,    OrientRows,   DecodeCodedFrame,
    ExpandPacked411Frame, MirrorFrame, StretchFrame, ConvertFrame,
};

}  // namespace

std::int64_t PlanarPictureBytes(const OutputFormat& format, const BITMAPINFOHEADER* stream) {
  const std::int64_t stride = RoundUpTo4(stream->biWidth > 0 ? stream->biWidth : 0);
  return PictureBytes(format, stride, Magnitude(stream->biHeight));
}

LRESULT RenderFrame(Decompressor& d, Sequence& sequence, const BITMAPINFOHEADER* input,
                    const BITMAPINFOHEADER* output, const void* inputData, void* outputData,
                    const ICDECOMPRESSEX* extended) {
  Frame frame{d,
              sequence,
              input,
              output,
              static_cast<const std::uint8_t*>(inputData),
              outputData,
              extended,
              nullptr,
              ReadDecodeSettings(),
              StreamInputOf(input)};
  d.report = FrameReport{};
  d.report.split3D = frame.settings.split3D;
  for (FrameStep step : kFrameSteps) {
    const Step outcome = step(frame);
    if (outcome.finished) return outcome.result;
  }
  return kIcErrInternal;  // not reached: the last step finishes every frame
}

}  // namespace drk
