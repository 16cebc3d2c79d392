// SPDX-License-Identifier: BSD-2-Clause
// convert --framemd5: the MD5 of every picture and sound packet of an output, written by FFmpeg's
// own framemd5 muxer into a file of drkplay's (media::OutputFile), so that it reads as
// `ffmpeg -i OUT -f framemd5 -` does. A picture is hashed as it goes to the encoder, in the
// encoder's pixel format and as FFmpeg's rawvideo packs it (each plane's rows one after another,
// unpadded): what FFmpeg decodes from a lossless output. A sound packet is hashed as the output
// stores it (copied PCM, or the AAC packets of MP4), timed in its stream's own units: for 16-bit
// PCM that is what ffmpeg's default pcm_s16le rows hash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace drk::tool {

class FrameHashes {
 public:
  explicit FrameHashes(std::string path);
  ~FrameHashes();  // a file not finished is removed
  FrameHashes(const FrameHashes&) = delete;
  FrameHashes& operator=(const FrameHashes&) = delete;

  // Streams are added in the output's order, before Begin; each answers its index.
  int AddVideo(AVPixelFormat format, int width, int height, AVRational pixelAspect,
               AVRational timeBase);
  int AddSound(const AVCodecParameters* parameters, AVRational timeBase);
  // Opens the file (as every output is opened) and writes the header lines.
  bool Begin(std::string* error);
  // A picture of video stream `stream`, `pts` in its time base.
  bool Picture(int stream, const AVFrame& frame, std::int64_t pts, std::string* error);
  // A sound packet of `stream`, timed in the time base it was added with.
  bool Sound(int stream, const AVPacket& packet, std::string* error);
  // Writes what is left and puts the file under its name.
  bool Finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace drk::tool
