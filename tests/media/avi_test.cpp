// SPDX-License-Identifier: BSD-2-Clause
// The AVI reader and writer of drkplay: round trips through AVI 1.0 and OpenDML files, the index
// fallbacks (super-index, idx1, scanning movi), and damaged files (every truncation, absurd sizes,
// indexes pointing outside the file), which must give an error or a damage report, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "media/avi.h"

namespace drk::media {
namespace {

using test::ReadBytes;
using test::WriteBytes;

std::string TempPath(const std::string& name) {
  return test::TempPath("drkplay_avi_", name);
}

// Frame i holds `sizes[i]` bytes of a pattern that differs per frame and per byte.
std::vector<std::uint8_t> FrameBytes(std::size_t i, std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<std::uint8_t>(i * 37 + k * 11 + 5);
  return data;
}

BitmapHeader Drk1Header() {
  BitmapHeader h;
  h.width = 64;
  h.height = 48;
  h.bitCount = 16;
  h.compression = FourCC('D', 'R', 'K', '1');
  h.sizeImage = 999;
  h.xPelsPerMeter = 0x800040;
  h.yPelsPerMeter = 1;
  return h;
}

std::string WriteTestAvi(const std::string& name, const std::vector<std::size_t>& sizes,
                         std::uint64_t riffLimit, std::uint32_t* segments = nullptr) {
  const std::string path = TempPath(name);
  AviWriterOptions options;
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(Drk1Header(), options.format.data());
  options.handler = FourCC('D', 'R', 'K', '1');
  options.rate = 30000;
  options.scale = 1001;
  options.compressed = true;
  options.riffLimit = riffLimit;
  AviWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, options, &error)) << error;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::vector<std::uint8_t> data = FrameBytes(i, sizes[i]);
    EXPECT_TRUE(writer.WriteFrame(data.data(), data.size(), true, &error)) << error;
  }
  if (segments != nullptr) *segments = writer.SegmentCount() + 1;  // the open one
  EXPECT_TRUE(writer.Finish(&error)) << error;
  return path;
}

// Every frame the reader lists must hold the bytes that were written for it.
void ExpectFramesIntact(const std::string& path, const AviFile& avi, std::FILE* file) {
  (void)path;
  for (std::size_t i = 0; i < avi.frames.size(); ++i) {
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(ReadAviFrame(file, avi.frames[i], &data)) << "frame " << i;
    EXPECT_EQ(data, FrameBytes(i, data.size())) << "frame " << i;
  }
}

struct RoundTripCase {
  const char* name;
  std::vector<std::size_t> sizes;
  std::uint64_t riffLimit;
  bool manySegments;
};

class AviRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AviRoundTrip, ReadsBackEveryFrameAndTheWholeFormat) {
  const RoundTripCase& c = GetParam();
  std::uint32_t segments = 0;
  const std::string path = WriteTestAvi(c.name, c.sizes, c.riffLimit, &segments);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_EQ(avi.damage, "");
  EXPECT_EQ(avi.indexSource, AviIndexSource::kOpenDml);
  EXPECT_EQ(segments > 1, c.manySegments);
  ASSERT_EQ(avi.frames.size(), c.sizes.size());
  for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(avi.frames[i].size, c.sizes[i]);
  ExpectFramesIntact(path, avi, file.get());
  EXPECT_EQ(avi.announcedFrames, c.sizes.size());
  EXPECT_EQ(avi.rate, 30000u);
  EXPECT_EQ(avi.scale, 1001u);
  // The stream flags survive: they live in fields general-purpose demuxers drop.
  EXPECT_EQ(avi.header.xPelsPerMeter, 0x800040);
  EXPECT_EQ(avi.header.yPelsPerMeter, 1);
  EXPECT_EQ(avi.header.compression, FourCC('D', 'R', 'K', '1'));
  EXPECT_EQ(avi.header.sizeImage, 999u);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AviRoundTrip,
    ::testing::Values(RoundTripCase{"small", {100, 101, 0, 7, 3000}, 1u << 30, false},
                      RoundTripCase{
                          "segments", {700, 900, 1, 800, 650, 999, 4, 1200, 30}, 8192, true},
                      RoundTripCase{"one_frame_per_segment", {5000, 5001, 4999}, 4096, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Renames the first chunk id `from` in `bytes` to `to`.
void RenameChunk(std::vector<std::uint8_t>& bytes, const char* from, const char* to) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, from, 4) == 0) {
      std::memcpy(bytes.data() + i, to, 4);
      return;
    }
  }
  ADD_FAILURE() << "no chunk " << from;
}

