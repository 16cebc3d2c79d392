// SPDX-License-Identifier: BSD-2-Clause
// The DRK1 encoder: YUY2 pictures to DRK1 frames (8-byte header and payload), for the tests, the
// benchmarks and the tools. It also returns its own reconstruction of the picture, which is
// exactly what the decoder will produce, so that callers can compare decoder output with what the
// encoder meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drk {

struct EncodeOptions {
  // 1: packed 4:1:1; 2: YUY2 payload; 5, 6, 7: coded at that precision.
  int mode = 5;
  // Coded and packed 4:1:1 frames: send the picture as two fields. Needs a height of at least 2.
  bool splitFields = false;
  // The decoder's Split3D setting the split frame is meant for: it decides which picture rows
  // field 2 carries, so that the decoder puts them back where they came from.
  bool split3D = false;
  // Any of FrameFlag::MarkBits; other bits are refused.
  std::uint32_t markBits = 0;
};

// Encodes the `width` x `height` YUY2 picture (rows of 2 x width bytes, top row first) into
// `frame`. When `reconstruction` is given it receives the picture the decoder will produce, in
// the same layout, starting from a zero-filled buffer: what the format never writes stays 0 (the
// last pixel of each row of an odd width, the last row of a split frame of odd height, and for
// packed 4:1:1 the last width % 4 pixels of each row).
//
// Coded frames predict each component from the value the decoder will reconstruct and take the
// difference code or escape that reconstructs closest to the source value, the shorter code on a
// tie. Every reconstructed component is then the multiple of 2^(8 - P) nearest the source value,
// so its error is at most 2^(7 - P), or 2^(8 - P) - 1 above the largest multiple, 256 - 2^(8 - P).
//
// False, with a message in `error`, for a picture larger than 1280 x 1024, a width below 4, a
// height of 0, a split frame of height 1, an unknown mode or mark bits outside FrameFlag::MarkBits.
bool EncodeFrame(const std::uint8_t* yuy2, int width, int height, const EncodeOptions& options,
                 std::vector<std::uint8_t>* frame, std::vector<std::uint8_t>* reconstruction,
                 std::string* error);

}  // namespace drk
