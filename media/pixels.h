// SPDX-License-Identifier: BSD-2-Clause
// The outputs drkplay and the element ask the codec for by name, their frames as the codec
// describes them (drkplay1.h: planes, chroma steps, bytes and stride of each plane), and turning a
// frame upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"

namespace drk::media {

// An output drkplay and the element ask the codec for: its name as --format spells it, the codec's
// description of its picture (drkplay1.h), and the pixel format ffmpeg reports for our AVI.
struct NamedOutput {
  const char* name;
  const Drkplay1OutputFormat* picture;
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

// What kind of picture an output holds.
inline bool IsPacked(const Drkplay1OutputFormat& p) {
  return p.family == DRKPLAY1_FAMILY_PACKED;
}
inline bool IsPlanar(const Drkplay1OutputFormat& p) {
  return p.family == DRKPLAY1_FAMILY_PLANAR;
}
inline bool IsYuv(const Drkplay1OutputFormat& p) {
  return IsPacked(p) || IsPlanar(p);
}
inline bool IsEightBit(const Drkplay1OutputFormat& p) {
  return p.family == DRKPLAY1_FAMILY_PALETTE;
}
inline bool IsUyvy(const Drkplay1OutputFormat& p) {
  return p.plane_order == DRKPLAY1_PLANES_UYVY;
}
inline bool IsBitfields(const Drkplay1OutputFormat& p) {
  return p.compression == DRKPLAY1_BI_BITFIELDS;
}
// The planes that hold U and V of a planar output.
inline int UPlane(const Drkplay1OutputFormat& p) {
  return p.plane_order == DRKPLAY1_PLANES_YVU ? 2 : 1;
}
inline int VPlane(const Drkplay1OutputFormat& p) {
  return p.plane_order == DRKPLAY1_PLANES_YVU ? 1 : 2;
}

// The planes of a frame as the codec lays them out at `width` x `height`: rows at exactly their
// byte length, planes one after another (drkplay1_output_layout).
Drkplay1Layout FrameLayout(const Drkplay1OutputFormat& p, int width, int height);
inline Drkplay1Layout FrameLayout(const NamedOutput& format, int width, int height) {
  return FrameLayout(*format.picture, width, height);
}

// Bytes of a frame in that layout.
std::size_t CodecFrameBytes(const NamedOutput& format, int width, int height);
// Bytes of one row of the first plane.
std::size_t RowBytes(const Drkplay1OutputFormat& p, int width);
// Bytes of one RGB row in a DIB: rounded up to a multiple of 4.
std::size_t DibRowBytes(const NamedOutput& format, int width);

// Reverses the row order of a frame in the codec's layout (each plane on its own).
void FlipFrame(const NamedOutput& format, int width, int height, std::uint8_t* frame);

}  // namespace drk::media