std::size_t FindChunk(const std::vector<std::uint8_t>& bytes, const char* id) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
  }
  return bytes.size();
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Names come from the file: what a terminal would take as a control sequence is shown escaped,
// text in any script as it is.
TEST(AviNames, PrintableNameEscapesControlsAndBrokenUtf8Only) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"Mic 1", "Mic 1"},
      {"Ton \xc3\xa4 \xe6\x97\xa5\xf0\x9f\x8e\xa4", "Ton \xc3\xa4 \xe6\x97\xa5\xf0\x9f\x8e\xa4"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"a\x7f"
       "b\tc\n",
       "a\\x7fb\\x09c\\x0a"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // C1 CSI written in UTF-8
      {"\x9b"
       "31m\xff\xc0\xaf",
       "\\x9b31m\\xff\\xc0\\xaf"},          // lone bytes, an overlong '/'
      {"\xe6\x97", "\\xe6\\x97"},           // a sequence cut short at the end
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a UTF-16 surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

TEST(AviIndexes, FallBackFromTheSuperIndexToIdx1AndThenToScanning) {
  const std::vector<std::size_t> sizes = {10, 20, 31, 0, 44};
  const std::string path = WriteTestAvi("fallback", sizes, 1u << 30);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  struct Case {
    const char* name;
    std::vector<const char*> hidden;
    AviIndexSource source;
  };
  const Case cases[] = {
      {"no super-index", {"indx"}, AviIndexSource::kIdx1},
      {"no index at all", {"indx", "idx1"}, AviIndexSource::kScan},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    for (const char* id : c.hidden) RenameChunk(bytes, id, "JUNK");
    WriteBytes(path, bytes);
    AviFile avi;
    FilePtr file;
    std::string error;
    ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << c.name << ": " << error;
    EXPECT_EQ(avi.indexSource, c.source) << c.name;
    // A missing index is no damage: the movi list is complete.
    EXPECT_EQ(avi.damage, "") << c.name;
    ASSERT_EQ(avi.frames.size(), sizes.size()) << c.name;
    ExpectFramesIntact(path, avi, file.get());
  }
  std::remove(path.c_str());
}

TEST(AviIndexes, AnIndexPointingOutsideTheFileIsRebuiltByScanningAndReported) {
  const std::vector<std::size_t> sizes = {10, 20, 31};
  const std::string path = WriteTestAvi("outside", sizes, 1u << 30);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  struct Case {
    const char* name;
    bool keepSuperIndex;
    const char* damage;
  };
  for (const Case& c :
       {Case{"idx1", false,
             "idx1 of stream 0 names chunks outside the file; 3 frames found in the "
             "file"},
        Case{"ix00", true,
             "the OpenDML index of stream 0 names chunks outside the file; 3 frames "
             "found in the file"}}) {
    std::vector<std::uint8_t> bytes = original;
    if (c.keepSuperIndex) {
      // The first ix00 entry's offset, 32 bytes into the chunk.
      Put32(bytes, FindChunk(bytes, "ix00") + 32, 0x7FFFFFF0u);
    } else {
      RenameChunk(bytes, "indx", "JUNK");
      Put32(bytes, FindChunk(bytes, "idx1") + 8 + 16 + 8, 0xFFFFFF00u);  // entry 1's offset
    }
    WriteBytes(path, bytes);
    AviFile avi;
    FilePtr file;
    std::string error;
    ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << c.name << ": " << error;
    EXPECT_TRUE(avi.indexBroken) << c.name;
    EXPECT_EQ(avi.indexSource, AviIndexSource::kScan) << c.name;
    EXPECT_EQ(avi.damage, c.damage) << c.name;
    ASSERT_EQ(avi.frames.size(), sizes.size()) << c.name;
    ExpectFramesIntact(path, avi, file.get());
  }
  std::remove(path.c_str());
}

TEST(AviDamage, EveryTruncationKeepsTheWholeFramesBeforeTheCut) {
  const std::vector<std::size_t> sizes = {300, 301, 302, 303};
  const std::string path = WriteTestAvi("truncate", sizes, 2048);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  std::vector<AviFrame> whole;
  {
    AviFile avi;
    FilePtr file;
    std::string error;
    ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
    whole = avi.frames;
  }
  const std::string cut = TempPath("truncated");
  WriteBytes(cut, original);
  // From the longest cut down, so that each step only shortens the one file.
  for (std::size_t length = original.size(); length-- > 0;) {
    ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(length)), 0);
    AviFile avi;
    FilePtr file;
    std::string error;
    if (!ReadAvi(cut, &avi, &file, &error)) {
      EXPECT_NE(error, "") << length;
      continue;
    }
    // Every frame whose chunk lies before the cut is kept, none after it.
    std::size_t before = 0;
    for (const AviFrame& frame : whole) before += frame.offset + frame.size <= length ? 1 : 0;
    ASSERT_EQ(avi.frames.size(), before) << length;
    // Only the final index chunks can be missing without the file being reported.
    if (avi.frames.size() < sizes.size()) {
      EXPECT_NE(avi.damage, "") << length;
    }
    for (const AviFrame& frame : avi.frames) {
      EXPECT_LE(frame.offset + frame.size, length) << length;
    }
    ExpectFramesIntact(cut, avi, file.get());
  }
  std::remove(cut.c_str());
  std::remove(path.c_str());
}

