// SPDX-License-Identifier: BSD-2-Clause
// The public interface (drkplay1.h) against the library's own DriverProc, both from the shipped
// libdrkplay1.so.1: every output the decoder offers gives the bytes ICM_DECOMPRESS gives for the
// same stream, output and settings (MicrosoftYUY2 and Split3D on and off), and what the decoder
// says of each frame (drawn, row order, fields) is what its rows hold. Then the refusals, the
// caller's planes and the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "encode/encoder.h"
#include "tests/api/icm_reference.h"

namespace {

constexpr int kWidth = 30;  // RGB rows of 90 bytes: padded where the codec pads
constexpr int kHeight = 18;

// A settings file holding `lines` (none: an empty registry), for the process.
class SettingsFile {
 public:
  explicit SettingsFile(const std::string& lines) {
    path_ = ::testing::TempDir() + "api_settings_" + std::to_string(getpid()) + ".reg";
    std::ofstream(path_, std::ios::binary) << "REGEDIT4\r\n\r\n" << lines;
    EXPECT_EQ(drkplay1_set_settings_file(path_.c_str(), nullptr, 0), DRKPLAY1_OK);
  }
  ~SettingsFile() {
    drkplay1_set_settings_file(nullptr, nullptr, 0);
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
};

const char kMicrosoftYuy2[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Dravik\\Tamsel\\Private\\DrkPlay1]\r\n"
    "\"MicrosoftYUY2\"=dword:00000001\r\n";
const char kSplit3D[] =
    "[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]\r\n"
    "\"Split3D\"=dword:00000001\r\n";

// A YUY2 picture whose every row differs from the others (and from its mirror image).
std::vector<std::uint8_t> Picture(int width, int height) {
  std::vector<std::uint8_t> yuy2(2 * static_cast<std::size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < 2 * width; ++x) {
      yuy2[static_cast<std::size_t>(r) * 2 * width + x] =
          static_cast<std::uint8_t>(x % 2 == 0 ? 20 + 11 * r + x / 2 : 60 + 7 * r + x);
    }
  }
  return yuy2;
}

// One stream: its record and its frames.
struct Stream {
  const char* name;
  Drkplay1Stream stream;
  std::vector<std::vector<std::uint8_t>> frames;
};

Stream Drk1Stream(const char* name, int mode, bool split, std::uint32_t flags) {
  Stream s{name, {}, {}};
  s.stream.fourcc = DRKPLAY1_FOURCC_DRK1;
  s.stream.width = kWidth;
  s.stream.height = kHeight;
  s.stream.bit_count = 16;
  s.stream.stream_flags = flags;
  drk::EncodeOptions options;
  options.mode = mode;
  options.splitFields = split;
  std::vector<std::uint8_t> frame;
  std::string error;
  EXPECT_TRUE(drk::EncodeFrame(Picture(kWidth, kHeight).data(), kWidth, kHeight, options, &frame,
                               nullptr, &error))
      << error;
  s.frames.push_back(frame);
  // An empty frame and one whose header does not fit the stream: both repeat the picture.
  s.frames.emplace_back();
  std::vector<std::uint8_t> wide = frame;
  wide[4] = 0xFF;
  wide[5] = 0x7F;
  s.frames.push_back(wide);
  return s;
}

Stream Yuy2Stream() {
  Stream s{"YUY2", {}, {}};
  s.stream.fourcc = DRKPLAY1_FOURCC_YUY2;
  s.stream.width = kWidth;
  s.stream.height = kHeight;
  s.stream.bit_count = 16;
  s.frames.push_back(Picture(kWidth, kHeight));
  s.frames.emplace_back();
  return s;
}

std::vector<Stream> Streams() {
  return {Drk1Stream("coded", 5, false, 0x800000),
          Drk1Stream("coded, decode order", 6, false, 0x800040),
          Drk1Stream("coded, split", 7, true, 0x800000),
          Drk1Stream("coded, split, decode order", 5, true, 0x800040),
          Drk1Stream("coded, mirrored", 5, false, 0x800020),
          Drk1Stream("packed 4:1:1, split", 1, true, 0x4),
          Drk1Stream("YUY2 payload", 2, false, 0),
          Yuy2Stream()};
}

using drk::test::IcmDecoder;

struct Opened {
  Drkplay1Decoder* decoder = nullptr;
  explicit Opened(const Drkplay1Stream& s) {
    char message[256] = {};
    EXPECT_EQ(drkplay1_decoder_open(&s, &decoder, message, sizeof message), DRKPLAY1_OK) << message;
  }
  ~Opened() { drkplay1_decoder_close(decoder); }
};

// Row r of plane 0 of the delivered picture is the picture's row r (top row first) or its row
// height - 1 - r: the picture of the first frame turned upright by what the decoder says of it.
std::vector<std::uint8_t> Upright(const std::uint8_t* frame, const Drkplay1Layout& layout,
                                  bool topRowFirst) {
  std::vector<std::uint8_t> upright;
  for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
    const Drkplay1Plane& plane = layout.planes[p];
    for (std::uint32_t r = 0; r < plane.rows; ++r) {
      const std::uint32_t from = topRowFirst ? r : plane.rows - 1 - r;
      const std::uint8_t* row = frame + plane.offset + from * plane.stride;
      upright.insert(upright.end(), row, row + plane.row_bytes);
    }
  }
  return upright;
}

