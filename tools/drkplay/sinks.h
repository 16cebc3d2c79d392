// Where drkplay convert puts decoded frames: YUV4MPEG2 (a file or standard output), an
// uncompressed AVI with the input's sound, one PNG file per frame, or Matroska and MP4 written
// through FFmpeg's libraries, behind one interface. A frame is first prepared
// (turned into the bytes its container stores; Prepare changes nothing in the sink, so several
// threads may prepare frames at once) and then written, in frame order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/fields.h"
#include "media/pixels.h"

namespace drk::media {
class AudioFeed;
}  // namespace drk::media

namespace drk::tool {

using media::AudioFeed;
using media::FieldOrder;
using media::NamedOutput;
using media::Ratio;

enum class SinkKind : std::uint8_t { kY4m, kAvi, kPng, kMkv, kMp4 };

// The container an output name selects: "-" or NAME.y4m, NAME.avi, a numbered PNG pattern
// ("frame%05d.png"), NAME.mkv or NAME.mp4. False for any other name.
bool SinkKindFor(const std::string& output, SinkKind* kind);
// Whether the container holds sound.
bool SinkCarriesSound(SinkKind kind);

struct SinkSettings {
  SinkKind kind = SinkKind::kY4m;
  std::string path;                     // the file, "-", or the PNG name pattern
  const NamedOutput* format = nullptr;  // the frames' layout as the codec writes them
  int width = 0;
  int height = 0;
  std::uint32_t rate = 0;  // frames per second as rate / scale
  std::uint32_t scale = 1;
  // How the pictures are scanned (tagged in every container that says it) and their pixels' shape.
  FieldOrder fields = FieldOrder::kUnknown;
  Ratio pixelAspect;
  // An AVI input's vprp said two fields a frame: kept in an AVI output where `fields` does not
  // tell.
  bool sourceHasTwoFields = false;
  const std::uint8_t* palette = nullptr;  // 256 RGBQUADs for 8-bit RGB frames, else nullptr
  // The sound to interleave with the frames (containers that hold sound); nullptr for none.
  AudioFeed* audio = nullptr;
  // Matroska and MP4: the FFmpeg video encoder (empty: FFV1 for Matroska, libx264 for MP4) and
  // its constant rate factor (-1: the encoder's default, 18 for libx264).
  std::string codec;
  int crf = -1;
  int threads = 0;   // the encoder's threads (--threads); 0: as many as it can use
  int pngLevel = 1;  // zlib level of PNG files, 0 to 9
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Open(std::string* error) = 0;
  // `frame` is in the codec's layout, its top row first or (`topRowFirst` false) last; `packet`
  // receives what Write stores, upright.
  virtual bool Prepare(const std::uint8_t* frame, bool topRowFirst,
                       std::vector<std::uint8_t>* packet, std::string* error) const = 0;
  // Stores frame `number` (the input's numbering, which names PNG files).
  virtual bool Write(std::uint64_t number, const std::vector<std::uint8_t>& packet,
                     std::string* error) = 0;
  // Completes the output; without it a file sink leaves nothing under its final name.
  virtual bool Finish(std::string* error) = 0;
};

std::unique_ptr<FrameSink> MakeFrameSink(const SinkSettings& settings);

}  // namespace drk::tool
