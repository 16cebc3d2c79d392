// SPDX-License-Identifier: BSD-2-Clause
// Cutting by time: --start and --duration as ffmpeg's -ss and -t take them, mapped onto the
// stream's frames exactly.
#pragma once

#include <cstdint>
#include <string>

namespace drk::tool {

// A time in microseconds from seconds ("12", "2.5", "250ms") or a timecode
// ("[HH:]MM:SS[.frac]"), through FFmpeg's parser of durations; negative times are refused.
bool ParseTime(const std::string& text, std::int64_t* microseconds);

// The frames whose start times lie in [start, start + duration) at `rate` / `scale` frames per
// second: the first frame at or after `start`, and the frame after the last (`duration` < 0: to
// the end, `end` = UINT64_MAX).
void FramesInTime(std::int64_t start, std::int64_t duration, std::uint32_t rate,
                  std::uint32_t scale, std::uint64_t* first, std::uint64_t* end);

}  // namespace drk::tool