// Every stream into every output the decoder offers, at the stream's size and, for RGB, shrunk
// to half: the interface's bytes are ICM_DECOMPRESS's, frame by frame; its info is the same as its
// inspection's; and the upright pictures do not depend on MicrosoftYUY2.
TEST(Drkplay1Decode, EveryOutputGivesIcmDecompressBytesWithEverySetting) {
  for (const char* settings : {"", kMicrosoftYuy2, kSplit3D}) {
    SettingsFile file(settings);
    for (const Stream& s : Streams()) {
      Opened d(s.stream);
      ASSERT_NE(d.decoder, nullptr);
      const int count = drkplay1_decoder_output_count(d.decoder);
      ASSERT_GE(count, 10) << s.name;
      for (int i = 0; i < count; ++i) {
        Drkplay1OutputFormat format{};
        ASSERT_EQ(drkplay1_decoder_output(d.decoder, i, &format), DRKPLAY1_OK);
        const bool rgb = format.family == DRKPLAY1_FAMILY_RGB;
        for (int shrink : {1, 2}) {
          if (shrink == 2 && (!rgb || format.compression != DRKPLAY1_BI_RGB)) continue;
          SCOPED_TRACE(testing::Message() << s.name << ", output " << format.index << " ("
                                          << format.bit_count << " bits) / " << shrink << ", "
                                          << (settings[0] ? settings + 40 : "no settings"));
          ASSERT_EQ(
              drkplay1_decoder_set_output(d.decoder, &format, kWidth / shrink, kHeight / shrink),
              DRKPLAY1_OK)
              << drkplay1_decoder_message(d.decoder);
          Drkplay1Layout layout{};
          ASSERT_EQ(drkplay1_decoder_layout(d.decoder, &layout), DRKPLAY1_OK);
          IcmDecoder icm(s.stream, format, layout);
          ASSERT_TRUE(icm.Begun());
          std::vector<std::uint8_t> reference(layout.bytes + 4, 0);
          for (std::size_t f = 0; f < s.frames.size(); ++f) {
            Drkplay1Picture picture{};
            Drkplay1FrameInfo info{};
            Drkplay1FrameInfo inspected{};
            ASSERT_EQ(drkplay1_decoder_inspect(d.decoder, s.frames[f].data(), s.frames[f].size(),
                                               &inspected),
                      DRKPLAY1_OK);
            ASSERT_EQ(
                drkplay1_decode(d.decoder, s.frames[f].data(), s.frames[f].size(), &picture, &info),
                DRKPLAY1_OK)
                << drkplay1_decoder_message(d.decoder);
            ASSERT_EQ(icm.Decode(s.frames[f].data(), s.frames[f].size(), reference.data()), 0);
            EXPECT_EQ(std::memcmp(picture.data[0], reference.data(), layout.bytes), 0)
                << "frame " << f;
            EXPECT_EQ(info.drawn, f == 0) << "frame " << f;
            EXPECT_EQ(std::memcmp(&info, &inspected, sizeof info), 0) << "frame " << f;
            if (format.family == DRKPLAY1_FAMILY_PALETTE) {
              std::uint8_t palette[1024];
              std::uint32_t entries = 0;
              ASSERT_EQ(drkplay1_decoder_palette(d.decoder, palette, &entries), DRKPLAY1_OK);
              EXPECT_EQ(entries, 256u);
              EXPECT_EQ(std::memcmp(palette, icm.Palette(), sizeof palette), 0);
            }
          }
        }
      }
    }
  }
}

