/*
 * Turns the audio chunks of an AVI into per-track lists of file ranges, cut to a span of video
 * frames, and reads them back in time order. Open does the cutting without touching sample data;
 * Next then picks the earliest pending piece across the tracks and reads it through the feed's own
 * file handle. Tracks point into the AviFile given to Open, which must stay alive and unmoved
 * while the feed is used.
 */
#include "media/audio.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/avi_riff.h"

namespace drk::media {
namespace {

// The units of `stream` before `seconds` of time, rounded to the nearest.
std::uint64_t UnitsBefore(const StreamHeader& stream, double seconds) {
  // rate / scale is units per second: at 48000 / 1, 2 seconds are 96000 units.
  return static_cast<std::uint64_t>(std::llround(seconds * stream.rate / stream.scale));
}

}  // namespace

double AudioFeed::Seconds(std::size_t track, std::uint64_t units) const {
  const StreamHeader& h = tracks_[track].stream->stream;
  return static_cast<double>(units) * h.scale / h.rate;
}

bool AudioFeed::Open(const AviFile& avi, std::uint64_t first, std::uint64_t last,
                     std::string* error) {
  tracks_.clear();
  skipped_.clear();
  const double frameSeconds =
      avi.FramesPerSecond() > 0 ? 1 / avi.FramesPerSecond() : 1.0 / kDefaultFrameRate;
  const bool cutStart = first > 0;
  // last is inclusive. With 100 frames, last = 99 cuts nothing, so sound running past the final
  // picture is kept.
  const bool cutEnd = last + 1 < avi.frames.size();
  for (const AviStream& stream : avi.streams) {
    if (!stream.audio) continue;
    const StreamHeader& h = stream.stream;
    // Both values serve as divisors in the time conversions, so neither may be zero.
    if (h.rate == 0 || h.scale == 0) {
      skipped_.push_back("stream " + std::to_string(stream.number) + " states no rate");
      continue;
    }
    const std::uint64_t from = cutStart ? UnitsBefore(h, first * frameSeconds) : 0;
    const std::uint64_t to = cutEnd ? UnitsBefore(h, (last + 1) * frameSeconds)
                                    : std::numeric_limits<std::uint64_t>::max();
    Track track;
    track.stream = &stream;
    track.header = stream.header;
    std::uint64_t at = h.start;  // input units
    for (const AviFrame& chunk : stream.chunks) {
      // A sample size of 0 marks variable-rate audio, where each chunk counts as one unit and
      // cannot be split.
      const std::uint64_t units = h.sampleSize != 0 ? chunk.size / h.sampleSize : 1;
      const std::uint64_t begin = at;
      const std::uint64_t end = at + units;
      at = end;
      if (h.sampleSize == 0) {
        if (begin >= from && begin < to)
          track.pieces.push_back({chunk.offset, chunk.size, begin - from, 1});
        continue;
      }
      // Uncut chunks keep their full size, including trailing bytes that do not fill a sample.
      if (!cutStart && !cutEnd) {
        track.pieces.push_back({chunk.offset, chunk.size, begin, units});
        continue;
      }
      // With 4-byte samples, a chunk covering units 90000 to 98000 and a cut from 96000 skips
      // 24000 bytes and keeps 2000 units, 8000 bytes, starting at output unit 0.
      const std::uint64_t keepBegin = std::max(begin, from);
      const std::uint64_t keepEnd = std::min(end, to);
      if (keepBegin >= keepEnd) continue;
      track.pieces.push_back({chunk.offset + (keepBegin - begin) * h.sampleSize,
                              static_cast<std::uint32_t>((keepEnd - keepBegin) * h.sampleSize),
                              keepBegin - from, keepEnd - keepBegin});
    }
    // dwStart: where the first piece begins on the output's time line.
    const std::uint64_t start = track.pieces.empty() ? 0 : track.pieces.front().start;
    // Byte 28 of the stream header is dwStart, a 32-bit field, hence the clamp.
    riff::Put32(track.header.data() + 28,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(start, UINT32_MAX)));
    tracks_.push_back(std::move(track));
  }
  if (tracks_.empty()) return true;
  file_.reset(std::fopen(avi.path.c_str(), "rb"));
  if (!file_) {
    *error = std::string("cannot open it again for its sound: ") + std::strerror(errno);
    tracks_.clear();
    return false;
  }
  return true;
}

bool AudioFeed::Next(double until, AudioPacket* packet, std::string* error) {
  // Lets the caller tell the end of the pieces from a failed read, as both return false.
  error->clear();
  std::size_t best = tracks_.size();
  double bestSeconds = until;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    const Track& track = tracks_[t];
    if (track.next >= track.pieces.size()) continue;
    const double seconds = Seconds(t, track.pieces[track.next].start);
    // The strict comparison excludes pieces starting exactly at until, and gives ties to the lower
    // track.
    if (seconds < bestSeconds) {
      best = t;
      bestSeconds = seconds;
    }
  }
  if (best == tracks_.size()) return false;
  Track& track = tracks_[best];
  // The position advances before the read, so a call after a failure goes on to the following
  // piece.
  const Piece& piece = track.pieces[track.next++];
  packet->track = best;
  packet->start = piece.start;
  packet->units = piece.units;
  packet->seconds = bestSeconds;
  packet->data.resize(piece.size);
  if (piece.size != 0 &&
      !riff::ReadAt(file_.get(), piece.offset, packet->data.data(), piece.size)) {
    *error = "a chunk of audio stream " + std::to_string(track.stream->number) + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace drk::media
