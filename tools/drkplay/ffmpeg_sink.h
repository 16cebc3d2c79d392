// Matroska and MP4 outputs of drkplay convert, written through FFmpeg's libraries: the decoded
// pictures encoded (FFV1, lossless, for Matroska; H.264 through libx264 for MP4; or any video
// encoder FFmpeg offers), the input's sound copied (Matroska) or encoded to AAC (MP4). Only the
// writing goes through FFmpeg; the AVI is read by drkplay's own reader.
#pragma once

#include <memory>
#include <string>

#include "tools/drkplay/sinks.h"

namespace drk::tool {

std::unique_ptr<FrameSink> MakeFfmpegSink(const SinkSettings& settings);

// Whether FFmpeg offers a video encoder called `name`.
bool FfmpegHasVideoEncoder(const std::string& name);

}  // namespace drk::tool
