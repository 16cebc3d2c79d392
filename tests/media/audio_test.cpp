// SPDX-License-Identifier: BSD-2-Clause
// The sound in drkplay's AVI files: audio streams written beside the video and read back (AVI 1.0
// and OpenDML, from each index and by scanning), the audio feed that cuts them to a frame range
// and hands them out in time order, and WAV headers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "media/audio.h"
#include "media/avi.h"

namespace drk::media {
namespace {

using test::ReadBytes;
using test::WriteBytes;

std::string TempPath(const std::string& name) {
  return test::TempPath("drkplay_audio_", name);
}

// Takes the low 16 bits of `v`, low byte first, and drops the rest, so callers can pass a 32-bit
// block size without a cast.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes byte by byte, lowest first, so the result is little-endian on a host of either byte order
// and `p` needs no alignment.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bytes that differ per stream, chunk and position.
std::vector<std::uint8_t> Pattern(int stream, std::size_t chunk, std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k) {
    // The sum is cut to a byte. Stream 1 chunk 0 begins 102, 115 and its chunk 1 begins 139, so a
    // swapped, shifted or mixed-up chunk shows as a mismatch.
    data[k] = static_cast<std::uint8_t>(stream * 101 + chunk * 37 + k * 13 + 1);
  }
  return data;
}

// A PCM stream: 16-bit, `channels` channels at `rate` Hz, blocks of 2 x channels bytes; its strh
// as drkplay encode writes it (scale one block, rate bytes per second), with a start and a
// trailing field past the 56 bytes that must survive.
AviStreamOptions PcmStream(std::uint16_t channels, std::uint32_t rate, std::uint32_t start,
                           const std::string& name) {
  // One sample of all channels: 4 bytes for stereo, 2 for mono. With this as the scale and rate *
  // block as the rate, times in the header count samples, so a start of 441 at 11025 Hz is 0.04 s.
  const std::uint32_t block = 2u * channels;
  AviStreamOptions s;
  s.header.assign(60, 0);
  Put32(s.header.data(), FourCC('a', 'u', 'd', 's'));
  Put32(s.header.data() + 20, block);
  Put32(s.header.data() + 24, rate * block);
  Put32(s.header.data() + 28, start);
  Put32(s.header.data() + 40, 0xFFFFFFFFu);
  Put32(s.header.data() + 44, block);
  Put32(s.header.data() + 56, 0xCAFEF00Du);
  // The 16 bytes of PCM fields and a 2-byte count of extra format bytes, which stays 0.
  s.format.assign(18, 0);
  Put16(s.format.data(), kWaveFormatPcm);
  Put16(s.format.data() + 2, channels);
  Put32(s.format.data() + 4, rate);
  Put32(s.format.data() + 8, rate * block);
  // WriteAv reads this field back from bytes 12 and 13 to turn chunk sizes into sample counts, so
  // it must not be 0.
  Put16(s.format.data() + 12, block);
  Put16(s.format.data() + 14, 16);
  s.name = name;
  return s;
}

struct Track {
  AviStreamOptions options;
  std::vector<std::size_t> chunks;  // sizes, one written after each frame in turn
};

// Writes `frames` video frames (sizes) at 25 frames/s and, after frame i, chunk i of each track.
std::string WriteAv(const std::string& name, const std::vector<std::size_t>& frames,
                    const std::vector<Track>& tracks, std::uint64_t riffLimit,
                    std::uint32_t* segments = nullptr) {
  const std::string path = TempPath(name);
  AviWriterOptions options;
  BitmapHeader h;
  h.width = 64;
  h.height = 48;
  h.bitCount = 16;
  h.compression = FourCC('D', 'R', 'K', '1');
  h.xPelsPerMeter = 0x800000;
  // PutBitmapHeader writes through a bare pointer, so the buffer must have its full size first.
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(h, options.format.data());
  options.rate = 25;
  options.compressed = true;
  // A limit smaller than the payload makes the writer split the file into several RIFF segments; a
  // very large one keeps it in one.
  options.riffLimit = riffLimit;
  for (const Track& t : tracks) options.streams.push_back(t.options);
  AviWriter writer;
  std::string error;
  // EXPECT rather than ASSERT, here and below, because a fatal gtest assertion needs a function
  // that returns void and this one returns the path.
  EXPECT_TRUE(writer.Open(path, options, &error)) << error;
  // The loop runs to the longest list, so tracks may have more chunks than there are frames: a
  // seventh chunk beside six frames is written after the last frame, with no picture before it.
  std::size_t most = frames.size();
  for (const Track& t : tracks) most = std::max(most, t.chunks.size());
  for (std::size_t i = 0; i < most; ++i) {
    if (i < frames.size()) {
      const std::vector<std::uint8_t> data = Pattern(0, i, frames[i]);
      EXPECT_TRUE(writer.WriteFrame(data.data(), data.size(), true, &error)) << error;
    }
    // Stream 0 is the video, so track `t` is stream t + 1, both for the writer and for the pattern
    // that its bytes come from.
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      if (i >= tracks[t].chunks.size()) continue;
      const std::vector<std::uint8_t> data =
          Pattern(static_cast<int>(t + 1), i, tracks[t].chunks[i]);
      // The block size, low byte first, from the track's own format. A format too short to hold
      // it, such as the 3-byte one of the text stream, counts each byte as a unit. A stereo chunk
      // of 1280 bytes is 1280 / 4 = 320 units.
      const std::uint32_t block =
          tracks[t].options.format.size() >= 14
              ? static_cast<std::uint32_t>(tracks[t].options.format[12] |
                                           tracks[t].options.format[13] << 8)
              : 1;
      EXPECT_TRUE(writer.WriteChunk(static_cast<int>(t + 1), data.data(), data.size(),
                                    data.size() / block, &error))
          << error;
    }
  }
  // Read before Finish. The one-RIFF layouts expect a total of 1 here, so the writer's count is
  // still 0 while its first segment is open, and the 1 added stands for the open segment.
  if (segments != nullptr) *segments = writer.SegmentCount() + 1;
  EXPECT_TRUE(writer.Finish(&error)) << error;
  return path;
}

