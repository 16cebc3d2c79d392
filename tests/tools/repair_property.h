// SPDX-License-Identifier: BSD-2-Clause
// What a copy written by drkplay repair must be, checked apart from repair's own logic: every
// whole chunk of the input's movi lists (found by tests/media/movi_chunks.h, which reads no header
// or index) is in the copy's, of the same stream, in order; and the copy reads back without
// damage, the reader listing a chunk at every place its movi lists hold one. Shared by the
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
  const std::vector<std::uint8_t>* data;
};

// The walked chunks of the streams `carried` pairs (a stream number of the walked file with the
// copy's, the video first), in file order, by the copy's numbers.
inline std::vector<Held> Chunks(const std::vector<media::test::MoviChunk>& walked,
                                const std::vector<std::pair<int, int>>& carried) {
  std::vector<Held> chunks;
  for (const media::test::MoviChunk& c : walked) {
    for (std::size_t s = 0; s < carried.size(); ++s) {
      if (c.Stream() == carried[s].first && (s != 0 || c.Frame())) {
        chunks.push_back({carried[s].second, &c.data});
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
  const std::vector<Held> wanted = Chunks(inWalk, carried);
  const std::vector<Held> held = Chunks(outWalk, same);
  // A subsequence: each wanted chunk, in order, with its stream and bytes.
  std::size_t h = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w, ++h) {
    while (h < held.size() &&
           (held[h].stream != wanted[w].stream || *held[h].data != *wanted[w].data)) {
      ++h;
    }
    if (h == held.size()) {
      return "whole chunk " + std::to_string(w) + " of the input's movi lists (of stream " +
             std::to_string(wanted[w].stream) + " in the copy) is not in the copy";
    }
  }
  // The reader of the copy lists a chunk at every place its movi lists hold a whole one of a
  // stream it carries. (In a copy byte for byte, an index whose entries agree with the movi lists
  // is trusted over a damaged chunk header: it may give the chunk another size or stream.)
  std::vector<std::uint64_t> listed;
  for (const media::AviFrame& chunk : avi.frames) listed.push_back(chunk.offset);
  for (const media::AviStream& s : avi.streams) {
    for (const media::AviFrame& chunk : s.chunks) listed.push_back(chunk.offset);
  }
  std::sort(listed.begin(), listed.end());
  for (const media::test::MoviChunk& c : outWalk) {
    bool carriedStream = false;
    for (std::size_t s = 0; s < same.size(); ++s) {
      carriedStream |= c.Stream() == same[s].first && (s != 0 || c.Frame());
    }
    if (carriedStream && !std::binary_search(listed.begin(), listed.end(), c.offset)) {
      return "the reader of the copy misses the chunk at byte " + std::to_string(c.offset) +
             " of stream " + std::to_string(c.Stream());
    }
  }
  return {};
}

}  // namespace drk::tool::test
