// SPDX-License-Identifier: BSD-2-Clause
// The sound of a capture on its way into an output: the audio streams of the input AVI, cut to the
// frames converted, handed out chunk by chunk in time order so that a sink can interleave them
// with the pictures. The chunks are the input's bytes, unchanged, except where a frame range cuts
// through one (then whole blocks of fixed-size samples are kept; a chunk of variable-rate audio is
// kept when it starts inside the range).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "media/avi.h"

namespace drk::media {

struct AudioPacket {
  std::size_t track = 0;
  std::vector<std::uint8_t> data;
  std::uint64_t start = 0;  // in the stream's units from the output's time 0
  std::uint64_t units = 0;  // samples, or 1 for a chunk of variable-rate audio
  double seconds = 0;       // `start` in seconds
};

class AudioFeed {
 public:
  // The audio streams of `avi` for the video frames `first` to `last`: from the start of the file
  // when `first` is 0, to its end when `last` is the last frame. Streams without a rate are left
  // out (named in `Skipped`). False with `error` when the file cannot be opened again.
  bool Open(const AviFile& avi, std::uint64_t first, std::uint64_t last, std::string* error);

  std::size_t TrackCount() const { return tracks_.size(); }
  const AviStream& Stream(std::size_t track) const { return *tracks_[track].stream; }
  // The stream header for the output: the input's, its dwStart moved for a cut (the writer sets
  // dwLength).
  const std::vector<std::uint8_t>& Header(std::size_t track) const { return tracks_[track].header; }
  // The stream numbers of audio streams that cannot be carried, with why.
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // Seconds of `units` of the track's units.
  double Seconds(std::size_t track, std::uint64_t units) const;

  // The next packet of any track that starts before `until` seconds, the earliest first; false
  // when there is none (`error` empty) or a chunk cannot be read (`error` set).
  bool Next(double until, AudioPacket* packet, std::string* error);

  // The packets of `track` not yet handed out, and a look at the `index`th of them (from 0)
  // without handing it out: a sink tries the first chunks of a sound before it begins a file.
  std::size_t PacketsLeft(std::size_t track) const;
  bool Peek(std::size_t track, std::size_t index, AudioPacket* packet, std::string* error);

  // Ends every track at `seconds` on the output's time line: packets that start there or later
  // are dropped, and one of fixed-size samples that runs past it keeps the samples before it.
  // `End` is that time (infinity until it is set); `Cut` says whether the track lost sound to it.
  void EndAt(double seconds);
  double End() const { return end_; }
  bool Cut(std::size_t track) const { return tracks_[track].cut; }

 private:
  struct Piece {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint64_t start;  // output units
    std::uint64_t units;
  };
  struct Track {
    const AviStream* stream = nullptr;
    std::vector<std::uint8_t> header;
    std::vector<Piece> pieces;
    std::size_t next = 0;
    bool cut = false;  // by EndAt
  };

  bool Read(const Track& track, const Piece& piece, AudioPacket* packet, std::string* error);

  std::vector<Track> tracks_;
  std::vector<std::string> skipped_;
  double end_ = std::numeric_limits<double>::infinity();
  FilePtr file_;
};

}  // namespace drk::media
