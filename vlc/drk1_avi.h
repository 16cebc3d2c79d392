// SPDX-License-Identifier: BSD-2-Clause
//
// The DRK1 AVI demuxer's parts that need nothing of VLC: telling a DRK1 AVI from the first bytes
// of a file, and the times of the streams' chunks from media/'s reader, the order they are sent
// in and where a seek lands. The demuxer (drk1_demux.cpp) and the tests' checker of hostile files
// (tests/vlc/vlc_avi_check.cpp) share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/avi.h"

namespace drk::vlc {

// Whether the first `size` bytes of a file are the head of a RIFF AVI whose first video stream's
// format record names DRK1 (the headers list must lie within them).
bool IsDrk1AviHead(const std::uint8_t* bytes, std::size_t size);

// One stream's chunks and the time each starts at, in microseconds from the file's start.
struct ChunkTimes {
  const std::vector<drk::media::AviFrame>* chunks = nullptr;
  std::vector<std::int64_t> starts;  // one more than the chunks: the last is the stream's end
  std::size_t next = 0;              // the next chunk to send
};

// The video's frames at the file's frame rate.
ChunkTimes VideoTimes(const drk::media::AviFile& avi);
// A sound stream's chunks: fixed-size samples timed by their bytes, each chunk of other sound one
// unit of its header's rate. False when the header states no rate.
bool AudioTimes(const drk::media::AviStream& stream, ChunkTimes* times);

// The stream whose next chunk starts first (the earliest of the file), or -1 when every stream
// has ended.
int NextStream(const std::vector<const ChunkTimes*>& streams);

// Moves every stream to the chunk that holds `time` (the frame shown then, the sound playing
// then); a stream that ends before it ends.
void SeekTimes(ChunkTimes* times, std::int64_t time);

}  // namespace drk::vlc