// Reads each listed chunk and compares it with the pattern it was written from, which checks
// place, size and order at once. A failed ASSERT leaves this helper but not the test that called
// it.
void ExpectChunksIntact(const AviFile& avi, std::FILE* file, const std::vector<Track>& tracks) {
  ASSERT_EQ(avi.streams.size(), tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const AviStream& s = avi.streams[t];
    ASSERT_EQ(s.chunks.size(), tracks[t].chunks.size()) << "stream " << t + 1;
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
      std::vector<std::uint8_t> data;
      ASSERT_TRUE(ReadAviFrame(file, s.chunks[i], &data));
      EXPECT_EQ(data, Pattern(static_cast<int>(t + 1), i, tracks[t].chunks[i]))
          << "stream " << t + 1 << " chunk " << i;
    }
  }
  for (std::size_t i = 0; i < avi.frames.size(); ++i) {
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(ReadAviFrame(file, avi.frames[i], &data));
    // Frame sizes are not passed in, so the expected bytes are made to the length that was read.
    // This checks which frame it is and its content; an empty frame matches an empty pattern.
    EXPECT_EQ(data, Pattern(0, i, data.size())) << "frame " << i;
  }
}

// Looks at each byte position, not just at chunk starts, and returns bytes.size() when there is no
// match. Writing the bound as i + 4 <= size keeps inputs under 4 bytes from wrapping around.
std::size_t FindId(const std::vector<std::uint8_t>& bytes, const char* id, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
  }
  return bytes.size();
}

// Renames every chunk id `from` in `bytes` to `to`.
void RenameAll(std::vector<std::uint8_t>& bytes, const char* from, const char* to) {
  // The new id has the same length, so no offset or size in the file changes. The search goes on
  // after the replaced id and ends when FindId returns the size of the buffer.
  for (std::size_t i = FindId(bytes, from); i < bytes.size(); i = FindId(bytes, from, i + 4)) {
    std::memcpy(bytes.data() + i, to, 4);
  }
}