// What the decoder says of the first frame, turned upright, is the same picture whatever
// MicrosoftYUY2 does to the rows; for a YUY2 stream in a bitmap output the setting turns the rows
// over (and says so), and leaves the planar outputs alone.
TEST(Drkplay1Decode, MicrosoftYuy2TurnsTheRowsAndSaysSo) {
  for (const Stream& s : {Yuy2Stream(), Drk1Stream("coded", 5, false, 0x800000)}) {
    const bool yuy2 = s.stream.fourcc == DRKPLAY1_FOURCC_YUY2;
    for (int index = 0; index < drkplay1_output_format_count(); ++index) {
      Drkplay1OutputFormat format{};
      ASSERT_EQ(drkplay1_output_format(index, &format), DRKPLAY1_OK);
      SCOPED_TRACE(testing::Message() << s.name << ", output " << index);
      std::vector<std::uint8_t> upright[2];
      int topRowFirst[2] = {};
      for (int on = 0; on < 2; ++on) {
        SettingsFile file(on ? kMicrosoftYuy2 : "");
        Opened d(s.stream);
        if (drkplay1_decoder_set_output(d.decoder, &format, 0, 0) != DRKPLAY1_OK) continue;
        Drkplay1Layout layout{};
        drkplay1_decoder_layout(d.decoder, &layout);
        Drkplay1Picture picture{};
        Drkplay1FrameInfo info{};
        ASSERT_EQ(
            drkplay1_decode(d.decoder, s.frames[0].data(), s.frames[0].size(), &picture, &info),
            DRKPLAY1_OK);
        topRowFirst[on] = info.top_row_first;
        upright[on] = Upright(picture.data[0], layout, info.top_row_first == 1);
      }
      if (upright[0].empty()) continue;  // an output the stream does not go into
      EXPECT_EQ(upright[0], upright[1]);
      const bool turned = yuy2 && format.row_order == DRKPLAY1_ROWS_AS_BITMAP;
      EXPECT_EQ(topRowFirst[0] != topRowFirst[1], turned);
    }
  }
}

