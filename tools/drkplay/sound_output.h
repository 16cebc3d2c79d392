// SPDX-License-Identifier: BSD-2-Clause
// The .wav output of drkplay convert: the capture's sound alone, its samples exactly as the
// capture holds them (no frame is decoded).
#pragma once

#include <cstdint>
#include <string>

#include "media/avi.h"

namespace drk::tool {

// Writes the sound that goes with frames `first` to `last` of `avi` (all of it for the whole
// stream) into the WAV file `path`: the first audio stream's format record as it stands and its
// bytes unchanged; further audio streams are named and left out. Answers 0 or the exit status of
// the error; `quiet` leaves out the summary.
int WriteSoundOnly(const media::AviFile& avi, std::uint64_t first, std::uint64_t last,
                   const std::string& path, bool quiet);

}  // namespace drk::tool
