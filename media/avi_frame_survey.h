// SPDX-License-Identifier: BSD-2-Clause
// The frame headers of the DRK1 stream of an AVI, counted, for the check of its stream flags.
#pragma once

#include <cstdio>

#include "media/avi.h"
#include "media/stream_flags.h"

namespace drk::media {

FrameSurvey SurveyFrames(const AviFile& avi, std::FILE* file);

}  // namespace drk::media
