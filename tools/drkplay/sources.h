// SPDX-License-Identifier: BSD-2-Clause
// The pictures drkplay encode reads: YUV4MPEG2 4:2:2 (a file or standard input), an uncompressed
// YUY2 AVI, or the demonstration's slow pan and zoom across a photograph. Each gives YUY2 pictures,
// top row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/picture_files.h"

namespace drk::tool {

using media::AviFile;
using media::FieldOrder;
using media::FilePtr;
using media::kDefaultFrameRate;
using media::Y4mHeader;

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // False at the end; `error` names a problem, empty at a clean end.
  virtual bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) = 0;
  int width = 0;
  int height = 0;
  std::uint32_t rate = kDefaultFrameRate;
  std::uint32_t scale = 1;
  std::uint64_t frames = 0;                  // 0 when unknown
  FieldOrder fields = FieldOrder::kUnknown;  // what the input says of its pictures
  // The display aspect the input states (0:0 when it states none: a Y4M without a non-square
  // A, an AVI without a vprp chunk naming one), and its fields a frame (a vprp chunk's 1 or 2; 0
  // when it says nothing).
  media::Ratio displayAspect{0, 0};
  int fieldsPerFrame = 0;
  // What idet found, when `fields` was measured from the pictures (a YUY2 AVI whose vprp chunk
  // says two fields and not their order); empty otherwise.
  std::string fieldsMeasured;
  std::string damage;  // damage of the input found at Open, empty when none
};

class Y4mSource final : public PictureSource {
 public:
  bool Open(const std::string& path, std::string* error);
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override;

 private:
  std::FILE* file_ = nullptr;
  FilePtr owned_;
  Y4mHeader header_;
  std::vector<std::uint8_t> planes_;
};

class Yuy2AviSource final : public PictureSource {
 public:
  bool Open(const std::string& path, std::string* error);
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override;

 private:
  AviFile avi_;
  FilePtr file_;
  std::size_t next_ = 0;
};

// A slow pan and zoom across a photograph: the window keeps the output's shape, shrinks by a
// quarter and travels left to right.
class DemoSource final : public PictureSource {
 public:
  bool Open(const std::string& photo, int w, int h, int count, std::string* error);
  bool Next(std::vector<std::uint8_t>* yuy2, std::string* error) override;

 private:
  // Bilinear sample of the photograph at (fx, fy) in pixels.
  void Sample(double fx, double fy, std::uint8_t* out) const;

  int photoWidth_ = 0;
  int photoHeight_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t index_ = 0;
};

}  // namespace drk::tool
