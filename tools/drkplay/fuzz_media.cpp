// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target of drkplay's outputs with sound (built with the others in fuzz/, its inputs in
// fuzz/corpus/fuzz_media and fuzz/regressions/fuzz_media; it lives here, beside the sinks it
// drives). The input describes a capture (its video header,
// audio streams with their stream headers and format records, and chunks of either), which is
// written as an AVI, read back as convert reads it, and converted into Matroska, MP4 or AVI in a
// scratch folder. Its YUY2 frames need no codec, so the time goes into the sinks, the sound's
// decoding and resampling, and FFmpeg's muxers. The run limits (time, memory, the largest
// allocation) make a sound whose headers blow its output up a finding, like a crash.
//
// Input, little-endian:
//   u8 sink (% 3: Matroska, MP4, AVI)   u8 width/2 - 1 (% 8)   u8 height/2 - 1 (% 8)
//   u32 video rate   u32 video scale   u8 audio streams (% 3)
//   each stream: u8 format (an index into kTags, or past it: a u16 tag follows), u16 channels,
//     u32 nSamplesPerSec, u32 nAvgBytesPerSec, u16 nBlockAlign, u16 wBitsPerSample,
//     u8 cbSize (% 48) and its bytes, u32 dwScale, u32 dwRate, u32 dwStart, u32 dwSampleSize
//   u8 chunks (% 32), each: u8 stream (% (streams + 1); 0 the video), u16 size (% 8192), bytes
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/audio.h"
#include "media/avi.h"
#include "media/pixels.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/fuzz_scratch.h"
#include "tools/drkplay/sinks.h"

namespace {

namespace fs = std::filesystem;
using namespace drk::media;

// Little-endian numbers and byte runs from the front of the input, zeros once it runs out.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  // Up to `count` bytes (fewer at the end of the input); `*taken` receives how many.
  const std::uint8_t* Take(std::size_t count, std::size_t* taken) {
    *taken = std::min(count, size_ - position_);
    const std::uint8_t* start = data_ + position_;
    position_ += *taken;
    return start;
  }

 private:
  std::uint64_t Number(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes && position_ < size_; ++i) {
      value |= static_cast<std::uint64_t>(data_[position_++]) << (8 * i);
    }
    return value;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Format tags whose decoders FFmpeg has, and which captures carry.
constexpr std::uint16_t kTags[] = {0x0001, 0x0003, 0xFFFE, 0x0002, 0x0011, 0x0006, 0x0007,
                                   0x0031, 0x0050, 0x0055, 0x00FF, 0x0401, 0x2000, 0x0160};
constexpr std::size_t kMaxChunks = 32;
constexpr std::uint16_t kMaxChunkBytes = 8192;

fs::path g_dir;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

struct Sound {
  AviStreamOptions options;
  std::uint32_t sampleSize = 0;
};

Sound ReadSound(ByteReader& in) {
  Sound s;
  const std::uint8_t pick = in.U8();
  const std::uint16_t tag = pick < std::size(kTags) ? kTags[pick] : in.U16();
  const std::uint16_t channels = in.U16();
  const std::uint32_t samplesPerSec = in.U32();
  const std::uint32_t avgBytesPerSec = in.U32();
  const std::uint16_t blockAlign = in.U16();
  const std::uint16_t bits = in.U16();
  const std::size_t extra = in.U8() % 48;
  s.options.format.assign(18 + extra, 0);
  std::uint8_t* f = s.options.format.data();
  Put16(f, tag);
  Put16(f + 2, channels);
  Put32(f + 4, samplesPerSec);
  Put32(f + 8, avgBytesPerSec);
  Put16(f + 12, blockAlign);
  Put16(f + 14, bits);
  Put16(f + 16, static_cast<std::uint32_t>(extra));
  std::size_t taken = 0;
  const std::uint8_t* bytes = in.Take(extra, &taken);
  std::copy(bytes, bytes + taken, f + 18);
  s.options.header.assign(kStreamHeaderBytes, 0);
  std::uint8_t* h = s.options.header.data();
  Put32(h, FourCC('a', 'u', 'd', 's'));
  Put32(h + 20, in.U32());  // dwScale
  Put32(h + 24, in.U32());  // dwRate
  Put32(h + 28, in.U32());  // dwStart
  s.sampleSize = in.U32();
  Put32(h + 44, s.sampleSize);
  return s;
}

// Writes the capture the input describes to `path`; false when the writer refuses it.
bool WriteCapture(ByteReader& in, const std::string& path, int width, int height) {
  AviWriterOptions options;
  BitmapHeader header;
  header.width = width;
  header.height = height;
  header.bitCount = 16;
  header.compression = FourCC('Y', 'U', 'Y', '2');
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(header, options.format.data());
  options.handler = header.compression;
  options.rate = in.U32();
  options.scale = in.U32();
  std::vector<Sound> sounds(in.U8() % 3);
  for (Sound& s : sounds) {
    s = ReadSound(in);
    options.streams.push_back(s.options);
  }
  AviWriter writer;
  std::string error;
  if (!writer.Open(path, options, &error)) return false;
  const std::size_t frameBytes = static_cast<std::size_t>(2 * width * height);
  bool anyFrame = false;
  const std::size_t chunks = in.U8() % kMaxChunks;
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t stream = in.U8() % (sounds.size() + 1);
    std::size_t size = in.U16() % kMaxChunkBytes;
    const std::uint8_t* bytes = in.Take(size, &size);
    bool ok = true;
    if (stream == 0) {
      ok = writer.WriteFrame(bytes, size, true, &error);
      anyFrame = true;
    } else {
      const std::uint32_t unit = sounds[stream - 1].sampleSize;
      ok = writer.WriteChunk(static_cast<int>(stream), bytes, size, unit != 0 ? size / unit : 1,
                             &error);
    }
    if (!ok) return false;
  }
  if (!anyFrame) {
    const std::vector<std::uint8_t> grey(frameBytes, 0x80);
    if (!writer.WriteFrame(grey.data(), grey.size(), true, &error)) return false;
  }
  return writer.Finish(&error);
}

