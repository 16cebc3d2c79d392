// SPDX-License-Identifier: BSD-2-Clause
// The frame loop of drkplay convert: frames are read in order, decoded and prepared for their
// container on worker threads (each with its own codec instance), and written in order. At most a
// window of frames (two more than the threads) is in flight, so memory stays bounded whatever the
// length. The workers also run the tasks the sink posts (FrameSink::RunTasksWith).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media/avi.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/sinks.h"

namespace drk::tool {

using media::AviFile;

struct FrameLoopSettings {
  const AviFile* avi = nullptr;
  std::FILE* file = nullptr;
  std::uint64_t first = 0;  // the range to decode, both ends included
  std::uint64_t last = 0;
  bool rowsInDecodeOrder = false;  // stream flag 0x40, as the codec was given it
  bool quiet = false;
  std::size_t blankBytes = 0;  // of a frame at the output's size, in the codec's layout
};

// Frame `first` as decoded while the format was settled, by decoders[0].
struct FirstFrame {
  std::vector<std::uint8_t> data;
  bool read = false;
  int result = 0;
  std::string message;  // the codec's, when it did not decode it
};

struct LoopResult {
  std::uint64_t written = 0;
  std::string frameProblem;  // why the loop stopped early, empty when it did not
  std::string sinkError;     // a frame that could not be prepared or written
};

// Decodes and writes the frames. `decoders` are begun with the same format; one worker thread
// runs per decoder beyond the first frame (none when there is one decoder: the frames are then
// decoded on the calling thread).
LoopResult DecodeFrames(const FrameLoopSettings& settings,
                        std::vector<std::unique_ptr<DecoderInstance>>& decoders, FirstFrame& first,
                        FrameSink& sink);

}  // namespace drk::tool