// A capture program that completes each segment's index as the segment closes, stopped in its open
// segment: the super-index is sound but names none of that segment's frames; they are read from
// the movi list.
TEST(AviDamage, ACaptureCutInItsOpenSegmentKeepsTheFramesNoIndexNamesYet) {
  // Segments of about nine frames, so that the open one holds whole frames before the cut one.
  const std::vector<std::size_t> sizes(30, 100);
  const std::string path = WriteTestAvi("open_segment", sizes, 1024);
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  ASSERT_EQ(avi.indexSource, AviIndexSource::kOpenDml);
  const std::vector<AviFrame> frames = avi.frames;
  file.reset();
  // The super-index's nEntriesInUse drops the last segment; the cut goes through the last frame.
  const std::size_t indx = FindChunk(bytes, "indx");
  const std::uint32_t inUse = bytes[indx + 12] | (bytes[indx + 13] << 8);
  ASSERT_GE(inUse, 3u);
  Put32(bytes, indx + 12, inUse - 1);
  bytes.resize(frames.back().offset + frames.back().size / 2);
  WriteBytes(path, bytes);
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_TRUE(avi.truncated);
  EXPECT_NE(avi.damage, "");
  ASSERT_EQ(avi.frames.size(), sizes.size() - 1);
  ExpectFramesIntact(path, avi, file.get());
  std::remove(path.c_str());
}

TEST(AviDamage, BrokenHeadersGiveAClearError) {
  const std::string path = WriteTestAvi("headers", {10, 20}, 1u << 30);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  // The writer's layout: strh data at 108, strf data at 172.
  constexpr std::size_t kStrh = 12 + 12 + 8 + 56 + 12 + 8;
  constexpr std::size_t kStrf = kStrh + 56 + 8;
  struct Case {
    const char* name;
    void (*mutate)(std::vector<std::uint8_t>&);
    const char* error;
  };
  const Case cases[] = {
      {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }, "not an AVI"},
      {"wave", [](std::vector<std::uint8_t>& b) { std::memcpy(b.data() + 8, "WAVE", 4); },
       "not an AVI"},
      {"text", [](std::vector<std::uint8_t>& b) { b.assign(500, 'x'); }, "not an AVI"},
      {"audio only", [](std::vector<std::uint8_t>& b) { std::memcpy(b.data() + kStrh, "auds", 4); },
       "no video stream"},
      {"short format", [](std::vector<std::uint8_t>& b) { Put32(b, kStrf - 4, 12); },
       "shorter than a BITMAPINFOHEADER"},
      {"absurd width", [](std::vector<std::uint8_t>& b) { Put32(b, kStrf + 4, 0x7FFFFFFF); },
       "unusable picture size"},
      {"zero height", [](std::vector<std::uint8_t>& b) { Put32(b, kStrf + 8, 0); },
       "unusable picture size"},
      {"huge header list", [](std::vector<std::uint8_t>& b) { Put32(b, 16, 0xFFFFFFF0u); },
       nullptr},
      {"huge strf", [](std::vector<std::uint8_t>& b) { Put32(b, kStrf - 4, 0xFFFFFFF0u); },
       nullptr},
      {"huge riff", [](std::vector<std::uint8_t>& b) { Put32(b, 4, 0xFFFFFFFFu); }, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    c.mutate(bytes);
    WriteBytes(path, bytes);
    AviFile avi;
    FilePtr file;
    std::string error;
    const bool read = ReadAvi(path, &avi, &file, &error);
    if (c.error != nullptr) {
      EXPECT_FALSE(read) << c.name;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    } else if (read) {
      // Sizes past the end of the file are damage, and no frame lies outside the file.
      EXPECT_NE(avi.damage, "") << c.name;
      for (const AviFrame& frame : avi.frames) EXPECT_LE(frame.offset + frame.size, bytes.size());
    }
  }
  std::remove(path.c_str());
}

