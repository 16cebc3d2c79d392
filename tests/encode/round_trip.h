// SPDX-License-Identifier: BSD-2-Clause
// Round trips for the encoder tests: encode a YUY2 picture, decode the frame the way the codec
// does, and check the decoder's picture against the encoder's reconstruction and the source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encode/encoder.h"

namespace drk::test {

// Encodes `picture` with `options` and checks, as gtest failures:
// - the frame header (mode, split bit, marks, size);
// - coded modes: DecodeFields with DecodeToYuy2 (Split3D set as the options say) and the
//   code-by-code reference decoder both give exactly the reconstruction, and every coded
//   component of the reconstruction is the multiple of 2^(8 - P) nearest its source value;
// - packed 4:1:1: the payload expanded from its bit layout is the reconstruction, each luma the
//   5-bit value nearest the source and each chroma the 6-bit value nearest the mean of the
//   group's two samples;
// - YUY2 payload: the payload and the reconstruction are the picture;
// - what the format does not code stays 0 in the reconstruction.
// Returns the frame's size in bytes (0 when encoding failed).
std::size_t CheckRoundTrip(const std::vector<std::uint8_t>& picture, int width, int height,
                           const EncodeOptions& options);

}  // namespace drk::test