struct LayoutCase {
  // Serves as the file name and as the gtest case name, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  std::uint64_t riffLimit;
  std::vector<const char*> hidden;  // index chunks renamed away
  // The index the reader is expected to have used once the hidden ones are gone.
  AviIndexSource source;
  bool manySegments;
};

class AudioRoundTrip : public ::testing::TestWithParam<LayoutCase> {};

// Writes one set of streams in the layout of the case, hides the indexes it names, and expects the
// same streams back whichever way the reader found them.
TEST_P(AudioRoundTrip, EveryStreamComesBackWithItsHeadersAndChunks) {
  const LayoutCase& c = GetParam();
  // The empty frame must keep its place in the list, and the odd sizes bring in the pad byte that
  // RIFF puts after a chunk of odd length.
  const std::vector<std::size_t> frames = {900, 901, 0, 903, 904, 905};
  // Two sound tracks: stereo with a chunk per frame, and mono that ends early and has an empty
  // chunk; a third stream of text that nobody decodes.
  Track stereo{PcmStream(2, 8000, 0, "Stereo"), {1280, 1280, 1280, 1280, 1280, 1280, 1280}};
  Track mono{PcmStream(1, 11025, 441, ""), {882, 0, 882}};
  Track text;
  text.options.header.assign(56, 0);
  Put32(text.options.header.data(), FourCC('t', 'x', 't', 's'));
  text.options.format = {1, 2, 3};
  text.options.chunkType[0] = 't';
  text.options.chunkType[1] = 'x';
  text.chunks = {5, 6};
  const std::vector<Track> tracks = {stereo, mono, text};
  std::uint32_t segments = 0;
  const std::string path = WriteAv(c.name, frames, tracks, c.riffLimit, &segments);
  EXPECT_EQ(segments > 1, c.manySegments);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  // JUNK is the RIFF id for filler that readers skip, so the index stays in the file but is no
  // longer found.
  for (const char* id : c.hidden) RenameAll(bytes, id, "JUNK");
  WriteBytes(path, bytes);

  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_EQ(avi.damage, "");
  EXPECT_EQ(avi.indexSource, c.source);
  ASSERT_EQ(avi.frames.size(), frames.size());
  ExpectChunksIntact(avi, file.get(), tracks);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const AviStream& s = avi.streams[t];
    EXPECT_EQ(s.number, static_cast<int>(t + 1));
    // The header as written, but for dwLength and dwSuggestedBufferSize, which the writer sets.
    std::vector<std::uint8_t> header = s.header;
    ASSERT_EQ(header.size(), tracks[t].options.header.size());
    // Copying the expected values over bytes 32 to 39 lets one comparison cover the rest of the
    // header, the field after byte 56 included.
    std::memcpy(header.data() + 32, tracks[t].options.header.data() + 32, 8);
    EXPECT_EQ(header, tracks[t].options.header) << t;
    EXPECT_EQ(s.format, tracks[t].options.format) << t;
    EXPECT_EQ(s.name, tracks[t].options.name) << t;
  }
  const AviStream& a = avi.streams[0];
  EXPECT_TRUE(a.audio);
  EXPECT_EQ(a.wave.formatTag, kWaveFormatPcm);
  EXPECT_EQ(a.wave.channels, 2);
  EXPECT_EQ(a.wave.samplesPerSec, 8000u);
  EXPECT_EQ(a.wave.bitsPerSample, 16);
  EXPECT_EQ(a.stream.length, 7u * 320);  // the writer's count of samples
  // Each chunk has 1280 / 4 = 320 samples, so seven make 2240, which is 0.28 s at 8000 Hz.
  EXPECT_EQ(a.Units(), 7u * 320);
  EXPECT_DOUBLE_EQ(a.Seconds(), 7 * 320 / 8000.0);
  EXPECT_EQ(avi.streams[1].stream.start, 441u);
  // At 2 bytes a sample the chunks hold 441 + 0 + 441 samples. The start of 441 is a delay and is
  // not counted.
  EXPECT_EQ(avi.streams[1].Units(), 882u);
  EXPECT_FALSE(avi.streams[2].audio);
  EXPECT_EQ(avi.streams[2].stream.type, FourCC('t', 'x', 't', 's'));
  std::remove(path.c_str());
}