// What convert does with the capture once its frames are decoded: the frame rate settled, the
// sound cut to the frames (and for Matroska and MP4 ended a frame after the last), every frame
// written through the sink.
void Convert(const std::string& input, drk::tool::SinkKind kind, const std::string& output) {
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(input, &avi, &file, &error) || avi.frames.empty()) return;
  if (!PlausibleFrameRate(avi.rate, avi.scale)) {
    avi.rate = kDefaultFrameRate;
    avi.scale = 1;
  }
  const std::uint64_t last = avi.frames.size() - 1;
  AudioFeed audio;
  if (!audio.Open(avi, 0, last, &error)) return;
  const bool ffmpeg = kind != drk::tool::SinkKind::kAvi;
  if (ffmpeg) audio.EndAt(static_cast<double>(last + 2) / avi.FramesPerSecond());
  drk::tool::SinkSettings settings;
  settings.kind = kind;
  settings.path = output;
  settings.format = FindNamedOutput("yuy2");
  settings.width = avi.header.width;
  settings.height = avi.header.height;
  drk::tool::StreamRate(avi, &settings.rate, &settings.scale);
  settings.threads = 1;
  if (audio.TrackCount() > 0) settings.audio = &audio;
  std::unique_ptr<drk::tool::FrameSink> sink = drk::tool::MakeFrameSink(settings);
  if (!sink->Open(&error)) return;
  const std::size_t frameBytes = static_cast<std::size_t>(2 * settings.width * settings.height);
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> packet;
  for (std::uint64_t i = 0; i <= last; ++i) {
    // A frame as a decoder leaves it: the chunk's bytes, the rest of the picture grey.
    ReadAviFrame(file.get(), avi.frames[i], &frame);
    frame.resize(frameBytes, 0x80);
    if (!sink->Prepare(frame.data(), true, &packet, &error) || !sink->Write(i, packet, &error)) {
      return;
    }
  }
  sink->Finish(&error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drk::tool::RouteFfmpegLog(false);
  g_dir = drk::tool::MakeScratchFolder("fuzz_media");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  static constexpr drk::tool::SinkKind kKinds[] = {
      drk::tool::SinkKind::kMkv, drk::tool::SinkKind::kMp4, drk::tool::SinkKind::kAvi};
  static constexpr const char* kNames[] = {"out.mkv", "out.mp4", "out.avi"};
  const std::size_t sink = in.U8() % 3;
  const int width = 2 * (1 + in.U8() % 8);
  const int height = 2 * (1 + in.U8() % 8);
  const std::string input = (g_dir / "in.avi").string();
  const std::string output = (g_dir / kNames[sink]).string();
  if (WriteCapture(in, input, width, height)) Convert(input, kKinds[sink], output);
  std::error_code ignored;
  fs::remove(input, ignored);
  fs::remove(output, ignored);
  return 0;
}
