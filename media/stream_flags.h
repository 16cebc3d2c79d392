// SPDX-License-Identifier: BSD-2-Clause
// The DRK1 stream flags (biXPelsPerMeter of the video format record) against the frames.
// Remuxers and editors rewrite the format record with biXPelsPerMeter = 0. What that loses of
// 0x800000 (coded frames) and 0x4 (4:1:1 buffer) the codec makes up itself: it builds the decode
// tables at the first coded frame and the intermediate buffer at the first frame that needs it.
// The mirror (0x20) and row-order (0x40) bits say how the picture was captured; nothing in the
// frames tells them, and the codec follows them as given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/fields.h"

namespace drk::media {

// The bytes of a DRK1 frame's header: what a survey reads of each frame.
inline constexpr std::size_t kFrameHeadBytes = 8;

struct ModeKey {
  std::uint32_t mode;
  bool split;
  bool operator<(const ModeKey& o) const {
    return mode != o.mode ? mode < o.mode : split < o.split;
  }
};

// The frame headers of a DRK1 stream, counted, as the codec reads them (drkplay1_frame_inspect).
struct FrameSurvey {
  std::map<ModeKey, std::uint64_t> modes;
  // The first header of each mode, for what the codec makes of such frames.
  std::map<ModeKey, std::array<std::uint8_t, kFrameHeadBytes>> heads;
  std::uint64_t unreadable = 0;  // frames too short for a header, or cut off by the file's end
  std::uint64_t coded = 0;       // frames of a coded mode (4-7, 12-15)
  std::uint64_t packed411 = 0;   // frames of mode 1
};

// Counts the header of one frame of `size` bytes (unreadable when it has none).
void CountFrame(const std::uint8_t* data, std::size_t size, FrameSurvey* survey);

// What the programs that decode a DRK1 stream work out from the flags they hand the codec (the
// format record's or the user's, given to the codec as they are) and the frames they have seen.
struct StreamFlagsCheck {
  // 0x40: the codec leaves a coded frame's first decoded row first.
  bool rowsInDecodeOrder = false;
  // The flags with what the frames need added: 0x800000 when any frame is coded; 0x4 when packed
  // 4:1:1 frames have neither 0x4 nor 0x800000. What repair writes into the file, for the
  // programs that read the flags themselves.
  std::uint32_t framesCallFor = 0;
  // What the frames say against the flags, as a sentence ("12 frames are coded but the stream
  // flags 0x00000000 lack 0x00800000 (coded frames); the frames call for 0x00800000"), or empty
  // when they agree. The programs warn with it.
  std::string contradiction;
};

StreamFlagsCheck CheckStreamFlags(std::uint32_t flags, const FrameSurvey& survey);

// Where a DRK1 stream's flags and chroma mode come from: its video format record's two fields, or
// the stream block after the record's header where the flags field is 0 (a file a remuxer
// rewrote), as the public interface reads them.
struct RecordSettings {
  std::uint32_t flags = 0;       // the stream flags the record stands for
  std::uint32_t chromaMode = 0;  // its chroma mode (biYPelsPerMeter's value)
  bool hasBlock = false;         // the record carries the stream block
  bool fromBlock = false;        // and the flags and chroma mode are the block's
};
RecordSettings RecordSettingsOf(const std::vector<std::uint8_t>& format);

// The video format record `format` (the header and what follows it) with `flags` and
// `chromaMode` in its two fields and in a stream block right after the 40-byte header, which
// replaces one the record carries there; anything after that is kept behind the block. biSize
// counts the block. A record shorter than 40 bytes is returned as it is.
std::vector<std::uint8_t> WithStreamBlock(const std::vector<std::uint8_t>& format,
                                          std::uint32_t flags, std::uint32_t chromaMode);

// The note that goes with any inferred flags.
inline constexpr const char* kUninferableFlags =
    "the mirror (0x20) and row-order (0x40) bits cannot be inferred from the frames: if frame 0 "
    "shows upside down, mark the file once with drkplay repair --top-down (left and right "
    "swapped: --mirror), or give --stream-flags";

// "800000", "0x800064": a hexadecimal value of up to 32 bits.
bool ParseStreamFlags(const std::string& text, std::uint32_t* flags);

// "0x00800000".
std::string FlagsText(std::uint32_t flags);

// What the split-field frames of a stream say of its pictures' fields, as the codec delivers
// them for the stream flags it is given and its Split3D setting: the order of its split coded
// frames and of its split packed 4:1:1 frames (kUnknown where there are none), and the order of the
// kind with more frames.
struct SplitFields {
  std::uint64_t codedFrames = 0;
  std::uint64_t packedFrames = 0;
  FieldOrder coded = FieldOrder::kUnknown;
  FieldOrder packed = FieldOrder::kUnknown;
  FieldOrder order = FieldOrder::kUnknown;
  bool Disagree() const { return codedFrames != 0 && packedFrames != 0 && coded != packed; }
};
SplitFields SplitFieldsOf(const FrameSurvey& survey, std::uint32_t streamFlags, int width,
                          int height);

// The fields of a picture as the codec describes a frame: kUnknown without split fields.
FieldOrder FieldsOf(const Drkplay1FrameInfo& info);

}  // namespace drk::media
