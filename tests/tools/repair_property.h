// SPDX-License-Identifier: BSD-2-Clause
// What a copy written by drkplay repair must be, checked apart from repair's own logic: every
// whole chunk of the input's movi lists (found by tests/media/movi_chunks.h, which reads no header
// or index) is in the copy's, of the same stream (see Places), in order; and the copy reads back
// without damage, the reader listing a chunk at every place its movi lists hold one. Shared by the
// repair test and the repair fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/avi.h"
#include "tests/media/movi_chunks.h"

namespace drk::tool::test {

namespace repair_property {

// A chunk the copy must hold: the stream it has there and its bytes.
struct Held {
  int stream;
  const std::uint8_t* data;
  std::size_t size;

  bool operator==(const Held& o) const {
    return stream == o.stream && size == o.size && std::equal(data, data + size, o.data);
  }
};

// A chunk as a file holds it: its place, size, stream and whether it is a video frame.
struct Place {
  std::uint64_t offset;  // of the data
  std::uint64_t size;
  int stream;
  bool frame;
};

// The chunks of `bytes` in file order, each of the stream its id names, as the walk finds them.
// Where `reader` (drkplay's reading of the same file) trusts an index that agrees with the movi
// lists, a chunk it lists takes the place of the walked chunks it overlaps, with the stream and
// size the index gives it: the index decides, as it does for every player that reads the file,
// over a chunk header that was damaged, and a copy written anew carries the chunk so.
inline std::vector<Place> Places(const std::vector<std::uint8_t>& bytes,
                                 const std::vector<media::test::MoviChunk>& walked,
                                 const media::AviFile& reader) {
  std::vector<Place> listed;
  if (reader.indexSource != media::AviIndexSource::kScan && !reader.indexBroken &&
      !reader.truncated) {
    for (const media::AviFrame& f : reader.frames) {
      listed.push_back({f.offset, f.size, reader.videoStream, true});
    }
    for (const media::AviStream& s : reader.streams) {
      for (const media::AviFrame& f : s.chunks)
        listed.push_back({f.offset, f.size, s.number, false});
    }
    std::sort(listed.begin(), listed.end(),
              [](const Place& a, const Place& b) { return a.offset < b.offset; });
  }
  std::vector<Place> places;
  std::size_t next = 0;  // the first listed chunk not yet passed
  for (const media::test::MoviChunk& c : walked) {
    const std::uint64_t head = c.offset - 8;
    const std::uint64_t end = c.offset + c.data.size();
    while (next < listed.size() && listed[next].offset + listed[next].size <= head) ++next;
    if (next < listed.size() && listed[next].offset - 8 < end) {
      if (places.empty() || places.back().offset != listed[next].offset) {
        if (listed[next].offset + listed[next].size <= bytes.size()) places.push_back(listed[next]);
      }
      continue;
    }
    places.push_back({c.offset, c.data.size(), c.Stream(), c.Frame()});
  }
  return places;
}

// The chunks of the streams `carried` pairs (a stream number of the file with the copy's, the
// video first), in file order, by the copy's numbers.
inline std::vector<Held> Chunks(const std::vector<std::uint8_t>& bytes,
                                const std::vector<Place>& places,
                                const std::vector<std::pair<int, int>>& carried) {
  std::vector<Held> chunks;
  for (const Place& p : places) {
    for (std::size_t s = 0; s < carried.size(); ++s) {
      if (p.stream == carried[s].first && (s != 0 || p.frame)) {
        chunks.push_back({carried[s].second, bytes.data() + p.offset, p.size});
      }
    }
  }
  return chunks;
}

}  // namespace repair_property

// What is wrong with the copy at `out` of the input `in` (whose reading by drkplay's reader is
// `input`: which streams it has); empty when nothing is.
inline std::string WholeCopyProblem(const std::vector<std::uint8_t>& in,
                                    const media::AviFile& input, const std::string& out) {
  using namespace repair_property;
  std::ifstream stream(out, std::ios::binary);
  const std::vector<std::uint8_t> copy{std::istreambuf_iterator<char>(stream),
                                       std::istreambuf_iterator<char>()};
  media::AviFile avi;
  media::FilePtr file;
  std::string error;
  if (!media::ReadAvi(out, &avi, &file, &error)) return "the copy cannot be read: " + error;
  if (!avi.damage.empty()) return "the copy reads back damaged: " + avi.damage;
  // The streams carried: all of them in a copy byte for byte, those a rebuild can keep otherwise
  // (not a sound stream without a readable format, nor one whose format record is longer than the
  // reader keeps), in their order.
  std::vector<int> kept;
  for (const media::AviStream& s : input.streams) {
    const bool unreadable = s.stream.type == media::FourCC('a', 'u', 'd', 's') && !s.audio;
    if (avi.streams.size() == input.streams.size() ||
        (!unreadable && s.formatBytes == s.format.size())) {
      kept.push_back(s.number);
    }
  }
  if (kept.size() != avi.streams.size()) {
    return "the copy has " + std::to_string(avi.streams.size()) +
           " streams beside the video, not " + std::to_string(kept.size());
  }
  std::vector<std::pair<int, int>> carried = {{input.videoStream, avi.videoStream}};
  std::vector<std::pair<int, int>> same = {{avi.videoStream, avi.videoStream}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    carried.push_back({kept[i], avi.streams[i].number});
    same.push_back({avi.streams[i].number, avi.streams[i].number});
  }
  const std::vector<media::test::MoviChunk> inWalk = media::test::MoviChunks(in);
  const std::vector<media::test::MoviChunk> outWalk = media::test::MoviChunks(copy);
  const std::vector<Place> copyPlaces = Places(copy, outWalk, avi);
  const std::vector<Held> wanted = Chunks(in, Places(in, inWalk, input), carried);
  const std::vector<Held> held = Chunks(copy, copyPlaces, same);
  // A subsequence: each wanted chunk, in order, with its stream and bytes.
  std::size_t h = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w, ++h) {
    while (h < held.size() && !(held[h] == wanted[w])) ++h;
    if (h == held.size()) {
      return "whole chunk " + std::to_string(w) + " of the input's movi lists (of stream " +
             std::to_string(wanted[w].stream) + " in the copy) is not in the copy";
    }
  }
  // The reader of the copy lists a chunk at every place its movi lists hold a whole one of a
  // stream it carries, outside the chunks it lists (in a copy byte for byte, an index whose
  // entries agree with the movi lists is trusted over a damaged chunk header: it may give the chunk
  // another size or stream).
  std::vector<std::uint64_t> listed;
  for (const media::AviFrame& chunk : avi.frames) listed.push_back(chunk.offset);
  for (const media::AviStream& s : avi.streams) {
    for (const media::AviFrame& chunk : s.chunks) listed.push_back(chunk.offset);
  }
  std::sort(listed.begin(), listed.end());
  for (const Place& p : copyPlaces) {
    bool carriedStream = false;
    for (std::size_t s = 0; s < same.size(); ++s) {
      carriedStream |= p.stream == same[s].first && (s != 0 || p.frame);
    }
    if (carriedStream && !std::binary_search(listed.begin(), listed.end(), p.offset)) {
      return "the reader of the copy misses the chunk at byte " + std::to_string(p.offset) +
             " of stream " + std::to_string(p.stream);
    }
  }
  return {};
}

}  // namespace drk::tool::test
