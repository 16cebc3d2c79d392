// SPDX-License-Identifier: BSD-2-Clause
// Stretching frames coded smaller than the stream up to the stream's size, in place in the
// intermediate YUY2 buffer (rows of exactly 2 x width bytes).
#pragma once

#include <cstdint>

#include "decode/frame_header.h"
#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Size of a stretch table: the thirds table (bytes 0-1023), then one run length per source
// interval from byte 1024 on.
inline constexpr std::uint32_t kStretchTableSize = 2048;
inline constexpr std::uint32_t kStretchRunsOffset = 1024;

// Prepares the scaling slot of the frame's mode (slot 1 for mode 1, else 0) for the frame's coded
// size and the stream's size, with the Mmx-result interpolator when `mmx` is set; may replace the
// yuy2Buffer. False when a stretch table that fits cannot be allocated: the slot is then left
// unprepared (the next frame tries again), so that no frame is stretched by the other routine.
bool SetUpStretch(const FrameHeader& header, Decompressor& d, const BITMAPINFOHEADER* input,
                  bool mmx);

// A stretch table for `a` source intervals and `b` destination units (a zero-filled global block),
// or nullptr when none fits or (with `outOfMemory` set to true) when the block cannot be had.
std::uint8_t* BuildStretchTable(std::uint32_t a, std::uint32_t b, bool* outOfMemory = nullptr);

// The stretchers: (source, destination, width, height, new size, table). Source and destination
// may be the same buffer.
void StretchWidthInterpolated(const std::uint8_t* source, std::uint8_t* destination,
                              std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                              const std::uint8_t* table);
void StretchWidthInterpolatedMmx(const std::uint8_t* source, std::uint8_t* destination,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                                 const std::uint8_t* table);
void StretchWidthReplicated(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                            const std::uint8_t* table);
void StretchHeightInterpolated(const std::uint8_t* source, std::uint8_t* destination,
                               std::uint32_t width, std::uint32_t height, std::uint32_t newHeight,
                               const std::uint8_t* table);
void StretchHeightInterpolatedMmx(const std::uint8_t* source, std::uint8_t* destination,
                                  std::uint32_t width, std::uint32_t height,
                                  std::uint32_t newHeight, const std::uint8_t* table);
void StretchHeightReplicated(const std::uint8_t* source, std::uint8_t* destination,
                             std::uint32_t width, std::uint32_t height, std::uint32_t newHeight,
                             const std::uint8_t* table);

}  // namespace drk