// The chunks add up to about 15 KB, so a limit of 6000 forces several segments and 1 << 30 leaves
// one. The scan case hides both kinds of index and still has several segments, so the walk must go
// on past the first RIFF.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioRoundTrip,
    ::testing::Values(
        LayoutCase{"avi1", 1u << 30, {}, AviIndexSource::kOpenDml, false},
        LayoutCase{"opendml", 6000, {}, AviIndexSource::kOpenDml, true},
        // Without the super-indexes idx1 holds every stream's chunks of the first segment.
        LayoutCase{"idx1", 1u << 30, {"indx"}, AviIndexSource::kIdx1, false},
        LayoutCase{"scan", 6000, {"indx", "idx1"}, AviIndexSource::kScan, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AudioIndex, ABrokenIndexOfTheSoundIsRebuiltByScanningAndReported) {
  const std::vector<Track> tracks = {{PcmStream(1, 8000, 0, ""), {320, 320, 320}}};
  const std::string path = WriteAv("broken", {10, 20, 30}, tracks, 4096);
  // In an ix01 chunk the 8-byte chunk header and 24 bytes of index fields come before the entries,
  // hence the offset of 32 for the first entry.
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  // The first entry of the first ix01 points far outside the file.
  Put32(bytes.data() + FindId(bytes, "ix01") + 32, 0x7FFFFFF0u);
  WriteBytes(path, bytes);
  AviFile avi;
  FilePtr file;
  std::string error;
  // A bad index does not make ReadAvi fail: the file opens, and the problem is told through
  // indexBroken and the damage text.
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_TRUE(avi.indexBroken);
  EXPECT_NE(avi.damage.find("stream 1"), std::string::npos) << avi.damage;
  ExpectChunksIntact(avi, file.get(), tracks);
  std::remove(path.c_str());
}

TEST(AudioIndex, EveryTruncationListsOnlyChunksInsideTheFile) {
  const std::vector<Track> tracks = {{PcmStream(2, 8000, 0, ""), {640, 640, 640, 640}}};
  const std::string path = WriteAv("truncate", {300, 301, 302, 303}, tracks, 9000);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  const std::string cut = TempPath("truncated");
  WriteBytes(cut, original);
  // Counts from one byte short of the whole down to 0. Each cut is a prefix of the one before, so
  // a single copy can be shortened again and again.
  for (std::size_t length = original.size(); length-- > 0;) {
    ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(length)), 0);
    AviFile avi;
    FilePtr file;
    std::string error;
    // Refusing a cut file is accepted at any length; what is checked is that a file which does
    // open lists no chunk that runs past its end.
    if (!ReadAvi(cut, &avi, &file, &error)) continue;
    for (const AviStream& s : avi.streams) {
      ASSERT_LE(s.chunks.size(), 4u) << length;
      for (std::size_t i = 0; i < s.chunks.size(); ++i) {
        // The offset is that of the chunk's data, after its 8-byte header, so adding the size
        // gives the end of the data.
        EXPECT_LE(s.chunks[i].offset + s.chunks[i].size, length) << length;
        std::vector<std::uint8_t> data;
        ASSERT_TRUE(ReadAviFrame(file.get(), s.chunks[i], &data)) << length;
        // Chunks are listed in file order, so a cut keeps the first ones whole.
        EXPECT_EQ(data, Pattern(1, i, 640)) << length << " chunk " << i;
      }
    }
  }
  std::remove(cut.c_str());
  std::remove(path.c_str());
}

struct FeedCase {
  const char* name;
  // Both ends are included: 0 to 2 is three frames, or 960 samples of 8 kHz.
  std::uint64_t first, last;
  // Expected packets of the stereo track: start sample, samples, and the sample of the chunk
  // pattern it begins at (chunk, offset in samples).
  std::vector<std::array<std::uint64_t, 4>> packets;
};

