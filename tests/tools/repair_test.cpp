// SPDX-License-Identifier: BSD-2-Clause
// drkplay repair on captures whose indexes disagree with their movi lists: the copy holds every
// whole chunk of the input's movi lists, in order, counted by a walk that reads no header or index
// (repair_property.h), keeps the video's vprp chunk and dwStart, and reads back without damage; a
// sound stream whose format record cannot be read is named and left out. Then the same property
// on captures mutated from a fixed seed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/avi.h"
#include "tests/media/movi_chunks.h"
#include "tests/tools/repair_property.h"

namespace drk::tool {
namespace {

using media::AviFile;
using media::FilePtr;
using media::test::MoviChunk;
using media::test::MoviChunks;

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "drkplay_repair_" + std::to_string(getpid()) + "_" + name;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t Find(const std::vector<std::uint8_t>& b, const char* id, int n = 0) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, id, 4) == 0 && n-- == 0) return i;
  }
  ADD_FAILURE() << "no " << id;
  return 0;
}

std::vector<std::uint8_t> Pattern(int stream, std::size_t chunk, std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k) {
    data[k] = static_cast<std::uint8_t>(stream * 101 + chunk * 37 + k * 13 + 1);
  }
  return data;
}

constexpr std::uint32_t kStart = 3;  // the video's dwStart

// Six DRK1 frames of 720 x 576 at 25 frames/s, 16:9 in their vprp chunk, starting at frame 3;
// with `soundFormat`, six chunks of a sound stream with that format record, each after its frame.
// A `riffLimit` of 1500 gives the first RIFF one frame and each RIFF-AVIX one or two.
std::string WriteCapture(const std::string& name, std::uint64_t riffLimit,
                         const std::vector<std::uint8_t>& soundFormat) {
  const std::string path = TempPath(name);
  media::AviWriterOptions options;
  media::BitmapHeader h;
  h.width = 720;
  h.height = 576;
  h.bitCount = 16;
  h.compression = media::FourCC('D', 'R', 'K', '1');
  h.xPelsPerMeter = 0x800000;
  options.format.resize(media::kBitmapHeaderBytes);
  media::PutBitmapHeader(h, options.format.data());
  options.handler = h.compression;
  options.rate = 25;
  options.start = kStart;
  options.compressed = true;
  options.riffLimit = riffLimit;
  options.videoProperties = media::VideoProperties(720, 576, 25, 1, {64, 45}, 2);
  if (!soundFormat.empty()) {
    media::AviStreamOptions s;
    s.header.assign(56, 0);
    std::memcpy(s.header.data(), "auds", 4);
    s.header[20] = 2;            // dwScale: a block
    Put32(s.header, 24, 16000);  // dwRate: bytes a second
    s.header[44] = 2;            // dwSampleSize
    s.format = soundFormat;
    s.name = "Mic";
    options.streams.push_back(s);
  }
  media::AviWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, options, &error)) << error;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> frame = Pattern(0, i, 400);
    EXPECT_TRUE(writer.WriteFrame(frame.data(), frame.size(), true, &error)) << error;
    if (soundFormat.empty()) continue;
    const std::vector<std::uint8_t> chunk = Pattern(1, i, 320);
    EXPECT_TRUE(writer.WriteChunk(1, chunk.data(), chunk.size(), 160, &error)) << error;
  }
  EXPECT_TRUE(writer.Finish(&error)) << error;
  return path;
}

const std::vector<std::uint8_t> kPcm = {1,    0,    1, 0, 0x40, 0x1F, 0,  0,
                                        0x80, 0x3E, 0, 0, 2,    0,    16, 0};

