// SPDX-License-Identifier: BSD-2-Clause
// Shared by the sequence and frame tests: test pictures, stream and output headers, DRK1 frames
// from the encoder, one decompression through DriverProc, and the transforms that turn the
// encoder's reconstruction into the bytes the codec must write (row order, mirror, grey, UYVY).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "driver/driver_test_support.h"
#include "encode/encoder.h"
#include "pipeline/stretch.h"
#include "platform/heap.h"
#include "tests/support/bitmap_header.h"
#include "tests/support/scoped_setting.h"

namespace drk::test {

using Bytes = std::vector<std::uint8_t>;

// A YUY2 picture with gradients and some noise, so that every code length and escape occurs.
inline Bytes MakePicture(int width, int height, std::uint32_t seed) {
  Bytes picture(static_cast<std::size_t>(2 * width * height));
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 2 * width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const int base =
          (x % 2 == 0) ? (x * 3 + y * 2) : ((x / 2) % 2 == 0 ? 128 + y - x / 4 : 90 + x / 3);
      picture[static_cast<std::size_t>(y * 2 * width + x)] =
          static_cast<std::uint8_t>(base + noise);
    }
  }
  return picture;
}

struct EncodedFrame {
  Bytes frame;
  Bytes reconstruction;
};

inline EncodedFrame Encode(const Bytes& picture, int width, int height,
                           const EncodeOptions& options) {
  EncodedFrame encoded;
  std::string error;
  EXPECT_TRUE(EncodeFrame(picture.data(), width, height, options, &encoded.frame,
                          &encoded.reconstruction, &error))
      << error;
  return encoded;
}

// A packed YUV output (YUY2 or UYVY) whose image size is the picture's.
inline BITMAPINFOHEADER PackedOutput(DWORD compression, int width, int height) {
  return MakeHeader({.compression = compression,
                     .width = width,
                     .height = height,
                     .sizeImage = static_cast<DWORD>(2 * width * (height < 0 ? -height : height))});
}

// One ICM_DECOMPRESS of `frame` (biSizeImage is set to its size) into `output`, which is passed
// in place so that the masks after it go along.
inline LRESULT DecompressFrame(const ScopedCodec& codec, BITMAPINFOHEADER input, const Bytes& frame,
                               const BITMAPINFOHEADER& output, Bytes* picture, DWORD flags = 0) {
  input.biSizeImage = static_cast<DWORD>(frame.size());
  ICDECOMPRESS record{};
  record.dwFlags = flags;
  record.lpbiInput = &input;
  record.lpInput = const_cast<std::uint8_t*>(frame.data());
  record.lpbiOutput = const_cast<BITMAPINFOHEADER*>(&output);
  record.lpOutput = picture->data();
  return codec.Send(msg::kIcmDecompress, Param(&record), sizeof record);
}

inline LRESULT Begin(const ScopedCodec& codec, const BITMAPINFOHEADER& input,
                     const BITMAPINFOHEADER& output) {
  return codec.Send(msg::kIcmDecompressBegin, Param(&input), Param(&output));
}

// How the codec lays out a YUY2 picture (rows of 2 x width bytes, top row first) in its output.
struct Layout {
  bool reverseRows = false;  // row r of the picture at output row height - 1 - r
  bool mirror = false;       // every row read right to left
  bool grey = false;         // chroma 128
  bool uyvy = false;         // pairs U, Y0, V, Y1
};

inline Bytes Arrange(const Bytes& picture, int width, int height, const Layout& layout) {
  Bytes out(picture.size());
  const int pairs = width / 2;
  for (int r = 0; r < height; ++r) {
    const int outRow = layout.reverseRows ? height - 1 - r : r;
    for (int i = 0; i < pairs; ++i) {
      const int from = layout.mirror ? pairs - 1 - i : i;
      const std::uint8_t* p = &picture[static_cast<std::size_t>(r * 2 * width + 4 * from)];
      std::uint8_t y0 = p[0], u = p[1], y1 = p[2], v = p[3];
      if (layout.mirror) std::swap(y0, y1);
      if (layout.grey) u = v = 128;
      std::uint8_t* q = &out[static_cast<std::size_t>(outRow * 2 * width + 4 * i)];
      if (layout.uyvy) {
        q[0] = u, q[1] = y0, q[2] = v, q[3] = y1;
      } else {
        q[0] = y0, q[1] = u, q[2] = y1, q[3] = v;
      }
    }
  }
  return out;
}

// What SetUpStretch chooses for one direction, applied by hand to a reconstruction.
inline Bytes StretchByHand(const Bytes& picture, int width, int height, int streamWidth,
                           int streamHeight) {
  Bytes buffer(static_cast<std::size_t>(2 * streamWidth * streamHeight + 4));
  std::memcpy(buffer.data(), picture.data(), picture.size());
  if (width < streamWidth) {
    std::uint8_t* table = width * 4 < streamWidth
                              ? nullptr
                              : BuildStretchTable(static_cast<std::uint32_t>(width / 2 - 2),
                                                  static_cast<std::uint32_t>(streamWidth / 2));
    (table ? StretchWidthInterpolated : StretchWidthReplicated)(
        buffer.data(), buffer.data(), static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(streamWidth), table);
    platform::FreeBlock(table);
  }
  if (height < streamHeight) {
    std::uint8_t* table = height * 4 < streamHeight
                              ? nullptr
                              : BuildStretchTable(static_cast<std::uint32_t>(height - 1),
                                                  static_cast<std::uint32_t>(streamHeight));
    (table ? StretchHeightInterpolated : StretchHeightReplicated)(
        buffer.data(), buffer.data(), static_cast<std::uint32_t>(streamWidth),
        static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(streamHeight), table);
    platform::FreeBlock(table);
  }
  buffer.resize(static_cast<std::size_t>(2 * streamWidth * streamHeight));
  return buffer;
}

}  // namespace drk::test
