// SPDX-License-Identifier: BSD-2-Clause
// The picture files beside AVI: YUV4MPEG2 (the pipe format ffmpeg reads and writes) and PNG
// (through libpng). Files are written under a temporary name and renamed when complete; standard
// output is written as it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/fields.h"
#include "media/partial_outputs.h"

namespace drk::media {

enum class Y4mChroma : std::uint8_t { k422, k420, kMono, kOther };

struct Y4mHeader {
  int width = 0;
  int height = 0;
  std::uint32_t rateNum = kDefaultFrameRate;
  std::uint32_t rateDen = 1;
  Y4mChroma chroma = Y4mChroma::k420;  // the format's default when C is absent
  std::string chromaText = "420jpeg";
  // I: t and b for interlaced pictures; p (as for kProgressive) for the rest, and read as kUnknown
  // when absent or "?". Stacked fields are written p: no rows of two fields interleave.
  FieldOrder fields = FieldOrder::kUnknown;
  Ratio aspect;  // A: the pixel aspect; 1:1 when absent or 0:0 (unknown)
};

// Bytes of one frame's planes.
std::size_t Y4mFrameBytes(const Y4mHeader& header);

// Reads the stream header line. False with `error` for anything that is not a YUV4MPEG2 header
// with a usable size (1 to 16384 each way).
bool ReadY4mHeader(std::FILE* file, Y4mHeader* header, std::string* error);
// Reads one frame's planes. False at the end; `error` is empty at a clean end (no bytes left) and
// names the problem for a frame that is cut short or a bad frame line.
bool ReadY4mFrame(std::FILE* file, const Y4mHeader& header, std::vector<std::uint8_t>* planes,
                  std::string* error);

// Writes YUV4MPEG2 to a file (an OutputFile: a named pipe directly) or, for "-", to standard
// output.
class Y4mWriter {
 public:
  Y4mWriter() = default;
  Y4mWriter(const Y4mWriter&) = delete;
  Y4mWriter& operator=(const Y4mWriter&) = delete;
  ~Y4mWriter();
  bool Open(const std::string& path, const Y4mHeader& header, std::string* error);
  bool WriteFrame(const std::uint8_t* planes, std::size_t size, std::string* error);
  bool Finish(std::string* error);

 private:
  OutputFile output_;
  std::FILE* file_ = nullptr;  // output_'s stream
};

// Reads a PNG as 8-bit RGB rows, top row first.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb,
             std::string* error);
// The PNG file of 8-bit RGB rows, or with `palette` (256 RGBQUADs, as a DIB holds them) palette
// indices, one byte per pixel, at zlib `level` 0 to 9, in memory. `bottomUp`: the rows are in
// memory from the picture's last row up. Pixels that are not square (`pixelAspect`, their width
// to their height) are stated in a pHYs chunk of no unit, as viewers and ffmpeg read it. Safe to
// call from several threads at once.
bool EncodePng(int width, int height, const std::uint8_t* pixels, const std::uint8_t* palette,
               bool bottomUp, int level, std::vector<std::uint8_t>* out, std::string* error,
               Ratio pixelAspect = Ratio{});
// A file name pattern with one printf-style number ("frame%05d.png"); false when `pattern` has
// none, more than one, or another conversion.
bool IsFramePattern(const std::string& pattern);
std::string FrameFileName(const std::string& pattern, std::uint64_t number);

}  // namespace drk::media
