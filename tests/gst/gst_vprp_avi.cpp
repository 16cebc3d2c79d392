// SPDX-License-Identifier: BSD-2-Clause
// Writes a copy of a DRK1 AVI with a vprp chunk (OpenDML video properties) of the given display
// aspect and fields per frame, the frames and sound chunks as they are, in the order they were
// stored: the captures whose aspect and fields the demuxer takes from vprp.
//   gst_vprp_avi IN.avi OUT.avi ASPECT_W ASPECT_H FIELDS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/fields.h"

int main(int argc, char** argv) {
  using namespace drk::media;
  if (argc != 6) {
    std::fprintf(stderr, "usage: gst_vprp_avi IN.avi OUT.avi ASPECT_W ASPECT_H FIELDS\n");
    return 2;
  }
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(argv[1], &avi, &file, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const int width = avi.header.width;
  const int height = avi.header.height < 0 ? -avi.header.height : avi.header.height;
  const Ratio display = Reduced(std::atoi(argv[3]), std::atoi(argv[4]));
  AviWriterOptions options;
  options.format = avi.format;
  options.handler = avi.handler;
  options.scale = avi.scale;
  options.rate = avi.rate;
  options.compressed = true;
  options.videoProperties =
      VideoProperties(width, height, avi.rate, avi.scale, PixelAspectFor(display, width, height),
                      std::atoi(argv[5]));
  for (const AviStream& stream : avi.streams) {
    AviStreamOptions s;
    s.header = stream.header;
    s.format = stream.format;
    s.name = stream.name;
    options.streams.push_back(s);
  }
  AviWriter writer;
  if (!writer.Open(argv[2], options, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  // Every chunk in the order of the file.
  std::vector<std::size_t> next(avi.streams.size(), 0);
  std::vector<std::uint8_t> data;
  for (const AviFrame& frame : avi.frames) {
    for (std::size_t s = 0; s < avi.streams.size(); ++s) {
      const AviStream& stream = avi.streams[s];
      for (; next[s] < stream.chunks.size() && stream.chunks[next[s]].offset < frame.offset;
           ++next[s]) {
        const AviFrame& chunk = stream.chunks[next[s]];
        const std::uint64_t units =
            stream.stream.sampleSize != 0 ? chunk.size / stream.stream.sampleSize : 1;
        if (!ReadAviFrame(file.get(), chunk, &data) ||
            !writer.WriteChunk(static_cast<int>(s) + 1, data.data(), data.size(), units, &error)) {
          std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
          return 1;
        }
      }
    }
    if (!ReadAviFrame(file.get(), frame, &data) ||
        !writer.WriteFrame(data.data(), data.size(), true, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
  }
  if (!writer.Finish(&error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  return 0;
}