// Frames at 25 frames/s are 320 samples of 8 kHz; the stereo chunks are 400 samples each, so the
// cuts fall inside chunks and whole blocks are kept.
TEST(AudioFeed, CutsTheSoundToTheFramesAndKeepsItsBytes) {
  // Frames 2 to 3 cover samples 640 to 1280. Chunk 1 holds 400 to 800, so it gives its last 160
  // from offset 240; chunk 2 is whole; chunk 3 gives its first 80. Starts count from the cut,
  // hence 0, 160 and 560. The sound ends at 1600, before the end of frame 5 at 1920, so ranges up
  // to frame 5 end with a whole chunk.
  const FeedCase cases[] = {
      {"whole", 0, 5, {{0, 400, 0, 0}, {400, 400, 1, 0}, {800, 400, 2, 0}, {1200, 400, 3, 0}}},
      {"from frame 1",
       1,
       5,
       {{0, 80, 0, 320}, {80, 400, 1, 0}, {480, 400, 2, 0}, {880, 400, 3, 0}}},
      {"to frame 2", 0, 2, {{0, 400, 0, 0}, {400, 400, 1, 0}, {800, 160, 2, 0}}},
      {"frames 2 to 3", 2, 3, {{0, 160, 1, 240}, {160, 400, 2, 0}, {560, 80, 3, 0}}},
  };
  const std::vector<Track> tracks = {{PcmStream(2, 8000, 0, ""), {1600, 1600, 1600, 1600}}};
  const std::string path = WriteAv("feed", {1, 2, 3, 4, 5, 6}, tracks, 1u << 30);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  for (const FeedCase& c : cases) {
    // Next uses up the packets, so each range gets a feed of its own.
    AudioFeed feed;
    ASSERT_TRUE(feed.Open(avi, c.first, c.last, &error)) << error;
    ASSERT_EQ(feed.TrackCount(), 1u);
    AudioPacket packet;
    std::size_t n = 0;
    // With no time limit Next returns false when the packets run out or a read fails; the check
    // that `error` is empty after the loop tells these apart.
    while (feed.Next(std::numeric_limits<double>::infinity(), &packet, &error)) {
      ASSERT_LT(n, c.packets.size()) << c.name;
      const auto& want = c.packets[n++];
      EXPECT_EQ(packet.start, want[0]) << c.name << " packet " << n;
      EXPECT_EQ(packet.units, want[1]) << c.name << " packet " << n;
      EXPECT_DOUBLE_EQ(packet.seconds, want[0] / 8000.0) << c.name;
      const std::vector<std::uint8_t> chunk = Pattern(1, want[2], 1600);
      // Offsets and lengths are in samples, and a stereo sample of 16 bits takes 4 bytes.
      const std::vector<std::uint8_t> expected(chunk.begin() + 4 * want[3],
                                               chunk.begin() + 4 * (want[3] + want[1]));
      EXPECT_EQ(packet.data, expected) << c.name << " packet " << n;
    }
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(n, c.packets.size()) << c.name;
    // dwStart of the output: where its first packet begins.
    EXPECT_EQ(feed.Header(0)[28], 0) << c.name;
  }
  std::remove(path.c_str());
}

