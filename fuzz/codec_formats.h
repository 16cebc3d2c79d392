// SPDX-License-Identifier: BSD-2-Clause
// What the DriverProc fuzz targets share: sending a message, stream and output headers read from
// the fuzzer's bytes (the outputs those of the codec's description of output pictures), the byte
// size a bitmap of an output format has, and format records allocated exactly (the header, then
// room for the three masks or the 256-entry colour table at biSize, and nothing more).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "formats/pictures.h"
#include "fuzz/fuzz_bytes.h"
#include "platform/records.h"

namespace drk::fuzz {

// One message through DriverProc, as the video compression manager sends it.
inline LRESULT Send(DWORD_PTR id, UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) {
  return DriverProc(id, nullptr, message, lParam1, lParam2);
}

template <typename T>
LPARAM Param(T* p) {
  return reinterpret_cast<LPARAM>(p);
}

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return drkabi::MakeFourCC(a, b, c, d);
}

using msg::kBiBitfields;
using msg::kBiRgb;
inline constexpr DWORD kDrk1 = FourCC('D', 'R', 'K', '1');
inline constexpr DWORD kDrk1Lower = FourCC('d', 'r', 'k', '1');
inline constexpr DWORD kYuy2 = FourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kYuy2Lower = FourCC('y', 'u', 'y', '2');

struct OutputChoice {
  DWORD compression;
  WORD bits;
};

// Every output the codec knows (the rows of its description of output pictures, in their order),
// then a few it must refuse.
inline constexpr std::size_t kProducedOutputs = std::size(kOutputFormats);
constexpr auto MakeOutputChoices() {
  constexpr OutputChoice kRefused[] = {{kBiRgb, 15}, {kYuy2Lower, 16}};
  std::array<OutputChoice, kProducedOutputs + std::size(kRefused)> choices{};
  for (std::size_t i = 0; i < kProducedOutputs; ++i) {
    choices[i] = {kOutputFormats[i].compression, kOutputFormats[i].bitCount};
  }
  for (std::size_t i = 0; i < std::size(kRefused); ++i) choices[kProducedOutputs + i] = kRefused[i];
  return choices;
}
inline constexpr auto kOutputChoices = MakeOutputChoices();

// Bytes of a bitmap of this format as a caller lays it out: rows rounded up to 32-bit words, the
// chroma planes of a planar format after the luma plane at its stride divided by the chroma step.
// 0 for sizes without a bitmap; an output the codec does not write counts bits / 8 per pixel.
// Sizes past 2^48 bytes count as 2^48.
inline std::int64_t BitmapBytes(const BITMAPINFOHEADER& h) {
  constexpr std::int64_t kHuge = std::int64_t{1} << 48;
  if (h.biWidth <= 0 || h.biHeight == 0) return 0;
  const OutputFormat* format = FindOutputFormat(h.biCompression, h.biBitCount);
  const std::int64_t rows = Magnitude(h.biHeight);
  const std::int64_t pixelBytes = format != nullptr ? format->pixelBytes : h.biBitCount / 8;
  const std::int64_t stride = (pixelBytes * h.biWidth + 3) / 4 * 4;
  if (stride > kHuge / rows) return kHuge;
  return format != nullptr ? PictureBytes(*format, stride, rows) : stride * rows;
}

// `value` moved by `delta`, kept inside the range of a LONG.
inline std::int32_t Moved(std::int32_t value, std::int64_t delta) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{value} + delta, INT32_MIN, INT32_MAX));
}

// A width or height: mostly 16-bit (negative ones included), sometimes any 32-bit value.
inline std::int32_t ReadDimension(ByteReader& r) {
  const std::uint8_t form = r.U8();
  if (form == 0xFF) return r.S32();
  const std::int16_t value = r.S16();
  return (form & 1) ? static_cast<std::int32_t>(value) : std::abs(static_cast<std::int32_t>(value));
}

// The stream: DRK1 or YUY2 in either letter case, its size, stream flags and chroma bits, a bit
// count that is usually 16, and the image size of a whole YUY2 picture or none.
inline BITMAPINFOHEADER ReadStreamHeader(ByteReader& r) {
  static constexpr DWORD kInputs[] = {kDrk1, kDrk1Lower, kYuy2, kYuy2Lower};
  static constexpr WORD kInputBits[] = {16, 16, 16, 16, 0, 12, 24, 32};
  const std::uint8_t kind = r.U8();
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biCompression = kInputs[kind & 3];
  h.biBitCount = kInputBits[(kind >> 2) & 7];
  h.biPlanes = 1;
  h.biWidth = ReadDimension(r);
  h.biHeight = ReadDimension(r);
  h.biXPelsPerMeter = r.S32();
  h.biYPelsPerMeter = r.S32();
  // The image size a host states for the stream: that of a whole YUY2 picture, unless the form
  // asks for none.
  if ((kind & 0x20) == 0) {
    const std::int64_t bytes = 2 * Magnitude(h.biWidth) * Magnitude(h.biHeight);
    h.biSizeImage = bytes > 0xFFFFFFFF ? 0 : static_cast<DWORD>(bytes);
  }
  return h;
}

