// SPDX-License-Identifier: BSD-2-Clause
// Matroska, MP4 and QuickTime outputs of drkplay convert, written through FFmpeg's libraries: the
// decoded pictures encoded (FFV1, lossless, for Matroska; H.264 through libx264 for MP4; ProRes
// 422 HQ for QuickTime; or any video encoder FFmpeg offers), the input's sound copied (Matroska,
// QuickTime) or encoded to AAC (MP4). Only the
// writing goes through FFmpeg; the AVI is read by drkplay's own reader.
#pragma once

// <cstdint> first: FFmpeg's headers take UINT64_C from it in C++.
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include "media/avi.h"
#include "media/pixels.h"
#include "tools/drkplay/sinks.h"

namespace drk::tool {

std::unique_ptr<FrameSink> MakeFfmpegSink(const SinkSettings& settings);

// Whether FFmpeg offers a video encoder called `name`.
bool FfmpegHasVideoEncoder(const std::string& name);
// Whether the container of `kind` (Matroska, MP4, QuickTime) holds what `encoder` makes, by the
// muxer's own answer; `error` says why not.
bool FfmpegContainerHolds(SinkKind kind, const std::string& encoder, std::string* error);

// The planes drkplay's FFmpeg outputs make of each layout before the encoder's own conversion:
// 4:2:2, 4:2:0 and 4:1:0 YUV as they are, RGB of any depth (and 8-bit) as 24-bit RGB.
AVPixelFormat PreparedFormat(const media::NamedOutput& format);

// The write callback of an AVIOContext over a descriptor (`opaque` points at the int): writes all
// of `data`, again after a signal; a failure is noted for the output (media::NoteWriteFailure)
// and answered as FFmpeg's error code.
int WriteToDescriptor(void* opaque, std::uint8_t* data, int size);

// The codec of an AVI audio stream's WAVEFORMATEX: PCM and float by their bits, the rest through
// FFmpeg's table of RIFF tags; AV_CODEC_ID_NONE when FFmpeg knows none.
AVCodecID AudioCodecId(const media::WaveFormat& w);

}  // namespace drk::tool
