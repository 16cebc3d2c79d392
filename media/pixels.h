// The output formats drkplay and the element ask the codec for, their frame layouts, the row order
// in which the codec leaves a frame in memory, and turning a frame upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drk::media {

enum class Layout : std::uint8_t {
  kPacked422,  // YUY2, UYVY
  kPlanar420,  // YV12, I420, IYUV
  kPlanar410,  // YVU9
  kRgb,        // BI_RGB or BI_BITFIELDS
};

struct OutputFormat {
  const char* name;  // as --format spells it
  std::uint32_t compression;
  std::uint16_t bitCount;
  Layout layout;
  bool vFirst;               // planar: the V plane comes before U
  bool uyvy;                 // packed: UYVY byte order
  const char* ffmpegPixFmt;  // the pixel format ffmpeg reports for our AVI
};

// The colour masks (red, green, blue) of the 16-bit BI_BITFIELDS output, 5-6-5.
inline constexpr std::uint32_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
// The masks as a DIB stores them after its header: 12 bytes, little-endian.
void PutRgb565Masks(std::uint8_t* bytes);

const std::vector<OutputFormat>& OutputFormats();
const OutputFormat* FindOutputFormat(const std::string& name);
// The format whose compression and bit count a codec proposal names; nullptr when none.
const OutputFormat* FindOutputFormat(std::uint32_t compression, std::uint16_t bitCount);

// Bytes of a frame as the codec writes it: RGB rows at exactly their byte length, planes one after
// another (chroma planes of width / 2 x height / 2 or width / 4 x height / 4).
std::size_t CodecFrameBytes(const OutputFormat& format, int width, int height);
// Bytes of one RGB row in a DIB: rounded up to a multiple of 4.
std::size_t DibRowBytes(const OutputFormat& format, int width);

// Whether the codec leaves the first row of a frame's payload at the lowest address. For packed
// and RGB outputs, uncoded frames arrive first row first, and coded frames too when the stream
// says its rows are in decode order (0x40); otherwise a coded frame's first row goes to the last
// output row. Planar outputs take the opposite order of the packed ones.
bool CodecWritesFirstRowFirst(Layout layout, bool codedFrame, bool rowsInDecodeOrder);

// Whether the first row of a frame's payload is the picture's top row. A DRK1 stream is upright
// when a Windows player that asks the codec for RGB (a bottom-up bitmap, positive height) shows it
// upright: its coded frames then hold the picture top row first, unless the stream has 0x40, and
// its coded frames with 0x40 and its uncoded payloads bottom row first. A YUY2 stream holds its
// rows top row first, as YUY2 bitmaps do.
bool PayloadStartsAtTop(bool drk1, bool codedFrame, bool rowsInDecodeOrder);

// Whether the codec leaves the picture's top row at the lowest address: for a DRK1 stream, never
// in packed and RGB outputs and always in planar ones, whatever the frame.
bool CodecWritesTopRowFirst(Layout layout, bool drk1, bool codedFrame, bool rowsInDecodeOrder);

// Reverses the row order of a frame in the codec's layout (each plane on its own).
void FlipFrame(const OutputFormat& format, int width, int height, std::uint8_t* frame);

}  // namespace drk::media
