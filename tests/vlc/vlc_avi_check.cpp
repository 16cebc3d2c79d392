// SPDX-License-Identifier: BSD-2-Clause
// The VLC plugin's DRK1 AVI demuxer without VLC, on files given: the probe on the bytes VLC lets
// it peek, media/'s reader, the streams' chunk times, every chunk sent once in time order and
// read, and a seek to the middle landing on the chunk that holds its time. Built with the
// sanitizers in linux-asan, where VLC itself cannot run with their runtime; the hostile files
// come from vlc_mutate.py.
//   vlc_avi_check FILE...    exits 1 naming a file whose schedule breaks a rule
#include <cstdio>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/avi_riff.h"
#include "vlc/drk1_avi.h"

namespace {

using drk::vlc::ChunkTimes;

// What the demuxer peeks of a file.
constexpr std::size_t kProbeBytes = 64 * 1024;

bool Check(const char* path, std::string* problem) {
  std::vector<std::uint8_t> head(kProbeBytes);
  {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      *problem = "cannot be opened";
      return false;
    }
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  }
  if (!drk::vlc::IsDrk1AviHead(head.data(), head.size())) return true;
  drk::media::AviFile avi;
  drk::media::FilePtr file;
  std::string error;
  if (!drk::media::ReadAvi(path, &avi, &file, &error)) return true;  // the demuxer refuses it
  std::vector<ChunkTimes> streams;
  streams.push_back(drk::vlc::VideoTimes(avi));
  for (const drk::media::AviStream& stream : avi.streams) {
    ChunkTimes times;
    if (stream.audio && drk::vlc::AudioTimes(stream, &times)) streams.push_back(times);
  }
  std::vector<const ChunkTimes*> order;
  std::size_t total = 0;
  for (ChunkTimes& t : streams) {
    order.push_back(&t);
    total += t.chunks->size();
    for (std::size_t i = 0; i + 1 < t.starts.size(); ++i) {
      if (t.starts[i] > t.starts[i + 1] || t.starts[i] < 0) {
        *problem = "chunk times run backwards";
        return false;
      }
    }
  }
  std::int64_t last = 0;
  std::size_t sent = 0;
  std::vector<std::uint8_t> data;
  for (int next; (next = drk::vlc::NextStream(order)) >= 0;) {
    ChunkTimes& t = streams[static_cast<std::size_t>(next)];
    const std::size_t index = t.next++;
    if (t.starts[index] < last) {
      *problem = "chunks are sent out of time order";
      return false;
    }
    last = t.starts[index];
    const drk::media::AviFrame& chunk = (*t.chunks)[index];
    if (chunk.offset + chunk.size > avi.fileSize) {
      *problem = "a chunk lies past the end of the file";
      return false;
    }
    data.resize(chunk.size);
    if (chunk.size != 0 &&
        !drk::media::riff::ReadAt(file.get(), chunk.offset, data.data(), chunk.size)) {
      *problem = "a chunk inside the file cannot be read";
      return false;
    }
    if (++sent > total) {
      *problem = "more chunks are sent than the streams hold";
      return false;
    }
  }
  if (sent != total) {
    *problem = "chunks are left unsent";
    return false;
  }
  // A seek to the middle of the video.
  const std::int64_t middle = streams[0].starts.back() / 2;
  for (ChunkTimes& t : streams) {
    drk::vlc::SeekTimes(&t, middle);
    const std::size_t count = t.chunks->size();
    const bool holds =
        t.next == count
            ? middle >= t.starts[count]
            : t.starts[t.next] <= middle && (t.next + 1 == count || t.starts[t.next + 1] > middle ||
                                             t.starts[t.next + 1] == t.starts[t.next]);
    if (!holds && !(t.next == 0 && middle < t.starts[0])) {
      *problem = "a seek lands on a chunk that does not hold its time";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    std::string problem;
    if (!Check(argv[i], &problem)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], problem.c_str());
      failed = 1;
    }
  }
  return failed;
}
