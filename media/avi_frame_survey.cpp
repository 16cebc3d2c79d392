// SPDX-License-Identifier: BSD-2-Clause
#include "media/avi_frame_survey.h"

#include <vector>

namespace drk::media {

// Tallies the frames' headers into one survey, reading at most kFrameHeadBytes of each frame.
FrameSurvey SurveyFrames(const AviFile& avi, std::FILE* file) {
  FrameSurvey survey;
  std::vector<std::uint8_t> head;
  for (const AviFrame& frame : avi.frames) {
    AviFrame first = frame;
    first.size = static_cast<std::uint32_t>(kFrameHeadBytes);
    // The frame's own size is tested first, since a shorter frame's read would take in bytes that
    // follow it.
    if (frame.size < kFrameHeadBytes || !ReadAviFrame(file, first, &head)) {
      ++survey.unreadable;
      continue;
    }
    CountFrame(head.data(), head.size(), &survey);
  }
  return survey;
}

}  // namespace drk::media
