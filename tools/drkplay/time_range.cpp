// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/time_range.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

namespace drk::tool {

bool ParseTime(const std::string& text, std::int64_t* microseconds) {
  std::int64_t us = 0;
  if (text.empty() || text[0] == '-' || av_parse_time(&us, text.c_str(), 1) < 0 || us < 0) {
    return false;
  }
  *microseconds = us;
  return true;
}

void FramesInTime(std::int64_t start, std::int64_t duration, std::uint32_t rate,
                  std::uint32_t scale, std::uint64_t* first, std::uint64_t* end) {
  // Frame n starts at n * scale / rate seconds; the first frame at or after a time t is
  // ceil(t * rate / scale), in whole numbers so that a time on a frame's start picks that frame.
  const std::int64_t perSecond = static_cast<std::int64_t>(scale) * 1000000;
  const auto frameAt = [&](std::int64_t t) {
    return static_cast<std::uint64_t>(
        av_rescale_rnd(t, rate, perSecond, static_cast<AVRounding>(AV_ROUND_UP)));
  };
  *first = frameAt(start);
  *end = duration < 0 ? UINT64_MAX : frameAt(start + duration);
}

}  // namespace drk::tool