// Split fields as the decoder says they lie: field 1 (its rows are the even rows of the payload)
// where field_order puts it, interleaved or, with Split3D, stacked.
TEST(Drkplay1Decode, SplitFieldsAreWhereTheDecoderSays) {
  struct Case {
    const char* name;
    int mode;
    std::uint32_t flags;
    const char* settings;
    int fields;
    int order;
  };
  const Case cases[] = {
      {"coded", 5, 0x800000, "", DRKPLAY1_FIELDS_INTERLEAVED, DRKPLAY1_FIELD_TOP},
      {"coded, decode order", 5, 0x800040, "", DRKPLAY1_FIELDS_INTERLEAVED, DRKPLAY1_FIELD_BOTTOM},
      {"packed", 1, 0x4, "", DRKPLAY1_FIELDS_INTERLEAVED, DRKPLAY1_FIELD_BOTTOM},
      {"coded, Split3D", 5, 0x800000, kSplit3D, DRKPLAY1_FIELDS_STACKED, DRKPLAY1_FIELD_TOP},
      {"packed, Split3D", 1, 0x4, kSplit3D, DRKPLAY1_FIELDS_STACKED, DRKPLAY1_FIELD_BOTTOM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file(c.settings);
    const Stream s = Drk1Stream(c.name, c.mode, true, c.flags);
    Drkplay1FrameInfo info{};
    ASSERT_EQ(drkplay1_frame_inspect(&s.stream, s.frames[0].data(), s.frames[0].size(), &info),
              DRKPLAY1_OK);
    EXPECT_TRUE(info.split_fields);
    EXPECT_EQ(info.fields, c.fields);
    EXPECT_EQ(info.field_order, c.order);
    EXPECT_EQ(info.top_row_first, -1);
    // Field 1's first row is the payload's first: the picture's top row exactly when field 1 is
    // the top field (interleaved) or the upper half (stacked).
    EXPECT_EQ(info.payload_top_first, c.order == DRKPLAY1_FIELD_TOP);
  }
  // Frames without split fields, and YUY2 frames, say nothing of fields.
  const Stream plain = Drk1Stream("plain", 5, false, 0x800000);
  Drkplay1FrameInfo info{};
  drkplay1_frame_inspect(&plain.stream, plain.frames[0].data(), plain.frames[0].size(), &info);
  EXPECT_EQ(info.fields, DRKPLAY1_FIELDS_NONE);
  EXPECT_EQ(info.payload, DRKPLAY1_PAYLOAD_CODED);
  EXPECT_EQ(info.precision, 5u);
  const Stream yuy2 = Yuy2Stream();
  drkplay1_frame_inspect(&yuy2.stream, yuy2.frames[0].data(), yuy2.frames[0].size(), &info);
  EXPECT_EQ(info.fields, DRKPLAY1_FIELDS_NONE);
  EXPECT_EQ(info.payload, DRKPLAY1_PAYLOAD_UNCODED);
  EXPECT_TRUE(info.drawn);
}

// The caller's planes at strides of their own take the same rows; a frame not drawn leaves them.
TEST(Drkplay1Decode, CallerPlanesAtOtherStrides) {
  const Stream s = Drk1Stream("coded", 5, false, 0x800000);
  Opened d(s.stream);
  Drkplay1OutputFormat i420{};
  ASSERT_EQ(drkplay1_output_format_find(DRKPLAY1_FOURCC('I', '4', '2', '0'), 12, &i420),
            DRKPLAY1_OK);
  ASSERT_EQ(drkplay1_decoder_set_output(d.decoder, &i420, 0, 0), DRKPLAY1_OK);
  Drkplay1Layout layout{};
  ASSERT_EQ(drkplay1_decoder_layout(d.decoder, &layout), DRKPLAY1_OK);
  ASSERT_EQ(layout.plane_count, 3u);
  Drkplay1Picture own{};
  ASSERT_EQ(drkplay1_decode(d.decoder, s.frames[0].data(), s.frames[0].size(), &own, nullptr),
            DRKPLAY1_OK);
  const std::vector<std::uint8_t> codec(own.data[0], own.data[0] + layout.bytes);
  std::vector<std::uint8_t> planes[3];
  Drkplay1Picture mine{};
  for (int p = 0; p < 3; ++p) {
    mine.stride[p] = static_cast<std::ptrdiff_t>(layout.planes[p].row_bytes + 13);
    planes[p].assign(static_cast<std::size_t>(mine.stride[p]) * layout.planes[p].rows, 0xEE);
    mine.data[p] = planes[p].data();
  }
  for (std::size_t f = 0; f < s.frames.size(); ++f) {
    ASSERT_EQ(drkplay1_decode(d.decoder, s.frames[f].data(), s.frames[f].size(), &mine, nullptr),
              DRKPLAY1_OK);
  }
  for (int p = 0; p < 3; ++p) {
    for (std::uint32_t r = 0; r < layout.planes[p].rows; ++r) {
      const std::uint8_t* row = planes[p].data() + r * static_cast<std::size_t>(mine.stride[p]);
      EXPECT_EQ(
          std::memcmp(row, codec.data() + layout.planes[p].offset + r * layout.planes[p].stride,
                      layout.planes[p].row_bytes),
          0)
          << "plane " << p << " row " << r;
      EXPECT_EQ(row[layout.planes[p].row_bytes], 0xEE);  // the caller's padding is the caller's
    }
  }
}

TEST(Drkplay1Refusals, StreamsOutputsFramesAndCalls) {
  char message[256] = {};
  Drkplay1Decoder* decoder = reinterpret_cast<Drkplay1Decoder*>(1);
  Drkplay1Stream other{DRKPLAY1_FOURCC('M', 'J', 'P', 'G'), kWidth, kHeight, 16, 0, 0};
  EXPECT_EQ(drkplay1_decoder_open(&other, &decoder, message, sizeof message),
            DRKPLAY1_ERROR_STREAM);
  EXPECT_EQ(decoder, nullptr);
  EXPECT_NE(std::string(message).find("MJPG"), std::string::npos) << message;
  Drkplay1Stream empty{DRKPLAY1_FOURCC_DRK1, 0, kHeight, 16, 0, 0};
  EXPECT_EQ(drkplay1_decoder_open(&empty, &decoder, message, sizeof message),
            DRKPLAY1_ERROR_STREAM);
  EXPECT_NE(std::string(message).find("ICM_DECOMPRESS_QUERY"), std::string::npos) << message;
  EXPECT_EQ(drkplay1_decoder_open(nullptr, &decoder, nullptr, 0), DRKPLAY1_ERROR_ARGUMENT);

  const Stream s = Drk1Stream("coded", 5, false, 0x800000);
  Opened d(s.stream);
  Drkplay1Picture picture{};
  EXPECT_EQ(drkplay1_decode(d.decoder, s.frames[0].data(), s.frames[0].size(), &picture, nullptr),
            DRKPLAY1_ERROR_STATE);
  Drkplay1Layout layout{};
  EXPECT_EQ(drkplay1_decoder_layout(d.decoder, &layout), DRKPLAY1_ERROR_STATE);
  Drkplay1OutputFormat format{};
  ASSERT_EQ(drkplay1_output_format_find(DRKPLAY1_FOURCC_YUY2, 16, &format), DRKPLAY1_OK);
  // Larger than the stream: refused, with the codec's answer.
  EXPECT_EQ(drkplay1_decoder_set_output(d.decoder, &format, kWidth * 2, kHeight),
            DRKPLAY1_ERROR_OUTPUT);
  EXPECT_NE(std::string(drkplay1_decoder_message(d.decoder)).find("ICERR_BADFORMAT"),
            std::string::npos);
  Drkplay1OutputFormat forged = format;
  forged.bit_count = 24;
  EXPECT_EQ(drkplay1_decoder_set_output(d.decoder, &forged, 0, 0), DRKPLAY1_ERROR_ARGUMENT);
  ASSERT_EQ(drkplay1_decoder_set_output(d.decoder, &format, 0, 0), DRKPLAY1_OK);
  EXPECT_EQ(drkplay1_decode(d.decoder, s.frames[0].data(), s.frames[0].size(), &picture, nullptr),
            DRKPLAY1_OK);
  // A frame cut short of its payload.
  const Stream packed = Drk1Stream("packed", 1, false, 0x4);
  Opened p(packed.stream);
  ASSERT_EQ(drkplay1_decoder_set_output(p.decoder, &format, 0, 0), DRKPLAY1_OK);
  const std::vector<std::uint8_t> cut(packed.frames[0].begin(), packed.frames[0].begin() + 12);
  EXPECT_EQ(drkplay1_decode(p.decoder, cut.data(), cut.size(), &picture, nullptr),
            DRKPLAY1_ERROR_FRAME);
  EXPECT_NE(std::string(drkplay1_decoder_message(p.decoder)).find("ICM_DECOMPRESS"),
            std::string::npos);
  EXPECT_STREQ(drkplay1_status_name(DRKPLAY1_ERROR_FRAME), "DRKPLAY1_ERROR_FRAME");
}

TEST(Drkplay1Library, VersionLevelAndSettingsFile) {
  EXPECT_STREQ(drkplay1_version(), DRKPLAY1_TEST_VERSION);
  EXPECT_EQ(drkplay1_api_version(), static_cast<std::uint32_t>(DRKPLAY1_API_VERSION));
  const Drkplay1CpuLevel level = drkplay1_cpu_level();
  EXPECT_GE(level, DRKPLAY1_CPU_C);
  EXPECT_LE(level, DRKPLAY1_CPU_AVX512);
  EXPECT_STRNE(drkplay1_cpu_level_name(level), "unknown");
  EXPECT_STREQ(drkplay1_cpu_level_name(9), "unknown");

  {
    SettingsFile file(std::string(kMicrosoftYuy2) + kSplit3D);
    Drkplay1Settings settings{};
    ASSERT_EQ(drkplay1_settings(&settings), DRKPLAY1_OK);
    EXPECT_EQ(settings.microsoft_yuy2, 1);
    EXPECT_EQ(settings.split_3d, 1);
  }
  const std::string bad = ::testing::TempDir() + "api_bad_" + std::to_string(getpid()) + ".reg";
  std::ofstream(bad, std::ios::binary) << "not a registry file\r\n";
  char message[256] = {};
  EXPECT_EQ(drkplay1_set_settings_file(bad.c_str(), message, sizeof message),
            DRKPLAY1_ERROR_SETTINGS);
  EXPECT_EQ(std::string(message).rfind(bad + ":1: ", 0), 0u) << message;
  // Without settings: MicrosoftYUY2 is off again.
  Drkplay1Settings settings{};
  drkplay1_settings(&settings);
  EXPECT_EQ(settings.microsoft_yuy2, 0);
  EXPECT_EQ(drkplay1_set_settings_file(nullptr, message, sizeof message), DRKPLAY1_OK);
  std::remove(bad.c_str());

  // A format record as an AVI stores it.
  std::uint8_t record[40] = {40};
  record[4] = 80;
  record[8] = 0xC4;  // -60: top-down
  record[9] = record[10] = record[11] = 0xFF;
  record[14] = 16;
  std::memcpy(record + 16, "DRK1", 4);
  record[24] = 0x40;
  record[28] = 1;
  Drkplay1Stream stream{};
  ASSERT_EQ(drkplay1_stream_from_record(record, sizeof record, &stream), DRKPLAY1_OK);
  EXPECT_EQ(stream.fourcc, DRKPLAY1_FOURCC_DRK1);
  EXPECT_EQ(stream.width, 80);
  EXPECT_EQ(stream.height, -60);
  EXPECT_EQ(stream.bit_count, 16);
  EXPECT_EQ(stream.stream_flags, 0x40u);
  EXPECT_EQ(stream.chroma_mode, 1u);
  EXPECT_EQ(drkplay1_stream_from_record(record, 39, &stream), DRKPLAY1_ERROR_ARGUMENT);
}

// The stream block after the header: what a remuxed record (both fields 0) stands for, what one
// whose flags field is set does, and the records that carry no block.
TEST(Api, TheStreamBlockStandsInForFieldsARemuxerRewrote) {
  std::uint8_t record[40 + DRKPLAY1_STREAM_BLOCK_SIZE + 4] = {};
  record[0] = 40 + DRKPLAY1_STREAM_BLOCK_SIZE;
  record[4] = 64;
  record[8] = 48;
  record[14] = 16;
  std::memcpy(record + 16, "DRK1", 4);
  EXPECT_EQ(drkplay1_stream_block(0x800060, 1, record + 40, DRKPLAY1_STREAM_BLOCK_SIZE - 1),
            DRKPLAY1_ERROR_ARGUMENT);
  ASSERT_EQ(drkplay1_stream_block(0x800060, 1, record + 40, DRKPLAY1_STREAM_BLOCK_SIZE),
            DRKPLAY1_OK);
  EXPECT_EQ(std::memcmp(record + 40, "DRKF\x10\x00\x01\x00\x60\x00\x80\x00\x01\x00\x00\x00", 16),
            0);
  Drkplay1Stream stream{};
  ASSERT_EQ(drkplay1_stream_from_record(record, sizeof record, &stream), DRKPLAY1_OK);
  EXPECT_EQ(stream.stream_flags, 0x800060u);
  EXPECT_EQ(stream.chroma_mode, 1u);
  std::uint32_t flags = 0, chroma = 0;
  EXPECT_EQ(drkplay1_stream_block_of_record(record, sizeof record, &flags, &chroma), DRKPLAY1_OK);
  EXPECT_EQ(flags, 0x800060u);
  // A flags field that is set is the record's word.
  record[26] = 0x80;
  ASSERT_EQ(drkplay1_stream_from_record(record, sizeof record, &stream), DRKPLAY1_OK);
  EXPECT_EQ(stream.stream_flags, 0x800000u);
  EXPECT_EQ(stream.chroma_mode, 0u);
  record[26] = 0;
  // Only the bytes the caller gives and the record's size covers are read.
  EXPECT_EQ(drkplay1_stream_block_of_record(record, 55, nullptr, nullptr), DRKPLAY1_ERROR_STREAM);
  ASSERT_EQ(drkplay1_stream_from_record(record, 55, &stream), DRKPLAY1_OK);
  EXPECT_EQ(stream.stream_flags, 0u);
  record[0] = 40;
  EXPECT_EQ(drkplay1_stream_block_of_record(record, sizeof record, nullptr, nullptr),
            DRKPLAY1_ERROR_STREAM);
  record[0] = 40 + DRKPLAY1_STREAM_BLOCK_SIZE;
  // A YUY2 record gives its fields as they stand.
  std::memcpy(record + 16, "YUY2", 4);
  ASSERT_EQ(drkplay1_stream_from_record(record, sizeof record, &stream), DRKPLAY1_OK);
  EXPECT_EQ(stream.stream_flags, 0u);
  EXPECT_EQ(drkplay1_stream_block_of_record(nullptr, 0, nullptr, nullptr), DRKPLAY1_ERROR_ARGUMENT);
  // The bytes after the header alone, as demuxers hand on a stream's extra data.
  flags = chroma = 0;
  EXPECT_EQ(drkplay1_stream_block_read(record + 40, DRKPLAY1_STREAM_BLOCK_SIZE, &flags, &chroma),
            DRKPLAY1_OK);
  EXPECT_EQ(flags, 0x800060u);
  EXPECT_EQ(chroma, 1u);
  EXPECT_EQ(drkplay1_stream_block_read(record + 40, 15, nullptr, nullptr), DRKPLAY1_ERROR_STREAM);
  EXPECT_EQ(drkplay1_stream_block_read(record + 41, 16, nullptr, nullptr), DRKPLAY1_ERROR_STREAM);
  EXPECT_EQ(drkplay1_stream_block_read(nullptr, 16, nullptr, nullptr), DRKPLAY1_ERROR_ARGUMENT);
}

}  // namespace