TEST(AudioFeed, EndsAtATimeInWholeSamplesAndPeeksWithoutHandingOut) {
  // 0.2 s of stereo 8 kHz in four chunks of 400 samples beside 0.24 s of pictures.
  struct EndCase {
    const char* name;
    double end;
    std::vector<std::array<std::uint64_t, 2>> packets;  // start, units
    // Whether the end time takes sound away from the track; an end exactly where the sound stops
    // does not.
    bool cut;
  };
  // 0.12 s is 960 samples, which is two chunks and 160 samples of the third. 0.1 s is 800, where
  // the third chunk starts, and that chunk must vanish rather than become an empty packet.
  const EndCase cases[] = {
      {"inside a chunk", 0.12, {{0, 400}, {400, 400}, {800, 160}}, true},
      {"at a chunk's start", 0.1, {{0, 400}, {400, 400}}, true},
      {"at the sound's end", 0.2, {{0, 400}, {400, 400}, {800, 400}, {1200, 400}}, false},
      {"before any", 0, {}, true},
  };
  const std::vector<Track> tracks = {{PcmStream(2, 8000, 0, ""), {1600, 1600, 1600, 1600}}};
  const std::string path = WriteAv("feed_end", {1, 2, 3, 4, 5, 6}, tracks, 1u << 30);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  for (const EndCase& c : cases) {
    AudioFeed feed;
    // The range is all six frames, longer than the sound, so whatever is cut below comes from
    // EndAt.
    ASSERT_TRUE(feed.Open(avi, 0, 5, &error)) << error;
    feed.EndAt(c.end);
    EXPECT_EQ(feed.Cut(0), c.cut) << c.name;
    // The end is given back exactly as asked, even though packets are cut to whole samples.
    EXPECT_EQ(feed.End(), c.end) << c.name;
    ASSERT_EQ(feed.PacketsLeft(0), c.packets.size()) << c.name;
    AudioPacket packet;
    // With no packets, back() would be undefined and size() - 1 would wrap around.
    if (!c.packets.empty()) {
      // A look at the last packet leaves the first to be handed out first.
      ASSERT_TRUE(feed.Peek(0, c.packets.size() - 1, &packet, &error)) << error;
      EXPECT_EQ(packet.start, c.packets.back()[0]) << c.name;
      EXPECT_EQ(packet.data.size(), 4 * c.packets.back()[1]) << c.name;
    }
    for (std::size_t n = 0; n < c.packets.size(); ++n) {
      ASSERT_TRUE(feed.Next(std::numeric_limits<double>::infinity(), &packet, &error)) << c.name;
      EXPECT_EQ(packet.start, c.packets[n][0]) << c.name << " packet " << n;
      EXPECT_EQ(packet.units, c.packets[n][1]) << c.name << " packet " << n;
      // Nothing is cut at the front, so packet n always begins at the first byte of chunk n.
      const std::vector<std::uint8_t> chunk = Pattern(1, n, 1600);
      EXPECT_EQ(packet.data,
                std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + 4 * c.packets[n][1]))
          << c.name << " packet " << n;
      EXPECT_EQ(feed.PacketsLeft(0), c.packets.size() - n - 1) << c.name;
    }
    EXPECT_FALSE(feed.Next(std::numeric_limits<double>::infinity(), &packet, &error)) << c.name;
  }
  std::remove(path.c_str());
}

TEST(AudioFeed, HandsOutTheTracksInTimeOrderUpToTheAskedTime) {
  // Stereo 8 kHz in chunks of 0.05 s; mono 11025 Hz in chunks of 1102 samples starting 0.04 s
  // late.
  const std::vector<Track> tracks = {{PcmStream(2, 8000, 0, ""), {1600, 1600, 1600}},
                                     {PcmStream(1, 11025, 441, ""), {2204, 2204}}};
  const std::string path = WriteAv("order", {1, 2, 3, 4}, tracks, 1u << 30);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  AudioFeed feed;
  ASSERT_TRUE(feed.Open(avi, 0, 3, &error)) << error;
  ASSERT_EQ(feed.TrackCount(), 2u);
  // Uncut, the late track keeps its dwStart.
  EXPECT_EQ(feed.Header(1)[28] | feed.Header(1)[29] << 8, 441);
  struct Step {
    double until;
    std::vector<std::pair<std::size_t, double>> packets;  // track, seconds
  };
  // The limit itself is excluded: 0.0 gives nothing, and 0.04 holds back the mono packet that
  // starts right there. At 0.1 the mono packet at 0.04 comes before the stereo one at 0.05, and
  // the stereo packet at 0.1 waits for the next step.
  const Step steps[] = {
      {0.0, {}},
      {0.04, {{0, 0.0}}},
      {0.1, {{1, 0.04}, {0, 0.05}}},
      {1.0, {{0, 0.1}, {1, 0.04 + 1102 / 11025.0}}},
      {2.0, {}},
  };
  for (const Step& step : steps) {
    AudioPacket packet;
    std::size_t n = 0;
    // All steps share one feed, so each goes on where the last stopped. False here can mean that
    // the next packet is not due yet, and a later limit then gets it.
    while (feed.Next(step.until, &packet, &error)) {
      ASSERT_LT(n, step.packets.size()) << step.until;
      EXPECT_EQ(packet.track, step.packets[n].first) << step.until;
      // The second mono packet starts at 0.04 + 1102 / 11025 s, which has no exact binary value,
      // hence the tolerance.
      EXPECT_NEAR(packet.seconds, step.packets[n].second, 1e-9) << step.until;
      ++n;
    }
    EXPECT_EQ(n, step.packets.size()) << step.until;
  }
  std::remove(path.c_str());
}