TEST(AviWriter, ZeroFramesMakeAValidEmptyFileAndAbandonLeavesNothing) {
  const std::string path = WriteTestAvi("empty", {}, 1u << 30);
  AviFile avi;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(ReadAvi(path, &avi, &file, &error)) << error;
  EXPECT_TRUE(avi.frames.empty());
  EXPECT_EQ(avi.damage, "");
  std::remove(path.c_str());

  const std::string never = TempPath("never");
  {
    AviWriterOptions options;
    options.format.resize(kBitmapHeaderBytes);
    AviWriter writer;
    ASSERT_TRUE(writer.Open(never, options, &error)) << error;
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(writer.WriteFrame(data, sizeof data, true, &error));
  }  // destroyed without Finish
  EXPECT_NE(access(never.c_str(), F_OK), 0);
  EXPECT_NE(access(TemporaryNameFor(never).c_str(), F_OK), 0);
}

// A one-frame DRK1 AVI written with the vprp chunk `properties` (none when empty), read back.
void ReadBackWithProperties(const std::vector<std::uint8_t>& properties, AviFile* avi) {
  const std::string path = TempPath("vprp");
  AviWriterOptions options;
  options.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(Drk1Header(), options.format.data());
  options.rate = 25;
  options.videoProperties = properties;
  AviWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, options, &error)) << error;
  const std::vector<std::uint8_t> data = FrameBytes(0, 16);
  ASSERT_TRUE(writer.WriteFrame(data.data(), data.size(), true, &error)) << error;
  ASSERT_TRUE(writer.Finish(&error)) << error;
  FilePtr file;
  ASSERT_TRUE(ReadAvi(path, avi, &file, &error)) << error;
  std::remove(path.c_str());
}

// The video properties chunk (vprp) round trip: the display aspect and the fields a frame, and
// nothing read from a file without one.
TEST(AviWriter, VideoPropertiesCarryTheDisplayAspectAndTheFields) {
  struct Case {
    int width, height;
    Ratio pixel;
    int fields;
    Ratio display;  // read back; 0:0 for none
  };
  const Case cases[] = {
      {720, 576, {12, 11}, 2, {15, 11}},
      {704, 480, {10, 11}, 1, {4, 3}},
      {720, 576, {64, 45}, 2, {16, 9}},
      {0, 0, {1, 1}, 0, {0, 0}},  // no vprp
  };
  for (const Case& c : cases) {
    AviFile avi;
    ASSERT_NO_FATAL_FAILURE(ReadBackWithProperties(
        c.width != 0 ? VideoProperties(c.width, c.height, 25, 1, c.pixel, c.fields)
                     : std::vector<std::uint8_t>{},
        &avi));
    EXPECT_EQ(avi.displayAspect, c.display) << c.width << "x" << c.height;
    EXPECT_EQ(avi.fieldsPerFrame, c.fields) << c.width << "x" << c.height;
    EXPECT_EQ(avi.frames.size(), 1u);  // the chunk sizes still add up
    EXPECT_EQ(avi.damage, "");
  }
}

// The field order in the field descriptions: read back as written; two fields with descriptions
// that do not say (VideoProperties', other writers') and one field give none.
TEST(AviWriter, VideoPropertiesCarryTheFieldOrder) {
  struct Case {
    std::vector<std::uint8_t> properties;
    int fields;
    FieldOrder order;
  };
  const Ratio pixel{64, 45};
  const Case cases[] = {
      {VideoPropertiesWithOrder(720, 576, 25, 1, pixel, FieldOrder::kTopFirst), 2,
       FieldOrder::kTopFirst},
      {VideoPropertiesWithOrder(720, 576, 25, 1, pixel, FieldOrder::kBottomFirst), 2,
       FieldOrder::kBottomFirst},
      {VideoPropertiesWithOrder(720, 576, 25, 1, pixel, FieldOrder::kProgressive), 1,
       FieldOrder::kUnknown},
      {VideoProperties(720, 576, 25, 1, pixel, 2), 2, FieldOrder::kUnknown},
  };
  for (const Case& c : cases) {
    AviFile avi;
    ASSERT_NO_FATAL_FAILURE(ReadBackWithProperties(c.properties, &avi));
    EXPECT_EQ(avi.fieldsPerFrame, c.fields);
    EXPECT_EQ(avi.fieldOrder, c.order);
    EXPECT_EQ(avi.displayAspect, (Ratio{16, 9}));
  }
}

}  // namespace
}  // namespace drk::media