// Runs drkplay repair -y IN -o OUT; its exit status and what it wrote on stderr.
int Repair(const std::string& in, const std::string& out, std::string* said,
           const std::string& options = "") {
  const std::string command = std::string("'") + DRK_DRKPLAY + "' repair -y " + options + " '" +
                              in + "' -o '" + out + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  said->clear();
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *said += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct RepairCase {
  const char* name;
  std::uint64_t riffLimit;
  bool sound;
  void (*damage)(std::vector<std::uint8_t>&);
  const char* said;    // in repair's summary
  std::size_t chunks;  // frames and sound chunks each that are whole
};

class RepairDamage : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairDamage, TheCopyHoldsEveryWholeChunkItsVprpAndItsStart) {
  const RepairCase& c = GetParam();
  const std::string in =
      WriteCapture(c.name, c.riffLimit, c.sound ? kPcm : std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> bytes = ReadBytes(in);
  c.damage(bytes);
  WriteBytes(in, bytes);
  AviFile input;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(media::ReadAvi(in, &input, &file, &error)) << error;
  const std::string out = TempPath(std::string(c.name) + "_fixed.avi");
  std::string said;
  ASSERT_EQ(Repair(in, out, &said), 0) << said;
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  EXPECT_EQ(test::WholeCopyProblem(bytes, input, out), "");
  AviFile copy;
  ASSERT_TRUE(media::ReadAvi(out, &copy, &file, &error)) << error;
  EXPECT_EQ(copy.frames.size(), c.chunks);
  ASSERT_EQ(copy.streams.size(), c.sound ? 1u : 0u);
  if (c.sound) {
    EXPECT_EQ(copy.streams[0].chunks.size(), c.chunks);
    EXPECT_EQ(copy.streams[0].name, "Mic");
  }
  EXPECT_EQ(copy.displayAspect, (media::Ratio{16, 9}));
  EXPECT_EQ(copy.fieldsPerFrame, 2);
  EXPECT_EQ(copy.start, kStart);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Captures, RepairDamage,
    ::testing::Values(
        RepairCase{"ix00_count", 1u << 30, false,
                   [](std::vector<std::uint8_t>& b) { Put32(b, Find(b, "ix00") + 12, 1); },
                   "the OpenDML index of stream 0 lists 1 of 6 frames; 6 found in the file", 6},
        RepairCase{
            "video_indx", 1500, true,
            [](std::vector<std::uint8_t>& b) { std::memcpy(&b[Find(b, "indx")], "JUNK", 4); },
            "kept 6 of 6 frames and 6 chunks of the other streams", 6},
        RepairCase{"ix01_count", 1500, true,
                   [](std::vector<std::uint8_t>& b) { Put32(b, Find(b, "ix01", 1) + 12, 0); },
                   "kept 6 of 6 frames and 6 chunks of the other streams", 6},
        // A capture cut in its last frame: the rebuild keeps the properties too.
        RepairCase{"cut", 1500, true,
                   [](std::vector<std::uint8_t>& b) {
                     std::uint64_t last = 0;
                     for (const MoviChunk& c : MoviChunks(b)) last = c.Frame() ? c.offset : last;
                     b.resize(last + 100);
                   },
                   "kept 5 of 6 frames and 5 chunks of the other streams", 5}),
    [](const auto& test) { return std::string(test.param.name); });

// A sound stream whose format record is 3 bytes: the rebuilt copy leaves it out and says so, and
// counts no chunk of it as kept.
TEST(Repair, ASoundStreamWithoutAReadableFormatIsNamedNotKept) {
  const std::string in = WriteCapture("short_strf", 1u << 30, {1, 0, 1});
  std::vector<std::uint8_t> bytes = ReadBytes(in);
  Put32(bytes, Find(bytes, "ix00") + 12, 2);
  WriteBytes(in, bytes);
  const std::string out = TempPath("short_strf_fixed.avi");
  std::string said;
  ASSERT_EQ(Repair(in, out, &said), 0) << said;
  EXPECT_NE(said.find("warning: stream 1 (\"Mic\") is not kept: its sound format record is 3 "
                      "bytes long, shorter than a WAVEFORMATEX"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("kept 6 of 6 frames\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("other streams"), std::string::npos) << said;
  AviFile copy;
  FilePtr file;
  std::string error;
  ASSERT_TRUE(media::ReadAvi(out, &copy, &file, &error)) << error;
  EXPECT_EQ(copy.damage, "");
  EXPECT_EQ(copy.frames.size(), 6u);
  EXPECT_TRUE(copy.streams.empty());
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Captures mutated from a fixed seed, mostly in their structure (sizes, counts and offsets of the
// headers and indexes, ids renamed JUNK, cuts): a repair that succeeds, plain or marked with a
// field order and an aspect, keeps every whole chunk and reads back clean; one that fails leaves no
// output.
TEST(Repair, MutatedCapturesKeepEveryWholeChunk) {
  constexpr int kMutants = 300;
  const char* const kIds[] = {"RIFF", "LIST", "movi", "idx1", "indx", "ix00", "ix01", "strh",
                              "strf", "vprp", "avih", "dmlh", "00dc", "01wb", "JUNK", "rec "};
  const std::string bases[] = {WriteCapture("one_riff", 1u << 30, kPcm),
                               WriteCapture("riffs", 1500, kPcm),
                               WriteCapture("riffs_video", 1500, {})};
  std::vector<std::vector<std::uint8_t>> originals;
  for (const std::string& base : bases) originals.push_back(ReadBytes(base));
  std::mt19937 random(26);
  const std::string in = TempPath("mutant.avi");
  const std::string out = TempPath("mutant_fixed.avi");
  int rebuilt = 0;
  for (int m = 0; m < kMutants; ++m) {
    std::vector<std::uint8_t> bytes = originals[random() % originals.size()];
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes && bytes.size() > 16; ++k) {
      // A place near a chunk id: the id, its size or the fields after it.
      std::vector<std::size_t> places;
      const char* id = kIds[random() % std::size(kIds)];
      for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, id, 4) == 0) places.push_back(i);
      }
      if (places.empty()) continue;
      const std::size_t at = places[random() % places.size()];
      const std::uint32_t kind = random() % 8;
      if (kind == 0) {
        std::memcpy(&bytes[at], "JUNK", 4);
      } else if (kind == 1) {
        bytes.resize(at + random() % 64);
      } else {
        const std::size_t field = at + 4 * (1 + random() % 8);
        if (field + 4 > bytes.size()) continue;
        const std::uint32_t was = bytes[field] | bytes[field + 1] << 8 | bytes[field + 2] << 16 |
                                  static_cast<std::uint32_t>(bytes[field + 3]) << 24;
        const std::uint32_t values[] = {
            0,       1,       0xFFFFFFFFu, was + 8,
            was - 8, was * 2, was / 2,     static_cast<std::uint32_t>(random())};
        Put32(bytes, field, values[random() % std::size(values)]);
      }
    }
    WriteBytes(in, bytes);
    // As it is, then marked: a field order and an aspect write every copy anew.
    for (const char* options : {"", "--field-order bff --aspect 16:9"}) {
      std::remove(out.c_str());
      std::string said;
      const int status = Repair(in, out, &said, options);
      const std::string name = "mutant " + std::to_string(m) + (*options ? " marked" : "");
      if (status != 0) {
        EXPECT_EQ(status, 1) << name << ": " << said;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << name << ": a failed repair left " << out;
        continue;
      }
      if (*options == '\0') rebuilt += said.find("rebuilt") != std::string::npos;
      AviFile input;
      FilePtr file;
      std::string error;
      ASSERT_TRUE(media::ReadAvi(in, &input, &file, &error)) << name << ": " << error;
      EXPECT_EQ(test::WholeCopyProblem(bytes, input, out), "") << name;
      if (::testing::Test::HasFailure()) {
        WriteBytes(TempPath("failed_mutant.avi"), bytes);
        FAIL() << name << " kept as " << TempPath("failed_mutant.avi") << ": " << said;
      }
    }
  }
  // The mutants reach the rebuild, not only the copy byte for byte.
  EXPECT_GT(rebuilt, kMutants / 10);
  for (const std::string& base : bases) std::remove(base.c_str());
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace drk::tool
