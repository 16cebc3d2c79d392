// SPDX-License-Identifier: BSD-2-Clause
// Where drkplay convert puts decoded frames: YUV4MPEG2 (a file or standard output), an
// uncompressed AVI with the input's sound, one PNG file per frame, or Matroska, MP4 and QuickTime
// written through FFmpeg's libraries, behind one interface. A frame is first prepared
// (turned into the bytes its container stores; Prepare changes nothing in the sink, so several
// threads may prepare frames at once) and then written, in frame order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/fields.h"
#include "media/pixels.h"

namespace drk::media {
class AudioFeed;
}  // namespace drk::media

namespace drk::tool {

class FrameHashes;

using media::AudioFeed;
using media::FieldOrder;
using media::NamedOutput;
using media::Ratio;

// kWav is the sound alone, written without decoding a frame (sound_output.h). kAviCoded is an AVI
// of pictures encoded by an FFmpeg encoder (--codec), written by FFmpeg's AVI muxer.
enum class SinkKind : std::uint8_t { kY4m, kAvi, kPng, kMkv, kMp4, kMov, kWav, kNut, kAviCoded };

// The container an output name selects: "-" or NAME.y4m, NAME.avi, a numbered PNG pattern
// ("frame%05d.png"), NAME.mkv, NAME.nut, NAME.mp4, NAME.mov or NAME.wav; a named pipe or a
// character device (/dev/null) of another name takes YUV4MPEG2, as "-" does. False for any other
// name.
bool SinkKindFor(const std::string& output, SinkKind* kind);
// The container --container names (y4m, avi, mkv, nut, mp4, mov, wav); false for another name.
bool SinkKindNamed(const std::string& container, SinkKind* kind);
// Whether the container holds sound beside the pictures.
bool SinkCarriesSound(SinkKind kind);
// Whether the container is written through FFmpeg's libraries (Matroska, NUT, MP4, QuickTime, and
// AVIs of encoded pictures).
bool SinkThroughFfmpeg(SinkKind kind);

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
  // A 625-line (PAL) capture: its colours are tagged with BT.470BG primaries, a 525-line one's
  // with SMPTE 170M.
  bool pal = false;
  // An AVI input's vprp said two fields a frame: kept in an AVI output where `fields` does not
  // tell.
  bool sourceHasTwoFields = false;
  const std::uint8_t* palette = nullptr;  // 256 RGBQUADs for 8-bit RGB frames, else nullptr
  // The sound to interleave with the frames (containers that hold sound); nullptr for none.
  AudioFeed* audio = nullptr;
  // Matroska, MP4 and QuickTime: the FFmpeg video encoder (empty: FFV1 for Matroska, libx264 for
  // MP4, ProRes 422 HQ for QuickTime) and its constant rate factor (-1: the encoder's default, 18
  // for libx264).
  std::string codec;
  int crf = -1;
  int threads = 0;     // the encoder's threads (--threads); 0: as many as it can use
  int pngLevel = 1;    // zlib level of PNG files, 0 to 9
  bool quiet = false;  // -q: the libraries say nothing either
  // --framemd5: given every picture and sound packet (Matroska, MP4, QuickTime); nullptr for none.
  FrameHashes* hashes = nullptr;
  // Container tags (name, value) of Matroska and QuickTime outputs: where the copy came from.
  std::vector<std::pair<std::string, std::string>> tags;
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
  // How the pictures are stored when they are encoded ("h264 (libx264), yuv420p"), for the
  // summary; empty when they are stored as the codec writes them.
  virtual std::string Coding() const { return {}; }
  // The decoding threads, for work of the sink's own beside the frames: `post` runs a task on one
  // of them. An empty `post`, before they end, waits for the tasks posted. The default has none.
  virtual void RunTasksWith(std::function<void(std::function<void()>)> /*post*/) {}
};

std::unique_ptr<FrameSink> MakeFrameSink(const SinkSettings& settings);

}  // namespace drk::tool
