// The DRK1 stream flags (biXPelsPerMeter of the video format record) against the frames: which
// frame modes a stream holds, and the flags its frames call for. Remuxers and editors rewrite the
// format record with biXPelsPerMeter = 0; the codec then builds no decode tables and refuses every
// coded frame, and skips packed 4:1:1 frames for want of the intermediate buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "media/avi.h"

namespace drk::media {

struct ModeKey {
  std::uint32_t mode;
  bool split;
  bool operator<(const ModeKey& o) const {
    return mode != o.mode ? mode < o.mode : split < o.split;
  }
};

// The frame headers of a DRK1 stream, counted.
struct FrameSurvey {
  std::map<ModeKey, std::uint64_t> modes;
  std::uint64_t unreadable = 0;  // frames too short for a header, or cut off by the file's end
  std::uint64_t coded = 0;       // frames of a coded mode (4-7, 12-15)
  std::uint64_t packed411 = 0;   // frames of mode 1
};

FrameSurvey SurveyFrames(const AviFile& avi, std::FILE* file);

// `flags` with what the frames need added: 0x800000 when any frame is coded; 0x4 when packed 4:1:1
// frames have neither 0x4 nor 0x800000 to give them the intermediate buffer. The mirror (0x20) and
// row-order (0x40) bits say how the picture was captured; nothing in the frames tells them.
std::uint32_t InferStreamFlags(std::uint32_t flags, const FrameSurvey& survey);

// What the frames say against `flags`, as a sentence ("12 frames are coded but the stream flags
// 0x00000000 lack 0x00800000; ..."), or empty when they agree.
std::string StreamFlagsContradiction(std::uint32_t flags, const FrameSurvey& survey);

// The note that goes with any inferred flags.
inline constexpr const char* kUninferableFlags =
    "the mirror (0x20) and row-order (0x40) bits cannot be inferred from the frames; give "
    "--stream-flags to set them";

// "800000", "0x800064": a hexadecimal value of up to 32 bits.
bool ParseStreamFlags(const std::string& text, std::uint32_t* flags);

// "0x00800000".
std::string FlagsText(std::uint32_t flags);

}  // namespace drk::media
