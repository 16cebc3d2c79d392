// Where drkplay convert puts decoded frames: YUV4MPEG2 (a file or standard output), an
// uncompressed AVI, or one PNG file per frame, behind one interface. A frame is first prepared
// (turned into the bytes its container stores; Prepare changes nothing in the sink, so several
// threads may prepare frames at once) and then written, in frame order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/drkplay/pixels.h"

namespace drk::tool {

enum class SinkKind : std::uint8_t { kY4m, kAvi, kPng };

// The container an output name selects: "-" or NAME.y4m, NAME.avi, or a numbered PNG pattern
// ("frame%05d.png"). False for any other name.
bool SinkKindFor(const std::string& output, SinkKind* kind);

struct SinkSettings {
  SinkKind kind = SinkKind::kY4m;
  std::string path;                      // the file, "-", or the PNG name pattern
  const OutputFormat* format = nullptr;  // the frames' layout as the codec writes them
  int width = 0;
  int height = 0;
  std::uint32_t rate = 0;  // frames per second as rate / scale
  std::uint32_t scale = 1;
  const std::uint8_t* palette = nullptr;  // 256 RGBQUADs for 8-bit RGB frames, else nullptr
  int pngLevel = 1;                       // zlib level of PNG files, 0 to 9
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
