// SPDX-License-Identifier: BSD-2-Clause
#include "media/audio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "media/avi_riff.h"

namespace drk::media {
namespace {

// The units of `stream` before `seconds` of time, rounded to the nearest (all of them for a time
// past what 64 bits count).
std::uint64_t UnitsBefore(const StreamHeader& stream, double seconds) {
  // An infinite or NaN product also fails the comparison below, so it never reaches the integer
  // cast; EndAt can therefore pass an infinite time. With rate 44100 and scale 1, 2 seconds give
  // 88200 units.
  const double units = std::round(seconds * stream.rate / stream.scale);
  if (!(units < 0x1p64)) return std::numeric_limits<std::uint64_t>::max();
  return units > 0 ? static_cast<std::uint64_t>(units) : 0;
}

}  // namespace

// Dividing by the rate is sound because Open leaves out streams whose rate or scale is 0.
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
  // Without an end cut `to` stays at the maximum, so sound that outlasts the pictures is kept.
  const bool cutEnd = last + 1 < avi.frames.size();
  for (const AviStream& stream : avi.streams) {
    if (!stream.audio) continue;
    const StreamHeader& h = stream.stream;
    if (h.rate == 0 || h.scale == 0) {
      skipped_.push_back("stream " + std::to_string(stream.number) + " states no rate");
      continue;
    }
    const std::uint64_t from = cutStart ? UnitsBefore(h, first * frameSeconds) : 0;
    const std::uint64_t to = cutEnd ? UnitsBefore(h, (last + 1) * frameSeconds)
                                    : std::numeric_limits<std::uint64_t>::max();
    Track track;
    // Only a pointer is kept, so `avi` and its stream list must outlive the feed's use of this
    // track.
    track.stream = &stream;
    track.header = stream.header;
    std::uint64_t at = h.start;  // input units
    for (const AviFrame& chunk : stream.chunks) {
      // A chunk of variable-rate audio counts as one unit, whatever its size.
      const std::uint64_t units = h.sampleSize != 0 ? chunk.size / h.sampleSize : 1;
      const std::uint64_t begin = at;
      const std::uint64_t end = at + units;
      at = end;
      if (h.sampleSize == 0) {
        if (begin >= from && begin < to)
          track.pieces.push_back({chunk.offset, chunk.size, begin - from, 1});
        continue;
      }
      // Uncut, a chunk is kept as it is, including bytes past its last whole sample, which the
      // clipping below would drop.
      if (!cutStart && !cutEnd) {
        track.pieces.push_back({chunk.offset, chunk.size, begin, units});
        continue;
      }
      // At 25 frames a second, `first` = 50 puts `from` at 88200 for 44100 Hz. A chunk of 1000
      // four-byte samples beginning at 88000 then skips 200 samples (800 bytes) and keeps 800
      // (3200 bytes), starting at output unit 0.
      const std::uint64_t keepBegin = std::max(begin, from);
      const std::uint64_t keepEnd = std::min(end, to);
      if (keepBegin >= keepEnd) continue;
      track.pieces.push_back({chunk.offset + (keepBegin - begin) * h.sampleSize,
                              static_cast<std::uint32_t>((keepEnd - keepBegin) * h.sampleSize),
                              keepBegin - from, keepEnd - keepBegin});
    }
    // dwStart: where the first piece begins on the output's time line.
    const std::uint64_t start = track.pieces.empty() ? 0 : track.pieces.front().start;
    // Offset 28 is dwStart in the stream header; the patch goes into the track's own copy, so the
    // input's header stays as read.
    riff::Put32(track.header.data() + 28,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(start, UINT32_MAX)));
    tracks_.push_back(std::move(track));
  }
  if (tracks_.empty()) return true;
  file_.reset(std::fopen(avi.path.c_str(), "rb"));
  if (!file_) {
    *error = std::string("cannot open it again for its sound: ") + std::strerror(errno);
    // After a failure no track is left that could be read without a file.
    tracks_.clear();
    return false;
  }
  return true;
}

bool AudioFeed::Next(double until, AudioPacket* packet, std::string* error) {
  error->clear();
  std::size_t best = tracks_.size();
  // Starting from `until` with a strict comparison leaves a piece at exactly `until` for a later
  // call, and gives a tie to the lower track number.
  double bestSeconds = until;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    const Track& track = tracks_[t];
    if (track.next >= track.pieces.size()) continue;
    const double seconds = Seconds(t, track.pieces[track.next].start);
    if (seconds < bestSeconds) {
      best = t;
      bestSeconds = seconds;
    }
  }
  if (best == tracks_.size()) return false;
  Track& track = tracks_[best];
  packet->track = best;
  packet->seconds = bestSeconds;
  // The position moves on even when the read fails, so another call goes on to the following
  // piece.
  return Read(track, track.pieces[track.next++], packet, error);
}

bool AudioFeed::Read(const Track& track, const Piece& piece, AudioPacket* packet,
                     std::string* error) {
  packet->start = piece.start;
  packet->units = piece.units;
  packet->data.resize(piece.size);
  // An empty chunk needs no read and still succeeds, with empty data.
  if (piece.size != 0 &&
      !riff::ReadAt(file_.get(), piece.offset, packet->data.data(), piece.size)) {
    *error = "a chunk of audio stream " + std::to_string(track.stream->number) + " cannot be read";
    return false;
  }
  return true;
}

std::size_t AudioFeed::PacketsLeft(std::size_t track) const {
  // This cannot wrap below zero: Next advances only while pieces remain, and EndAt clamps `next`
  // to the shortened list.
  return tracks_[track].pieces.size() - tracks_[track].next;
}

bool AudioFeed::Peek(std::size_t track, std::size_t index, AudioPacket* packet,
                     std::string* error) {
  error->clear();
  const Track& t = tracks_[track];
  // `index` must be below PacketsLeft(track); it is not checked here.
  const Piece& piece = t.pieces[t.next + index];
  packet->track = track;
  packet->seconds = Seconds(track, piece.start);
  return Read(t, piece, packet, error);
}

void AudioFeed::EndAt(double seconds) {
  // The end only moves earlier: after 10 seconds, a call with 12 changes nothing.
  end_ = std::min(end_, seconds);
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    Track& track = tracks_[t];
    const StreamHeader& h = track.stream->stream;
    const std::uint64_t to = UnitsBefore(h, end_);
    const std::size_t before = track.pieces.size();
    bool trimmed = false;
    while (!track.pieces.empty() && track.pieces.back().start >= to) track.pieces.pop_back();
    if (!track.pieces.empty() && h.sampleSize != 0) {
      Piece& last = track.pieces.back();
      // The last piece left starts before `to`, so at least one sample remains. With `to` at
      // 44100, a piece of 1000 four-byte samples from 44000 keeps 100 samples, 400 bytes.
      if (last.start + last.units > to) {
        last.units = to - last.start;
        last.size = static_cast<std::uint32_t>(last.units * h.sampleSize);
        trimmed = true;
      }
    }
    // Pieces already handed out may have been dropped too, which would leave `next` past the end.
    track.next = std::min(track.next, track.pieces.size());
    // An earlier cut stays recorded when a later call removes nothing.
    track.cut = track.cut || trimmed || track.pieces.size() != before;
  }
}

}  // namespace drk::media
