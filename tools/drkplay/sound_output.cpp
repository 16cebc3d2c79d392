// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/sound_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "media/audio.h"
#include "media/avi_riff.h"
#include "media/partial_outputs.h"
#include "tools/drkplay/common.h"

namespace drk::tool {

using media::AudioFeed;
using media::AudioPacket;
using media::AviFile;
using media::AviStream;
using media::kWaveFormatExtensible;
using media::kWaveFormatFloat;
using media::kWaveFormatPcm;
using media::WaveFormatName;
namespace riff = media::riff;
namespace {

// A WAV file, an OutputFile under its name only when complete: RIFF WAVE, the fmt chunk, a fact
// chunk for formats other than PCM and float (their length in sample frames), the data.
class WavWriter {
 public:
  // Writes the whole head while the sizes are still unknown: the RIFF, fact and data sizes go out
  // as zeros, and Finish patches them. Must come first, since Append and Finish use the stream and
  // offsets set here.
  bool Open(const std::string& path, const AviStream& stream, std::string* error) {
    if (!output_.OpenSeekable(path, "a WAV",
                              "its sizes are completed at the end (write .mkv to a pipe)", error)) {
      return false;
    }
    file_ = output_.Stream();
    const std::uint16_t tag = stream.wave.subFormat;
    fact_ = tag != kWaveFormatPcm && tag != kWaveFormatFloat;
    bytesPerSecond_ = stream.wave.avgBytesPerSec;
    samplesPerSecond_ = stream.wave.samplesPerSec;
    std::vector<std::uint8_t> head(12);
    Put(head, "RIFF", 0);
    Put(head, "WAVE", 8);
    Chunk(&head, "fmt ", stream.format);
    if (fact_) {
      // Taken before Chunk appends, skipping the 8 header bytes to reach the value itself. With an
      // 18-byte format record the head is 12 + 8 + 18 = 38 bytes, so the value sits at 46 and the
      // data header at 50.
      factAt_ = head.size() + 8;
      Chunk(&head, "fact", std::vector<std::uint8_t>(4, 0));
    }
    // With a 16-byte format record and no fact chunk this is 12 + 8 + 16 = 36: the size field is
    // at 40 and the sound starts at 44.
    dataAt_ = head.size();
    Chunk(&head, "data", {});
    return Write(head.data(), head.size(), error);
  }

  // Tests the limit before writing, so a refused packet leaves the file and the count as they
  // were. Taking the head's dataAt_ + 8 bytes off the limit keeps the RIFF size within 32 bits
  // too, pad byte included.
  bool Append(const std::vector<std::uint8_t>& data, std::string* error) {
    // RIFF sizes are 32 bits: a WAV holds at most 4 GiB.
    if (dataBytes_ + data.size() > std::numeric_limits<std::uint32_t>::max() - dataAt_ - 8) {
      *error = "the sound is longer than a WAV file holds (4 GiB); .mkv or .mov keep it whole";
      return false;
    }
    dataBytes_ += data.size();
    return Write(data.data(), data.size(), error);
  }

  bool Finish(std::string* error) {
    std::uint8_t size[4];
    bool ok = true;
    // The pad byte must go out before the patches, while the stream still stands at the end of the
    // data.
    if (dataBytes_ % 2 != 0) ok = std::fputc(0, file_) != EOF;
    // RIFF's size leaves out its own 8-byte header but counts the pad byte. With dataAt_ 36 and 5
    // bytes of sound it is 36 + 8 + 5 + 1 - 8 = 42, in a file of 50 bytes.
    const std::uint64_t riffSize = dataAt_ + 8 + dataBytes_ + dataBytes_ % 2 - 8;
    const auto patch = [&](std::uint64_t at, std::uint64_t value) {
      riff::Put32(size, static_cast<std::uint32_t>(value));
      // Once a step has failed, the pad byte included, the later patches neither seek nor write.
      ok = ok && fseeko(file_, static_cast<off_t>(at), SEEK_SET) == 0 &&
           std::fwrite(size, 1, 4, file_) == 4;
    };
    patch(4, riffSize);
    // The data chunk's own size leaves out the pad byte.
    patch(dataAt_ + 4, dataBytes_);
    if (fact_ && bytesPerSecond_ != 0) {
      // The length follows from the average byte rate, rounded down: 8000 bytes at 4000 bytes and
      // 8000 samples a second give 16000. Without a byte rate the field stays 0. Append's limit
      // keeps the product within 64 bits.
      patch(factAt_, dataBytes_ * samplesPerSecond_ / bytesPerSecond_);
    }
    file_ = nullptr;
    if (!ok) {
      *error = media::WriteFailure();
      output_.Abandon();
      return false;
    }
    return output_.Commit(error);
  }

