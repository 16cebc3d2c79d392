// SPDX-License-Identifier: BSD-2-Clause
// A format record that carries the stream block after its 40-byte header: a remuxed file's record
// (biXPelsPerMeter and biYPelsPerMeter 0) decodes as the original record with the two fields,
// through both sequences; a record whose flags field is set decodes by its fields; a longer
// record without the block is refused as before.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/stream_block.h"
#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// A format record as a file stores it: the header and what follows it.
struct LongRecord {
  BITMAPINFOHEADER header;
  std::uint8_t extra[24];
};

LongRecord RecordOf(std::uint32_t fieldFlags, std::uint32_t fieldChroma, const StreamBlock* block,
                    DWORD compression = kFourCCDrk1) {
  LongRecord r{};
  r.header = MakeHeader({.compression = compression, .width = kWidth, .height = kHeight});
  r.header.biXPelsPerMeter = static_cast<LONG>(fieldFlags);
  r.header.biYPelsPerMeter = static_cast<LONG>(fieldChroma);
  if (block != nullptr) {
    WriteStreamBlock(*block, r.extra);
    r.header.biSize = static_cast<DWORD>(kRecordHeaderBytes + kStreamBlockBytes);
  }
  return r;
}

// The frame through the ordinary sequence into 24-bit RGB, and through the extended one into
// YUY2; empty pictures where a step is refused.
struct Decoded {
  LRESULT ordinary = kIcErrOk;
  LRESULT extended = kIcErrOk;
  Bytes rgb;
  Bytes yuy2;
};

Decoded DecodeBoth(LongRecord record, const Bytes& frame) {
  Decoded out;
  record.header.biSizeImage = static_cast<DWORD>(frame.size());
  BITMAPINFOHEADER* input = &record.header;
  {
    ScopedCodec codec(kFourCCDrk1);
    BITMAPINFOHEADER rgb = MakeHeader({.compression = kBiRgb,
                                       .width = kWidth,
                                       .height = kHeight,
                                       .bits = 24,
                                       .sizeImage = 3 * kWidth * kHeight});
    out.rgb.assign(rgb.biSizeImage, 0xAA);
    out.ordinary = codec.Send(kIcmDecompressBegin, Param(input), Param(&rgb));
    if (out.ordinary == kIcErrOk) {
      ICDECOMPRESS r{};
      r.lpbiInput = input;
      r.lpInput = const_cast<std::uint8_t*>(frame.data());
      r.lpbiOutput = &rgb;
      r.lpOutput = out.rgb.data();
      out.ordinary = codec.Send(kIcmDecompress, Param(&r), sizeof r);
    }
    if (out.ordinary != kIcErrOk) out.rgb.clear();
  }
  {
    ScopedCodec codec(kFourCCDrk1);
    BITMAPINFOHEADER yuy2 = PackedOutput(kFourCCYuy2, kWidth, kHeight);
    out.yuy2.assign(yuy2.biSizeImage, 0xAA);
    ICDECOMPRESSEX r{};
    r.lpbiSrc = input;
    r.lpSrc = const_cast<std::uint8_t*>(frame.data());
    r.lpbiDst = &yuy2;
    r.lpDst = out.yuy2.data();
    r.dxSrc = r.dxDst = kWidth;
    r.dySrc = r.dyDst = kHeight;
    out.extended = codec.Send(kIcmDecompressExBegin, Param(&r), sizeof r);
    if (out.extended == kIcErrOk) out.extended = codec.Send(kIcmDecompressEx, Param(&r), sizeof r);
    if (out.extended != kIcErrOk) out.yuy2.clear();
  }
  return out;
}

void ExpectSame(const Decoded& a, const Decoded& b) {
  EXPECT_EQ(a.ordinary, b.ordinary);
  EXPECT_EQ(a.extended, b.extended);
  EXPECT_TRUE(a.rgb == b.rgb);
  EXPECT_TRUE(a.yuy2 == b.yuy2);
}

class StreamBlockTest : public RegistryTest {};

