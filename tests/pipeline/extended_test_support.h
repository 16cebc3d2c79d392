// SPDX-License-Identifier: BSD-2-Clause
// Shared by the extended-sequence and frame-mark tests: test pictures and frames, destination
// bitmaps with their masks and guard bytes, the extended record, and the ordinary decompression of
// the same frame that the extended output is compared with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_test_support.h"
#include "encode/encoder.h"
#include "formats/output_formats.h"
#include "tests/pipeline/pipeline_test_support.h"
#include "tests/support/bitmap_header.h"
#include "tests/support/scoped_setting.h"

namespace drk::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr DWORD kCodedStream = 0x800000;  // stream flag: coded frames, decode tables

// A YUY2 picture with gradients and noise.
inline Bytes TestPicture(int width, int height, std::uint32_t seed) {
  Bytes picture(static_cast<std::size_t>(2 * width * height));
  std::uint32_t state = seed * 2654435761u + 7u;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    picture[i] = static_cast<std::uint8_t>((i % 2 == 0 ? i * 5 : 100 + i / 7) + (state >> 29));
  }
  return picture;
}

// A DRK1 frame of `picture` in `mode` (2: YUY2 payload; 5-7: coded) with `markBits`.
inline Bytes TestFrame(const Bytes& picture, int width, int height, int mode,
                       std::uint32_t markBits = 0) {
  EncodeOptions options;
  options.mode = mode;
  options.markBits = markBits;
  return Encode(picture, width, height, options).frame;
}

// What the output format table says of an output.
inline bool IsPlanarFourCC(DWORD c) {
  const drk::OutputFormat* format = FindOutputFormat(c, 0);
  return format != nullptr && format->family == OutputFamily::kPlanar;
}

// Bytes of one pixel as the output lays it out (the luma plane of a planar output); bits / 8 for
// an output the codec does not write.
inline int PixelBytesOf(DWORD compression, WORD bits) {
  const drk::OutputFormat* format = FindOutputFormat(compression, bits);
  return format != nullptr ? format->pixelBytes : bits / 8;
}

// A destination header with the three masks a BI_BITFIELDS header carries after it.
using Destination = HeaderWithMasks;

struct BitmapShape {
  std::size_t rowBytes;  // bytes of one row of the picture
  std::size_t stride;    // bytes from one bitmap row to the next
  std::size_t bytes;     // the whole bitmap, chroma planes included
};

inline BitmapShape ShapeOf(DWORD compression, WORD bits, int width, int height, bool padded) {
  const std::size_t rows = static_cast<std::size_t>(std::abs(height));
  BitmapShape s{};
  s.rowBytes = static_cast<std::size_t>(PixelBytesOf(compression, bits)) * width;
  s.stride = padded ? (s.rowBytes + 3) / 4 * 4 : s.rowBytes;
  s.bytes = s.stride * rows;
  if (const drk::OutputFormat* format = FindOutputFormat(compression, bits)) {
    s.bytes += static_cast<std::size_t>(ChromaPlaneBytes(
        *format, static_cast<std::int64_t>(s.stride), static_cast<std::int64_t>(rows)));
  }
  return s;
}

inline Destination MakeDestination(DWORD compression, WORD bits, int width, int height,
                                   std::uint32_t red = 0, std::uint32_t green = 0,
                                   std::uint32_t blue = 0, bool padded = true) {
  const auto bytes = static_cast<DWORD>(ShapeOf(compression, bits, width, height, padded).bytes);
  return WithMasks(MakeHeader({.compression = compression,
                               .width = width,
                               .height = height,
                               .bits = bits,
                               .sizeImage = bytes}),
                   red, green, blue);
}

inline ICDECOMPRESSEX ExRecord(BITMAPINFOHEADER* source, const Bytes& frame,
                               BITMAPINFOHEADER* destination, Bytes* bitmap, int x, int y,
                               DWORD flags = 0) {
  ICDECOMPRESSEX r{};
  r.dwFlags = flags;
  r.lpbiSrc = source;
  r.lpSrc = const_cast<std::uint8_t*>(frame.data());
  r.lpbiDst = destination;
  r.lpDst = bitmap ? bitmap->data() : nullptr;
  r.xDst = x;
  r.yDst = y;
  r.dxDst = source->biWidth;
  r.dyDst = source->biHeight;
  r.dxSrc = source->biWidth;
  r.dySrc = source->biHeight;
  return r;
}

inline LRESULT SendEx(const ScopedCodec& codec, UINT message, const ICDECOMPRESSEX& record) {
  return codec.Send(message, Param(&record), sizeof record);
}

// The frame through the ordinary sequence of a codec of its own, into a bitmap of the picture's
// own size with rows of their exact length.
inline Bytes DecodeOrdinary(BITMAPINFOHEADER source, const Bytes& frame, DWORD compression,
                            WORD bits, const std::uint32_t* masks = nullptr) {
  ScopedCodec codec(SameFourCC(source.biCompression, kFourCCYuy2) ? kFourCCYuy2 : kFourCCDrk1);
  Destination out = MakeDestination(compression, bits, source.biWidth, std::abs(source.biHeight),
                                    masks ? masks[0] : 0, masks ? masks[1] : 0,
                                    masks ? masks[2] : 0, /*padded=*/false);
  source.biSizeImage = static_cast<DWORD>(frame.size());
  Bytes bitmap(out.header.biSizeImage);
  EXPECT_EQ(codec.Send(msg::kIcmDecompressBegin, Param(&source), Param(&out.header)),
            msg::kIcErrOk);
  ICDECOMPRESS record{};
  record.lpbiInput = &source;
  record.lpInput = const_cast<std::uint8_t*>(frame.data());
  record.lpbiOutput = &out.header;
  record.lpOutput = bitmap.data();
  EXPECT_EQ(codec.Send(msg::kIcmDecompress, Param(&record), sizeof record), msg::kIcErrOk);
  return bitmap;
}

// Where memory row m of the ordinary output lands in an extended destination of `height` rows
// when the picture is placed at row y: a negative height writes the rows last one first.
inline std::size_t PlacedRow(int height, int y, int m) {
  return static_cast<std::size_t>(height > 0 ? y + m : -height - 1 - y - m);
}

}  // namespace drk::test