 private:
  static void Put(std::vector<std::uint8_t>& bytes, const char* id, std::size_t at) {
    std::memcpy(bytes.data() + at, id, 4);
  }
  // Appends a chunk with its header and its pad byte.
  static void Chunk(std::vector<std::uint8_t>* bytes, const char* id,
                    const std::vector<std::uint8_t>& data) {
    const std::size_t at = bytes->size();
    // The resize may move the buffer, so the header is reached through the index `at` and not
    // through a pointer kept from before.
    bytes->resize(at + 8);
    Put(*bytes, id, at);
    riff::Put32(bytes->data() + at + 4, static_cast<std::uint32_t>(data.size()));
    bytes->insert(bytes->end(), data.begin(), data.end());
    if (data.size() % 2 != 0) bytes->push_back(0);
  }
  bool Write(const std::uint8_t* data, std::size_t size, std::string* error) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
      *error = media::WriteFailure();
      return false;
    }
    return true;
  }

  media::OutputFile output_;
  std::FILE* file_ = nullptr;  // output_'s stream
  bool fact_ = false;
  std::uint32_t bytesPerSecond_ = 0;
  std::uint32_t samplesPerSecond_ = 0;
  std::uint64_t factAt_ = 0;
  std::uint64_t dataAt_ = 0;  // of the data chunk's header
  // Bytes of sound appended, without the pad byte; 64 bits, so that the sum in Append's check does
  // not wrap.
  std::uint64_t dataBytes_ = 0;
};

}  // namespace

int WriteSoundOnly(const AviFile& avi, std::uint64_t first, std::uint64_t last,
                   const std::string& path, bool quiet) {
  AudioFeed feed;
  std::string error;
  if (!feed.Open(avi, first, last, &error)) return Fail(avi.path, error);
  for (const std::string& skipped : feed.Skipped()) {
    std::fprintf(stderr, "drkplay: %s: warning: the sound of %s; it is left out\n",
                 avi.path.c_str(), skipped.c_str());
  }
  // Has to come before Stream(0), which needs a track to exist.
  if (feed.TrackCount() == 0) return Fail(avi.path, "the capture has no sound for a .wav file");
  const AviStream& stream = feed.Stream(0);
  if (stream.stream.sampleSize == 0) {
    return Fail(avi.path, "the sound of stream " + std::to_string(stream.number) + " (" +
                              WaveFormatName(stream.wave.formatTag) +
                              ") has no fixed sample size; .mkv or .mov keep it");
  }
  for (std::size_t t = 1; t < feed.TrackCount(); ++t) {
    std::fprintf(stderr,
                 "drkplay: %s: note: a WAV file holds one sound; stream %d is left out (stream %d "
                 "is written)\n",
                 avi.path.c_str(), feed.Stream(t).number, stream.number);
  }
  WavWriter writer;
  if (!writer.Open(path, stream, &error)) return Fail(path, error);
  AudioPacket packet;
  std::uint64_t units = 0;
  // Infinity sets no time to stop at, so the loop runs until the feed has nothing more. False
  // means the end or a failure; `error` tells them apart after the loop.
  while (feed.Next(std::numeric_limits<double>::infinity(), &packet, &error)) {
    if (packet.track != 0) continue;
    if (!writer.Append(packet.data, &error)) return Fail(path, error);
    units += packet.units;
  }
  // Looked at before Finish, so that a failed read does not commit a shortened file as if it were
  // complete.
  if (!error.empty()) return Fail(avi.path, error);
  if (!writer.Finish(&error)) return Fail(path, error);
  if (!quiet) {
    // PCM's blocks are its samples (one of each channel); other formats code many in a block.
    const std::uint16_t tag = stream.wave.subFormat;
    const bool pcm = tag == kWaveFormatPcm || tag == kWaveFormatFloat;
    std::fprintf(stderr, "drkplay: wrote %s of stream %d (%s, %.3f s) to %s\n",
                 CountText(units, pcm ? "sample" : "block").c_str(), stream.number,
                 WaveFormatName(stream.wave.subFormat).c_str(), feed.Seconds(0, units),
                 path.c_str());
  }
  return 0;
}

}  // namespace drk::tool