TEST_F(StreamBlockTest, ARemuxedRecordDecodesAsTheOriginal) {
  const Bytes picture = MakePicture(kWidth, kHeight, 7);
  struct Case {
    const char* name;
    int mode;
    bool split;
    std::uint32_t flags;
    std::uint32_t chroma;
  };
  const Case cases[] = {
      {"coded, rows in decode order", 5, false, 0x800040, 0},
      {"coded, first row last", 6, false, 0x800000, 0},
      {"split fields, mirrored", 7, true, 0x800060, 0},
      {"grey", 5, false, 0x800040, 0x101},
      {"packed 4:1:1", 1, false, 0x4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeOptions options;
    options.mode = c.mode;
    options.splitFields = c.split;
    const Bytes frame = Encode(picture, kWidth, kHeight, options).frame;
    const Decoded original = DecodeBoth(RecordOf(c.flags, c.chroma, nullptr), frame);
    ASSERT_EQ(original.ordinary, kIcErrOk);
    ASSERT_EQ(original.extended, kIcErrOk);
    const StreamBlock block{c.flags, c.chroma};
    // What a remuxer leaves: both fields 0, the bytes after the header kept.
    ExpectSame(DecodeBoth(RecordOf(0, 0, &block), frame), original);
    // drkplay's own output: the fields and the block.
    ExpectSame(DecodeBoth(RecordOf(c.flags, c.chroma, &block), frame), original);
  }
}

TEST_F(StreamBlockTest, OtherRecordsDecodeByTheirFields) {
  const Bytes picture = MakePicture(kWidth, kHeight, 9);
  const Bytes frame = Encode(picture, kWidth, kHeight, EncodeOptions{}).frame;
  const Decoded decodeOrder = DecodeBoth(RecordOf(0x800040, 0, nullptr), frame);
  const Decoded firstRowLast = DecodeBoth(RecordOf(0x800000, 0, nullptr), frame);
  // The row order shows in the picture, so the comparisons below can tell the records apart.
  ASSERT_FALSE(decodeOrder.rgb == firstRowLast.rgb);

  // A flags field that is set decides, whatever the block says.
  const StreamBlock other{0x800040, 1};
  ExpectSame(DecodeBoth(RecordOf(0x800000, 0, &other), frame), firstRowLast);

  // A longer record without the block is refused, as every longer record was; so is a YUY2
  // record with one, and a block whose size runs past the record.
  LongRecord wrongTag = RecordOf(0, 0, &other);
  wrongTag.extra[0] = 'X';
  LongRecord pastTheEnd = RecordOf(0, 0, &other);
  pastTheEnd.extra[4] = 20;
  const LongRecord yuy2 = RecordOf(0, 0, &other, kFourCCYuy2);
  for (const LongRecord& refused : {wrongTag, pastTheEnd, yuy2}) {
    const Decoded d = DecodeBoth(refused, frame);
    EXPECT_EQ(d.ordinary, kIcErrBadFormat);
    EXPECT_EQ(d.extended, kIcErrBadFormat);
  }
  // The query answers as the beginnings do.
  ScopedCodec codec(kFourCCDrk1);
  LongRecord accepted = RecordOf(0, 0, &other);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&accepted.header), 0), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&wrongTag.header), 0), kIcErrBadFormat);
}

TEST_F(StreamBlockTest, ASequenceBegunForOneBlockBeginsAgainForAnother) {
  const Bytes picture = MakePicture(kWidth, kHeight, 11);
  const Bytes frame = Encode(picture, kWidth, kHeight, EncodeOptions{}).frame;
  const StreamBlock first{0x800040, 0};
  const StreamBlock second{0x800000, 0};
  const Decoded expected = DecodeBoth(RecordOf(0x800000, 0, nullptr), frame);
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER rgb = MakeHeader({.compression = kBiRgb,
                                     .width = kWidth,
                                     .height = kHeight,
                                     .bits = 24,
                                     .sizeImage = 3 * kWidth * kHeight});
  LongRecord a = RecordOf(0, 0, &first);
  LongRecord b = RecordOf(0, 0, &second);
  a.header.biSizeImage = b.header.biSizeImage = static_cast<DWORD>(frame.size());
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&a.header), Param(&rgb)), kIcErrOk);
  Bytes out(rgb.biSizeImage);
  ICDECOMPRESS r{};
  r.lpbiInput = &b.header;
  r.lpInput = const_cast<std::uint8_t*>(frame.data());
  r.lpbiOutput = &rgb;
  r.lpOutput = out.data();
  ASSERT_EQ(codec.Send(kIcmDecompress, Param(&r), sizeof r), kIcErrOk);
  EXPECT_TRUE(out == expected.rgb);
}

TEST(StreamBlock, ReadsOnlyAWholeBlockOfItsTag) {
  std::uint8_t record[72] = {};
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 56);
  WriteStreamBlock({0x800060, 1}, record + 40);
  StreamBlock block{};
  ASSERT_TRUE(ReadStreamBlock(record, sizeof record, &block));
  EXPECT_EQ(block.flags, 0x800060u);
  EXPECT_EQ(block.chromaMode, 1u);
  // Fewer bytes at hand than the record's size: only those are read.
  EXPECT_FALSE(ReadStreamBlock(record, 55, &block));
  // A later version of a larger size is read for its first 16 bytes.
  put32(0, 64);
  record[44] = 24;
  record[46] = 2;
  EXPECT_TRUE(ReadStreamBlock(record, sizeof record, &block));
  record[46] = 0;
  EXPECT_FALSE(ReadStreamBlock(record, sizeof record, &block));  // version 0
  record[46] = 1;
  record[44] = 12;
  EXPECT_FALSE(ReadStreamBlock(record, sizeof record, &block));  // smaller than the fields
  record[44] = 16;
  put32(0, 40);
  EXPECT_FALSE(ReadStreamBlock(record, sizeof record, &block));  // the record ends at 40
  // The fields win when the flags field is set; the block stands in when it is 0.
  put32(0, 56);
  put32(24, 0x800000);
  put32(28, 2);
  EXPECT_EQ(StreamSettingsOfRecord(record, sizeof record).flags, 0x800000u);
  EXPECT_EQ(StreamSettingsOfRecord(record, sizeof record).chromaMode, 2u);
  put32(24, 0);
  EXPECT_EQ(StreamSettingsOfRecord(record, sizeof record).flags, 0x800060u);
  EXPECT_EQ(StreamSettingsOfRecord(record, sizeof record).chromaMode, 1u);
}

}  // namespace
}  // namespace drk::test
