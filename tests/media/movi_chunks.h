// SPDX-License-Identifier: BSD-2-Clause
// The whole chunks of an AVI's movi lists, found by walking the RIFF structure alone, apart from
// drkplay's reader: the file's RIFF-AVI and RIFF-AVIX lists in turn, each 'movi' list in them and
// the 'rec' lists inside, each chunk whose size fits inside its list and the file. A chunk that
// does not fit ends the walk of its list, as nothing tells where the next one begins. No header
// or index is read: the tests that keep every whole chunk count against this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace drk::media::test {

struct MoviChunk {
  char id[4];
  std::uint64_t offset;  // of the data, past the 8-byte header
  std::vector<std::uint8_t> data;

  // The stream number of the id's two leading digits, -1 for other ids.
  int Stream() const {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
  }
  // A frame of the video: "db" or "dc".
  bool Frame() const { return id[2] == 'd' && (id[3] == 'b' || id[3] == 'c'); }
};

namespace movi_walk {

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline bool Is(const std::vector<std::uint8_t>& b, std::uint64_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

inline void List(const std::vector<std::uint8_t>& b, std::uint64_t p, std::uint64_t end, int depth,
                 std::vector<MoviChunk>* out) {
  while (p + 8 <= end) {
    const std::uint64_t size = Le32(b, p + 4);
    if (p + 8 + size > end) return;
    if (Is(b, p, "LIST") && size >= 4 && Is(b, p + 8, "rec ") && depth < 4) {
      List(b, p + 12, p + 8 + size, depth + 1, out);
    } else {
      MoviChunk chunk{{}, p + 8, {b.begin() + p + 8, b.begin() + p + 8 + size}};
      std::memcpy(chunk.id, b.data() + p, 4);
      out->push_back(std::move(chunk));
    }
    p += 8 + size + (size & 1);
  }
}

}  // namespace movi_walk

inline std::vector<MoviChunk> MoviChunks(const std::vector<std::uint8_t>& b) {
  using namespace movi_walk;
  std::vector<MoviChunk> chunks;
  bool first = true;
  for (std::uint64_t p = 0; p + 12 <= b.size();) {
    if (!Is(b, p, "RIFF") || !Is(b, p + 8, first ? "AVI " : "AVIX")) break;
    const std::uint64_t size = Le32(b, p + 4);
    const std::uint64_t end = std::min<std::uint64_t>(p + 8 + size, b.size());
    for (std::uint64_t q = p + 12; q + 12 <= end;) {
      const std::uint64_t listSize = Le32(b, q + 4);
      if (Is(b, q, "LIST") && Is(b, q + 8, "movi")) {
        List(b, q + 12, std::min<std::uint64_t>(q + 8 + listSize, end), 0, &chunks);
      }
      q += 8 + listSize + (listSize & 1);
    }
    first = false;
    p += 8 + size + (size & 1);
  }
  return chunks;
}

}  // namespace drk::media::test
