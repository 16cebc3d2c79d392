// The output formats the codec writes: one record per output, and the lookups every part of the
// codec uses to learn an output's family, pixel size, chroma planes, row order, marks and the
// decoder writer a sequence starts with. Adding an output format is a row here (formats/
// output_formats.cpp), an OutputId, and its converter in the frame routine's converter table
// (pipeline/convert_frame.cpp).
#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "formats/fourcc.h"
#include "overlay/marks.h"
#include "platform/records.h"

namespace drk {

// What kind of picture an output holds.
enum class OutputFamily : std::uint8_t {
  kPacked,    // 4:2:2 pairs (YUY2, UYVY)
  kPlanar,    // a luma plane and two chroma planes (YV12, I420, IYUV, YVU9)
  kRgb,       // 16, 24 or 32 bits per pixel (BI_RGB, BI_BITFIELDS)
  kEightBit,  // palette indices (BI_RGB, BI_BITFIELDS at 8 bits)
};

// Where the rows of an output go.
enum class RowOrder : std::uint8_t {
  kAsBitmap,     // as a device-independent bitmap places them: bottom-up unless biHeight < 0
  kTopRowFirst,  // top row first from the start of the first plane, whatever biHeight says
};

// The chroma planes that follow a planar output's luma plane.
enum class PlaneOrder : std::uint8_t {
  kNone,    // no chroma planes
  kVThenU,  // V plane, then U plane (YV12, YVU9)
  kUThenV,  // U plane, then V plane (I420, IYUV)
};

// One output as the frame routine's converter table names it; outputs that share a converter
// (BI_RGB and BI_BITFIELDS of one depth) share an identifier.
enum class OutputId : std::uint8_t {
  kYuy2,
  kUyvy,
  kYvu9,
  kYv12,
  kI420,
  kIyuv,
  kRgb8,
  kRgb16,
  kRgb24,
  kRgb32,
};
inline constexpr std::size_t kOutputIdCount = 10;

struct OutputFormat {
  OutputId id;
  DWORD compression;  // the output's biCompression, compared exactly
  WORD bitCount;      // the bit count a BI_RGB or BI_BITFIELDS row serves; 0 for YUV rows,
                      // which serve whatever bit count their header states
  OutputFamily family;
  std::uint8_t pixelBytes;  // bytes of one pixel of the first (or only) plane
  std::uint8_t chromaStep;  // planar: pixels per chroma sample in each direction; 0 otherwise
  PlaneOrder planeOrder;
  RowOrder rowOrder;
  MarkPixel mark;     // how a mark pixel is stamped
  OutputMode writer;  // the decoder writer a sequence for this output starts with
};

// The row of an output (by compression, and by bit count for BI_RGB and BI_BITFIELDS), or nullptr
// when the codec does not write it.
const OutputFormat* FindOutputFormat(DWORD compression, WORD bitCount);
const OutputFormat* FindOutputFormat(const BITMAPINFOHEADER* output);

// True when some row has this compression (the bit count aside).
bool IsOutputCompression(DWORD compression);
// True when the compression is one of the YUV outputs (packed or planar).
bool IsYuvOutput(DWORD compression);

constexpr bool IsYuvFamily(OutputFamily family) {
  return family == OutputFamily::kPacked || family == OutputFamily::kPlanar;
}

// The writer a sequence for `output` starts with: the row's, or the YUY2 writer for an output
// without a row.
OutputMode OutputModeFor(const BITMAPINFOHEADER* output);

// Bytes of the two chroma planes that follow `rows` luma rows of `stride` bytes (0 unless planar).
std::int64_t ChromaPlaneBytes(const OutputFormat& format, std::int64_t rows, std::int64_t stride);

// What the marks need to know of an output whose header has height `height`; an output without a
// row gets no marks.
MarkOutput MarkOutputOf(const OutputFormat* format, std::int32_t height);
MarkOutput MarkOutputFor(DWORD compression, std::int32_t height, WORD bitCount);

}  // namespace drk