// `dataSize` is what the data chunk claims and `dataPresent` is how many bytes really follow, so
// that a test can make the two disagree.
std::vector<std::uint8_t> Wav(std::uint16_t tag, std::uint16_t block, std::uint32_t dataSize,
                              std::size_t dataPresent) {
  // RIFF header, fmt header and its 16 bytes, empty LIST, data header: 52 bytes before the sound.
  std::vector<std::uint8_t> b(12 + 8 + 16 + 8 + 8 + dataPresent, 0);
  std::memcpy(b.data(), "RIFF", 4);
  // Taken from the real length of the buffer, so it stays true to the bytes built here even when
  // the data chunk claims more.
  Put32(b.data() + 4, static_cast<std::uint32_t>(b.size() - 8));
  std::memcpy(b.data() + 8, "WAVE", 4);
  std::memcpy(b.data() + 12, "fmt ", 4);
  Put32(b.data() + 16, 16);
  Put16(b.data() + 20, tag);
  Put16(b.data() + 22, 2);
  Put32(b.data() + 24, 44100);
  Put32(b.data() + 28, 44100u * block);
  Put16(b.data() + 32, block);
  Put16(b.data() + 34, 16);
  std::memcpy(b.data() + 36, "LIST", 4);  // a chunk to step over
  Put32(b.data() + 40, 0);
  std::memcpy(b.data() + 44, "data", 4);
  Put32(b.data() + 48, dataSize);
  return b;
}

TEST(Wav, ReadsTheFormatAndTheWholeBlocksThatAreThere) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::uint64_t dataSize;
    bool truncated;
  };
  // Of 203 bytes present, 200 make whole blocks of 4, and the file counts as truncated. A claimed
  // size of 0xFFFFFFFF takes what is there, 64 bytes, and does not. A block size of 0 is refused,
  // since no whole blocks can be counted with it.
  const Case cases[] = {
      {"complete", Wav(1, 4, 400, 400), true, 400, false},
      {"cut short", Wav(1, 4, 400, 203), true, 200, true},
      {"streamed", Wav(1, 4, 0xFFFFFFFFu, 64), true, 64, false},
      {"no block size", Wav(0x55, 0, 100, 100), false, 0, false},
      {"not a WAV", std::vector<std::uint8_t>(64, 'x'), false, 0, false},
      {"no data",
       [] {
         std::vector<std::uint8_t> b = Wav(1, 4, 0, 0);
         // Drops the 8-byte data header, the last thing in a file without sound, so the chunks end
         // after the empty LIST.
         b.resize(b.size() - 8);
         return b;
       }(),
       false, 0, false},
  };
  const std::string path = TempPath("wav");
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    WavFile wav;
    FilePtr file;
    std::string error;
    EXPECT_EQ(ReadWav(path, &wav, &file, &error), c.ok) << c.name << ": " << error;
    if (!c.ok) {
      EXPECT_NE(error, "") << c.name;
      // A refused file must give a reason; what it left in `wav` is not looked at.
      continue;
    }
    // The place of the first sound byte, 12 + 8 + 16 + 8 + 8, which is right only if the empty
    // LIST was stepped over.
    EXPECT_EQ(wav.dataOffset, 52u) << c.name;
    EXPECT_EQ(wav.dataSize, c.dataSize) << c.name;
    EXPECT_EQ(wav.truncated, c.truncated) << c.name;
    EXPECT_EQ(wav.wave.channels, 2) << c.name;
    EXPECT_EQ(wav.format.size(), 16u) << c.name;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace drk::media
