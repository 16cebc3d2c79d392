// The outputs drkplay and the element ask the codec for by name, their frame sizes (read from the
// codec's description of output pictures, formats/pictures.h, as is the row order in which the
// codec leaves a frame), and turning a frame upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/pictures.h"

namespace drk::media {

// An output drkplay and the element ask the codec for: its name as --format spells it, its row in
// the codec's description of output pictures (formats/pictures.h), which tells its planes, sizes
// and row order, and the pixel format ffmpeg reports for our AVI.
struct NamedOutput {
  const char* name;
  const drk::OutputFormat* picture;
  const char* ffmpegPixFmt;
};

// The colour masks (red, green, blue) of the 16-bit BI_BITFIELDS output, 5-6-5.
inline constexpr std::uint32_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
// The masks as a DIB stores them after its header: 12 bytes, little-endian.
void PutRgb565Masks(std::uint8_t* bytes);

const std::vector<NamedOutput>& NamedOutputs();
const NamedOutput* FindNamedOutput(const std::string& name);
// The output whose compression and bit count a codec proposal names; nullptr when none.
const NamedOutput* FindNamedOutput(std::uint32_t compression, std::uint16_t bitCount);

// Bytes of a frame as the codec writes it: rows at exactly their byte length, planes one after
// another.
std::size_t CodecFrameBytes(const NamedOutput& format, int width, int height);
// Bytes of one RGB row in a DIB: rounded up to a multiple of 4.
std::size_t DibRowBytes(const NamedOutput& format, int width);

// Reverses the row order of a frame in the codec's layout (each plane on its own).
void FlipFrame(const NamedOutput& format, int width, int height, std::uint8_t* frame);

}  // namespace drk::media