// An output header (and its masks) for `stream`: one of the output choices, the stream's size, a
// smaller one, the stream's upside down, or any; a stated image size that is exact, 0, off by a
// little, or any.
struct OutputHeader {
  BITMAPINFOHEADER header{};
  std::uint32_t masks[3] = {};
};

inline OutputHeader ReadOutputHeader(ByteReader& r, const BITMAPINFOHEADER& stream) {
  static constexpr DWORD kHeaderSizes[] = {40, 40, 40, 40, 44, 108, 124, 12};
  OutputHeader out;
  const OutputChoice& choice = kOutputChoices[r.U8() % std::size(kOutputChoices)];
  const std::uint8_t shape = r.U8();
  BITMAPINFOHEADER& h = out.header;
  h.biSize = kHeaderSizes[(shape >> 3) & 7];
  h.biPlanes = 1;
  h.biCompression = choice.compression;
  h.biBitCount = choice.bits;
  h.biWidth = stream.biWidth;
  h.biHeight = stream.biHeight;
  switch (shape & 3) {
    case 0:
      break;
    case 1:
      h.biWidth = Moved(h.biWidth, -r.U8());
      h.biHeight = Moved(stream.biHeight, stream.biHeight < 0 ? r.U8() : -r.U8());
      break;
    case 2:
      h.biHeight = Moved(0, -std::int64_t{stream.biHeight});
      break;
    default:
      h.biWidth = ReadDimension(r);
      h.biHeight = ReadDimension(r);
      break;
  }
  if (shape & 4) h.biBitCount = r.U8();
  const std::int64_t exact = BitmapBytes(h);
  switch (shape >> 6) {
    case 0:
      h.biSizeImage = static_cast<DWORD>(exact);
      break;
    case 1:
      h.biSizeImage = 0;
      break;
    case 2:
      h.biSizeImage = static_cast<DWORD>(exact + static_cast<std::int8_t>(r.U8()));
      break;
    default:
      h.biSizeImage = r.U32();
      break;
  }
  if (h.biCompression == kBiBitfields) {
    const std::uint8_t maskForm = r.U8();
    if (maskForm == 0) {
      const bool sixteen = h.biBitCount == 16;
      out.masks[0] = sixteen ? 0xF800 : 0xFF0000;
      out.masks[1] = sixteen ? 0x07E0 : 0xFF00;
      out.masks[2] = sixteen ? 0x001F : 0xFF;
    } else if (maskForm == 1) {
      out.masks[0] = 0x7C00, out.masks[1] = 0x03E0, out.masks[2] = 0x001F;
    } else {
      for (std::uint32_t& m : out.masks) m = r.U32();
    }
  }
  return out;
}

// A format record as a caller passes it: the header of biSize bytes (at least the 40 every reader
// takes), then room for the colour table, in one exact allocation.
class FormatRecord {
 public:
  explicit FormatRecord(const OutputHeader& format)
      : bytes_(std::max<std::size_t>(format.header.biSize, sizeof(BITMAPINFOHEADER)) + 1024) {
    std::memset(bytes_.data(), 0, bytes_.size());
    std::memcpy(bytes_.data(), &format.header, sizeof format.header);
    if (format.header.biSize >= sizeof(BITMAPINFOHEADER)) {
      std::memcpy(bytes_.data() + format.header.biSize, format.masks, sizeof format.masks);
    }
  }
  BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(bytes_.data()); }
  LPARAM param() const { return reinterpret_cast<LPARAM>(bytes_.data()); }

 private:
  ExactBuffer bytes_;
};

// The bitmap an output header names: exactly biSizeImage bytes, or the caller's own layout when
// the header states 0. False when that is more than a target hands out.
inline bool SizeOutputBitmap(const BITMAPINFOHEADER& h, ExactBuffer* bitmap) {
  const std::int64_t bytes = h.biSizeImage != 0 ? h.biSizeImage : BitmapBytes(h);
  if (bytes > static_cast<std::int64_t>(kMaxBufferBytes)) return false;
  *bitmap = ExactBuffer(static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace drk::fuzz
