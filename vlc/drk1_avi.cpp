// SPDX-License-Identifier: BSD-2-Clause
#include "vlc/drk1_avi.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "media/avi_riff.h"
#include "media/bitmap_header.h"

namespace drk::vlc {
namespace {

namespace riff = drk::media::riff;

inline constexpr std::int64_t kMicroseconds = 1000000;

// The time of `units` units of `scale` / `rate` seconds each, in microseconds (held below a
// quarter of the range, so that sums of times cannot overflow).
std::int64_t UnitsToTime(std::uint64_t units, std::uint32_t scale, std::uint32_t rate) {
  // Long double keeps units times scale from wrapping in integer arithmetic. 50 units at 1 / 25
  // give 2 seconds, so 2000000. The rate must not be zero, which both callers see to.
  const long double us = static_cast<long double>(units) * scale / rate * kMicroseconds;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 4;
  // The limit is tested before the cast, because converting an out-of-range floating value to an
  // integer is undefined.
  return us >= static_cast<long double>(kLimit) ? kLimit : static_cast<std::int64_t>(us);
}

// The end of a list whose size field says `size` (its type included), within `end`.
const std::uint8_t* ListEnd(const std::uint8_t* data, std::uint32_t size, const std::uint8_t* end) {
  // The size counts the four type bytes that data is already past, so a size of 100 ends 96 bytes
  // on. A size below 4 or one reaching past the limit gives the limit, which lets a list cut short
  // still be walked.
  return size >= 4 && size - 4 <= static_cast<std::size_t>(end - data) ? data + (size - 4) : end;
}

}  // namespace

// Three nested walks, each bounded by the end of the list around it, so no read leaves the given
// bytes.
bool IsDrk1AviHead(const std::uint8_t* bytes, std::size_t size) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "AVI ", 4) != 0) {
    return false;
  }
  // The lists of the first RIFF: hdrl, and in it each strl with its strh and strf.
  const std::uint8_t* p = bytes + 12;
  const std::uint8_t* end = ListEnd(p, riff::Le32(bytes + 4), bytes + size);
  while (end - p >= 12) {
    const std::uint32_t chunkSize = riff::Le32(p + 4);
    if (std::memcmp(p, "LIST", 4) == 0 && std::memcmp(p + 8, "hdrl", 4) == 0) {
      const std::uint8_t* q = p + 12;
      const std::uint8_t* hdrlEnd = ListEnd(q, chunkSize, end);
      while (hdrlEnd - q >= 12) {
        const std::uint32_t listSize = riff::Le32(q + 4);
        if (std::memcmp(q, "LIST", 4) == 0 && std::memcmp(q + 8, "strl", 4) == 0) {
          // The strh and strf at the head of the list.
          const std::uint8_t* r = q + 12;
          const std::uint8_t* strlEnd = ListEnd(r, listSize, hdrlEnd);
          bool video = false;
          while (strlEnd - r >= 8) {
            const std::uint32_t part = riff::Le32(r + 4);
            // The loop condition guarantees the 8 header bytes, so the subtraction cannot go
            // negative.
            if (part > static_cast<std::size_t>(strlEnd - r - 8)) return false;
            if (std::memcmp(r, "strh", 4) == 0 && part >= 4) {
              video = std::memcmp(r + 8, "vids", 4) == 0;
            } else if (std::memcmp(r, "strf", 4) == 0 && video) {
              // The first video stream decides.
              return part >= drk::media::kBitmapHeaderBytes &&
                     drk::media::SameFourCC(riff::Le32(r + 8 + 16), drk::media::kFourCCDrk1);
            }
            // Chunks are padded to even length: a part of 5 bytes advances 14. The step may pass
            // the end by one, which the signed difference in the loop condition handles.
            r += 8 + part + (part & 1);
          }
        }
        if (listSize > static_cast<std::size_t>(hdrlEnd - q - 8)) return false;
        q += 8 + listSize + (listSize & 1);
      }
      // The first headers list settles the answer; nothing after it is searched.
      return false;
    }
    if (chunkSize > static_cast<std::size_t>(end - p - 8)) return false;
    p += 8 + chunkSize + (chunkSize & 1);
  }
  return false;
}

ChunkTimes VideoTimes(const drk::media::AviFile& avi) {
  ChunkTimes times;
  // Only a pointer is kept, so the AviFile must outlive the times and stay where it is.
  times.chunks = &avi.frames;
  times.starts.resize(avi.frames.size() + 1);
  // Rate and scale are replaced together, giving 25 frames a second if either is zero.
  const std::uint32_t rate = avi.rate != 0 && avi.scale != 0 ? avi.rate : 25;
  const std::uint32_t scale = avi.rate != 0 && avi.scale != 0 ? avi.scale : 1;
  for (std::size_t i = 0; i <= avi.frames.size(); ++i) {
    // Each start is computed from the index, not by adding durations, so rounding does not build
    // up.
    times.starts[i] = UnitsToTime(i, scale, rate);
  }
  return times;
}

bool AudioTimes(const drk::media::AviStream& stream, ChunkTimes* times) {
  if (stream.stream.rate == 0 || stream.stream.scale == 0) return false;
  const bool fixed = stream.stream.sampleSize != 0;
  const std::uint32_t unitBytes =
      stream.wave.blockAlign != 0 ? stream.wave.blockAlign : stream.stream.sampleSize;
  times->chunks = &stream.chunks;
  times->starts.resize(stream.chunks.size() + 1);
  times->next = 0;
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < stream.chunks.size(); ++i) {
    times->starts[i] = UnitsToTime(units, stream.stream.scale, stream.stream.rate);
    // With 4-byte blocks, a 4800-byte chunk adds 1200 units, or 25000 microseconds at 48000 units
    // a second.
    units += fixed && unitBytes != 0 ? stream.chunks[i].size / unitBytes : 1;
  }
  times->starts.back() = UnitsToTime(units, stream.stream.scale, stream.stream.rate);
  return true;
}

int NextStream(const std::vector<const ChunkTimes*>& streams) {
  int best = -1;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const ChunkTimes& t = *streams[i];
    if (t.next >= t.chunks->size()) continue;
    // The strict comparison gives ties to the stream listed first.
    if (best < 0 || t.starts[t.next] < streams[best]->starts[streams[best]->next]) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

void SeekTimes(ChunkTimes* times, std::int64_t time) {
  const std::size_t count = times->chunks->size();
  if (time < 0) time = 0;
  // An empty stream also ends here, its only start being 0.
  if (time >= times->starts[count]) {
    times->next = count;
    return;
  }
  // The last chunk that starts at or before the time.
  auto after = std::upper_bound(times->starts.begin(), times->starts.begin() + count, time);
  // With starts 0, 40000 and 80000, a time of 50000 finds index 2 and steps back to chunk 1.
  times->next = after == times->starts.begin() ? 0 : after - times->starts.begin() - 1;
}

}  // namespace drk::vlc
