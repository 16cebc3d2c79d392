// SPDX-License-Identifier: BSD-2-Clause
// Captures whose indexes (idx1, indx, ix##) disagree with their movi lists: the reader keeps every
// whole chunk of every stream, counted by a walk of the movi lists that reads no header or index
// (movi_chunks.h), and says which index is damaged and how.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "media/avi.h"
#include "movi_chunks.h"

namespace drk::media {
namespace {

using test::MoviChunk;
using test::MoviChunks;
using test::ReadBytes;
using test::WriteBytes;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The place of the n-th (0-based) occurrence of `id`; the end of `b` when there is none.
std::size_t Find(const std::vector<std::uint8_t>& b, const char* id, int n = 0) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, id, 4) == 0 && n-- == 0) return i;
  }
  ADD_FAILURE() << "no " << id;
  return b.size();
}

std::vector<std::uint8_t> Pattern(int stream, std::size_t chunk, std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k) {
    data[k] = static_cast<std::uint8_t>(stream * 101 + chunk * 37 + k * 13 + 1);
  }
  return data;
}

constexpr std::size_t kFrames = 6;

// A capture of six DRK1 frames of 400 bytes and, with `sound`, six chunks of 16-bit mono PCM at
// 8 kHz, each after its frame. A `riffLimit` of 1500 puts one frame in the first RIFF and one or
// two in each RIFF-AVIX after it.
std::string WriteCapture(const std::string& name, bool sound, std::uint64_t riffLimit) {
  const std::string path = test::TempPath("drkplay_index_damage_", name);
  AviWriterOptions options;
  BitmapHeader h;
  h.width = 64;
  h.height = 48;
  h.bitCount = 16;
  h.compression = FourCC('D', 'R', 'K', '1');
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(h, options.format.data());
  options.rate = 25;
  options.compressed = true;
  options.riffLimit = riffLimit;
  if (sound) {
    AviStreamOptions s;
    s.header.assign(56, 0);
    std::memcpy(s.header.data(), "auds", 4);
    const std::uint32_t fields[][2] = {{20, 2}, {24, 16000}, {44, 2}};
    for (const auto& f : fields) {
      for (int i = 0; i < 4; ++i) s.header[f[0] + i] = static_cast<std::uint8_t>(f[1] >> (8 * i));
    }
    s.format = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    options.streams.push_back(s);
  }
  AviWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, options, &error)) << error;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const std::vector<std::uint8_t> frame = Pattern(0, i, 400);
    EXPECT_TRUE(writer.WriteFrame(frame.data(), frame.size(), true, &error)) << error;
    if (!sound) continue;
    const std::vector<std::uint8_t> chunk = Pattern(1, i, 320);
    EXPECT_TRUE(writer.WriteChunk(1, chunk.data(), chunk.size(), 160, &error)) << error;
  }
  EXPECT_TRUE(writer.Finish(&error)) << error;
  return path;
}

// Every whole chunk of the walk is among those the reader lists for its stream (the frames for
// the video), in the same order.
void ExpectEveryWholeChunk(const std::vector<std::uint8_t>& bytes, const AviFile& avi,
                           std::FILE* file, const std::string& name) {
  const std::vector<MoviChunk> walked = MoviChunks(bytes);
  std::vector<const std::vector<AviFrame>*> lists = {&avi.frames};
  for (const AviStream& s : avi.streams) lists.push_back(&s.chunks);
  for (std::size_t s = 0; s < lists.size(); ++s) {
    const int number = s == 0 ? avi.videoStream : avi.streams[s - 1].number;
    std::vector<const MoviChunk*> mine;
    for (const MoviChunk& c : walked) {
      if (c.Stream() == number && (s != 0 || c.Frame())) mine.push_back(&c);
    }
    // Each walked chunk, in order, at its place with its bytes; a scan that takes up again after
    // a damaged header finds more.
    std::size_t listed = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      while (listed < lists[s]->size() && (*lists[s])[listed].offset != mine[i]->offset) ++listed;
      ASSERT_LT(listed, lists[s]->size()) << name << ": stream " << number << " chunk " << i;
      std::vector<std::uint8_t> data;
      ASSERT_TRUE(ReadAviFrame(file, (*lists[s])[listed], &data));
      EXPECT_EQ(data, mine[i]->data) << name << ": stream " << number << " chunk " << i;
    }
  }
}

struct DamageCase {
  const char* name;
  bool sound;
  std::uint64_t riffLimit;
  void (*damage)(std::vector<std::uint8_t>&);
  const char* message;  // avi.damage
  std::size_t chunks;   // of the sound
};

class IndexDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(IndexDamage, EveryWholeChunkIsKeptAndTheDamageNamed) {
  const DamageCase& c = GetParam();
  const std::string path = WriteCapture(c.name, c.sound, c.riffLimit);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  c.damage(bytes);
  WriteBytes(path, bytes);
  // Every frame and sound chunk the capture was written with is whole in the movi lists.
  std::size_t whole = 0;
  for (const MoviChunk& chunk : MoviChunks(bytes)) whole += chunk.Stream() >= 0;
  ASSERT_EQ(whole, kFrames + c.chunks);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_EQ(avi.damage, c.message);
  EXPECT_EQ(avi.indexBroken, *c.message != 0);
  EXPECT_FALSE(avi.truncated);
  ASSERT_EQ(avi.frames.size(), kFrames);
  ASSERT_EQ(avi.streams.size(), c.sound ? 1u : 0u);
  if (c.sound) {
    EXPECT_EQ(avi.streams[0].chunks.size(), c.chunks);
  }
  ExpectEveryWholeChunk(bytes, avi, file.get(), c.name);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Captures, IndexDamage,
    ::testing::Values(
        // Whole indexes: the file reads from them, nothing said.
        DamageCase{"whole", true, 1500, [](std::vector<std::uint8_t>&) {}, "", kFrames},
        // One RIFF: idx1 names all six frames, the standard index's count says one.
        DamageCase{"ix00_count", false, 1u << 30,
                   [](std::vector<std::uint8_t>& b) { Put32(b, Find(b, "ix00") + 12, 1); },
                   "the OpenDML index of stream 0 lists 1 of 6 frames; 6 found in the file", 0},
        // Many RIFFs, the video's super-index renamed JUNK: idx1 covers the first RIFF only.
        DamageCase{
            "video_indx", false, 1500,
            [](std::vector<std::uint8_t>& b) { std::memcpy(&b[Find(b, "indx")], "JUNK", 4); },
            "stream 0 has no OpenDML index and idx1 lists 1 of 6 frames; 6 found in the "
            "file",
            0},
        DamageCase{
            "video_indx_sound", true, 1500,
            [](std::vector<std::uint8_t>& b) { std::memcpy(&b[Find(b, "indx")], "JUNK", 4); },
            "stream 0 has no OpenDML index and idx1 lists 1 of 6 frames; 6 found in the "
            "file",
            kFrames},
        // One damaged ix01 of the sound: more entries than it holds, a base offset 8 bytes off, a
        // count of none.
        DamageCase{"ix01_entries", true, 1500,
                   [](std::vector<std::uint8_t>& b) { Put32(b, Find(b, "ix01", 1) + 12, 999); },
                   "the OpenDML index of stream 1 is damaged; 6 chunks found in the file", kFrames},
        DamageCase{"ix01_base", true, 1500,
                   [](std::vector<std::uint8_t>& b) {
                     const std::size_t at = Find(b, "ix01", 1) + 20;
                     Put32(b, at, Get32(b, at) + 8);
                   },
                   "the OpenDML index of stream 1 names 1 place without a chunk of it; 6 "
                   "chunks found in the file",
                   kFrames},
        DamageCase{"ix01_count", true, 1500,
                   [](std::vector<std::uint8_t>& b) { Put32(b, Find(b, "ix01", 1) + 12, 0); },
                   "the OpenDML index of stream 1 lists 5 of 6 chunks; 6 found in the file",
                   kFrames}),
    [](const auto& test) { return std::string(test.param.name); });

// A capture without indexes whose third frame's chunk header says 1 byte: the walk of the movi
// list meets the frame's data where the next header should be, and takes up again at the sound
// chunk after it, keeping every chunk after the damage.
TEST(IndexDamage, AScanTakesUpAgainAfterADamagedChunkHeader) {
  const std::string path = WriteCapture("resume", true, 1u << 30);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  for (const char* id : {"indx", "indx", "idx1"}) std::memcpy(&bytes[Find(bytes, id)], "JUNK", 4);
  const std::vector<MoviChunk> whole = MoviChunks(bytes);
  std::vector<const MoviChunk*> frames;
  for (const MoviChunk& c : whole) {
    if (c.Frame()) frames.push_back(&c);
  }
  ASSERT_EQ(frames.size(), kFrames);
  const std::uint64_t damaged = frames[2]->offset - 8;
  Put32(bytes, damaged + 4, 1);
  WriteBytes(path, bytes);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  const std::uint64_t lost = damaged + 8 + 2;  // past the 1 byte and its pad
  const std::uint64_t found = frames[2]->offset + 400;
  EXPECT_EQ(avi.damage, "a chunk header at byte " + std::to_string(lost) +
                            " of the movi lists fits no chunk; the walk took up again at byte " +
                            std::to_string(found));
  EXPECT_TRUE(avi.indexBroken);
  ASSERT_EQ(avi.frames.size(), kFrames);
  ASSERT_EQ(avi.streams.size(), 1u);
  ASSERT_EQ(avi.streams[0].chunks.size(), kFrames);
  EXPECT_EQ(avi.frames[2].size, 1u);
  EXPECT_EQ(avi.streams[0].chunks[2].offset, found + 8);
  for (std::size_t i = 3; i < kFrames; ++i) EXPECT_EQ(avi.frames[i].offset, frames[i]->offset);
  // What the strict walk finds, up to the damaged header, is listed too.
  ExpectEveryWholeChunk(bytes, avi, file.get(), "resume");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace drk::media
