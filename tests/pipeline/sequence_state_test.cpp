// SPDX-License-Identifier: BSD-2-Clause
// The instance's codec state and description follow the input of a sequence begun anew, through
// either sequence and through the implicit beginning of a frame; a sequence that goes on with the
// same formats, or refuses them, leaves the state alone; ending the ordinary sequence clears the
// state words.
#include <gtest/gtest.h>

#include <string>

#include "tests/pipeline/extended_test_support.h"
#include "tests/pipeline/pipeline_test_support.h"
#include "tests/support/bitmap_header.h"

namespace drk::test {
namespace {

using namespace msg;

constexpr int kWidth = 32;
constexpr int kHeight = 16;

class SequenceStateTest : public RegistryTest {
 protected:
  // The description ICM_GETINFO gives, which names the instance's kind.
  static std::u16string Description(const ScopedCodec& codec) {
    ICINFO info{};
    EXPECT_EQ(codec.Send(kIcmGetInfo, Param(&info), sizeof info),
              static_cast<LRESULT>(sizeof info));
    std::u16string text;
    for (const WCHAR* p = info.szDescription; *p != 0; ++p)
      text.push_back(static_cast<char16_t>(*p));
    return text;
  }
  static void SetWords(const ScopedCodec& codec, std::uint32_t word1, std::uint32_t word2) {
    CodecState state = codec.State();
    state.word1 = word1;
    state.word2 = word2;
    ASSERT_EQ(codec.Send(kIcmSetState, Param(&state), sizeof state), 12);
  }
  static void ExpectState(const ScopedCodec& codec, DWORD fourCC, std::uint32_t word1,
                          std::uint32_t word2) {
    const CodecState state = codec.State();
    EXPECT_EQ(state.fourCC, fourCC);
    EXPECT_EQ(state.word1, word1);
    EXPECT_EQ(state.word2, word2);
    EXPECT_EQ(Description(codec),
              fourCC == kFourCCYuy2 ? u"Dravik ROMU1-YUY2 1.2" : u"Dravik ROMU1-DRK1 1.2");
  }
};

const BITMAPINFOHEADER kDrk1Input = MakeHeader(
    {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
const BITMAPINFOHEADER kYuy2Input = MakeHeader({.compression = kFourCCYuy2,
                                                .width = kWidth,
                                                .height = kHeight,
                                                .sizeImage = 2 * kWidth * kHeight});
const BITMAPINFOHEADER kOutput = PackedOutput(kFourCCYuy2, kWidth, kHeight);

TEST_F(SequenceStateTest, TheOrdinarySequence) {
  ScopedCodec codec(kFourCCDrk1);
  SetWords(codec, 7, 9);
  // A beginning for a YUY2 input makes the instance a YUY2 one with a fresh state.
  ASSERT_EQ(Begin(codec, kYuy2Input, kOutput), kIcErrOk);
  ExpectState(codec, kFourCCYuy2, 0, 0);
  // The same formats again, and a refused output, keep the state.
  SetWords(codec, 5, 6);
  ASSERT_EQ(Begin(codec, kYuy2Input, kOutput), kIcErrOk);
  BITMAPINFOHEADER refused = kOutput;
  refused.biCompression = drkabi::MakeFourCC('N', 'V', '1', '2');
  EXPECT_EQ(Begin(codec, kYuy2Input, refused), kIcErrBadFormat);
  ExpectState(codec, kFourCCYuy2, 5, 6);
  // A frame of the same input keeps it; a frame of a DRK1 input begins again for it.
  Bytes picture(kOutput.biSizeImage);
  ASSERT_EQ(
      DecompressFrame(codec, kYuy2Input, Bytes(2 * kWidth * kHeight, 0x80), kOutput, &picture),
      kIcErrOk);
  ExpectState(codec, kFourCCYuy2, 5, 6);
  EncodeOptions options;
  options.mode = 5;
  const Bytes frame = Encode(MakePicture(kWidth, kHeight, 3), kWidth, kHeight, options).frame;
  ASSERT_EQ(DecompressFrame(codec, kDrk1Input, frame, kOutput, &picture), kIcErrOk);
  ExpectState(codec, kFourCCDrk1, 0, 0);
  // The end clears the words and the kind and keeps the FourCC.
  SetWords(codec, 1, 2);
  ASSERT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
  const CodecState ended = codec.State();
  EXPECT_EQ(ended.fourCC, kFourCCDrk1);
  EXPECT_EQ(ended.word1, 0u);
  EXPECT_EQ(ended.word2, 0u);
}

TEST_F(SequenceStateTest, TheExtendedSequence) {
  ScopedCodec codec(kFourCCDrk1);
  SetWords(codec, 7, 9);
  BITMAPINFOHEADER source = kYuy2Input;
  BITMAPINFOHEADER destination = kOutput;
  const Bytes frame(2 * kWidth * kHeight, 0x80);
  Bytes bitmap(destination.biSizeImage);
  ASSERT_EQ(
      SendEx(codec, kIcmDecompressExBegin, ExRecord(&source, frame, &destination, &bitmap, 0, 0)),
      kIcErrOk);
  ExpectState(codec, kFourCCYuy2, 0, 0);
  SetWords(codec, 5, 6);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, ExRecord(&source, frame, &destination, &bitmap, 0, 0)),
            kIcErrOk);
  // Ending the extended sequence leaves the state as it is.
  ASSERT_EQ(
      SendEx(codec, kIcmDecompressExEnd, ExRecord(&source, frame, &destination, &bitmap, 0, 0)),
      kIcErrOk);
  ExpectState(codec, kFourCCYuy2, 5, 6);
  // A frame of a DRK1 source begins the extended sequence again, for it.
  BITMAPINFOHEADER drk1 = kDrk1Input;
  EncodeOptions options;
  options.mode = 5;
  const Bytes coded = Encode(MakePicture(kWidth, kHeight, 4), kWidth, kHeight, options).frame;
  drk1.biSizeImage = static_cast<DWORD>(coded.size());
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, ExRecord(&drk1, coded, &destination, &bitmap, 0, 0)),
            kIcErrOk);
  ExpectState(codec, kFourCCDrk1, 0, 0);
}

}  // namespace
}  // namespace drk::test
