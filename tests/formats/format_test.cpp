// SPDX-License-Identifier: BSD-2-Clause
// The format rules: which inputs and outputs ICM_DECOMPRESS_QUERY accepts, the palette question
// and the extended query, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats.h"
#include "palette/palette.h"
#include "tests/driver/driver_test_support.h"
#include "tests/support/bitmap_header.h"

namespace drk::test {
namespace {

using namespace msg;

// Letter case counts differently by direction: these spellings are accepted for an input stream,
// while a lower-case YUY2 is refused as an output.
constexpr DWORD kLowerDrk1 = drkabi::MakeFourCC('d', 'r', 'k', '1');
constexpr DWORD kLowerYuy2 = drkabi::MakeFourCC('y', 'u', 'y', '2');
constexpr DWORD kMixedYuy2 = drkabi::MakeFourCC('Y', 'u', 'Y', '2');

// An output header of `fields` and its three colour masks.
struct OutputCase {
  HeaderFields fields;
  // Cases that give no masks send three zeros, which the 24-bit bitfields case shows to be
  // acceptable at that depth.
  std::uint32_t masks[3] = {};
  HeaderWithMasks Header() const {
    return WithMasks(MakeHeader(fields), masks[0], masks[1], masks[2]);
  }
};

// With no output given, the answer depends on the input header alone.
TEST(FormatRules, InputRules) {
  struct Case {
    const char* name;
    HeaderFields input;
    LRESULT answer;
  };
  // A YUY2 input must state at least width * |height| * bits / 8 bytes: 320 * 240 * 16 / 8 =
  // 153600, or 115200 at 12 bits, and one byte less is refused. DRK1 inputs pass without stating a
  // size. The largest accepted case needs 65535 * 32768 * 2 = 0xFFFF0000 bytes, which is exactly
  // what it states.
  const Case cases[] = {
      {"drk1", {.compression = kFourCCDrk1, .width = 320, .height = 240}, kIcErrOk},
      {"drk1LowerCase", {.compression = kLowerDrk1, .width = 320, .height = 240}, kIcErrOk},
      {"drk1NoLimitHere", {.compression = kFourCCDrk1, .width = 4000, .height = 3000}, kIcErrOk},
      {"drk1TopDown", {.compression = kFourCCDrk1, .width = 320, .height = -240}, kIcErrOk},
      {"biSize44",
       {.compression = kFourCCDrk1, .width = 320, .height = 240, .size = 44},
       kIcErrBadFormat},
      {"otherFourCC", {.compression = kFourCCUyvy, .width = 320, .height = 240}, kIcErrBadFormat},
      {"widthZero", {.compression = kFourCCDrk1, .width = 0, .height = 240}, kIcErrBadFormat},
      {"widthNegative",
       {.compression = kFourCCDrk1, .width = -320, .height = 240},
       kIcErrBadFormat},
      {"heightZero", {.compression = kFourCCDrk1, .width = 320, .height = 0}, kIcErrBadFormat},
      {"yuy2Exact",
       {.compression = kFourCCYuy2, .width = 320, .height = 240, .sizeImage = 153600},
       kIcErrOk},
      {"yuy2OneShort",
       {.compression = kFourCCYuy2, .width = 320, .height = 240, .sizeImage = 153599},
       kIcErrBadFormat},
      {"yuy2TopDown",
       {.compression = kFourCCYuy2, .width = 320, .height = -240, .sizeImage = 153600},
       kIcErrOk},
      {"yuy2TopDownShort",
       {.compression = kFourCCYuy2, .width = 320, .height = -240, .sizeImage = 153599},
       kIcErrBadFormat},
      {"yuy2MixedCase",
       {.compression = kMixedYuy2, .width = 320, .height = 240, .sizeImage = 153600},
       kIcErrOk},
      {"yuy2Bits12",
       {.compression = kFourCCYuy2, .width = 320, .height = 240, .bits = 12, .sizeImage = 115200},
       kIcErrOk},
      {"yuy2Bits12Short",
       {.compression = kFourCCYuy2, .width = 320, .height = 240, .bits = 12, .sizeImage = 115199},
       kIcErrBadFormat},
      {"yuy2WidthNegative",
       {.compression = kFourCCYuy2, .width = -320, .height = 240},
       kIcErrBadFormat},
      // 65536 x 32768 x 16 / 8 is 2^32: the 32-bit product would wrap to 0.
      {"yuy2NeedWrapsIn32Bits",
       {.compression = kFourCCYuy2, .width = 65536, .height = 32768},
       kIcErrBadFormat},
      {"yuy2NeedAbove32Bits",
       {.compression = kFourCCYuy2, .width = 65536, .height = 32768, .sizeImage = 0xFFFFFFFFu},
       kIcErrBadFormat},
      {"yuy2NeedJustFits",
       {.compression = kFourCCYuy2, .width = 65535, .height = 32768, .sizeImage = 0xFFFF0000u},
       kIcErrOk},
  };
  for (const Case& c : cases) {
    const BITMAPINFOHEADER input = MakeHeader(c.input);
    // The case name goes into the message because the loop runs on after a failure, and the
    // answers alone would not tell which row was wrong.
    EXPECT_EQ(CheckDecompressFormats(&input, nullptr), c.answer) << c.name;
  }
}

// The input stays fixed so that an answer depends on the output header alone; the rules differ
// between the YUV formats and RGB.
TEST(FormatRules, OutputRulesForA320x240Input) {
  const BITMAPINFOHEADER input =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = 240});
  struct Case {
    const char* name;
    OutputCase output;
    LRESULT answer;
  };
  // A YUY2 output must match the picture's size and be bottom up. An RGB output may be smaller or
  // top down, but neither its width nor the magnitude of its height may exceed the input's, and
  // zero or negative widths are refused. Plain RGB takes 8, 16, 24 and 32 bits; 15 is refused with
  // and without bitfields. At 32 bits the masks must put red in the high byte, so the reversed
  // order fails.
  const Case cases[] = {
      {"yuy2", {{.compression = kFourCCYuy2, .width = 320, .height = 240}}, kIcErrOk},
      {"yuy2LowerCase",
       {{.compression = kLowerYuy2, .width = 320, .height = 240}},
       kIcErrBadFormat},
      {"uyvyBits0",
       {{.compression = kFourCCUyvy, .width = 320, .height = 240, .bits = 0}},
       kIcErrOk},
      {"yv12Bits0",
       {{.compression = kFourCCYv12, .width = 320, .height = 240, .bits = 0}},
       kIcErrOk},
      {"i420", {{.compression = kFourCCI420, .width = 320, .height = 240, .bits = 12}}, kIcErrOk},
      {"iyuv", {{.compression = kFourCCIyuv, .width = 320, .height = 240, .bits = 12}}, kIcErrOk},
      {"yvu9", {{.compression = kFourCCYvu9, .width = 320, .height = 240, .bits = 9}}, kIcErrOk},
      {"unknown",
       {{.compression = drkabi::MakeFourCC('N', 'V', '1', '2'),
         .width = 320,
         .height = 240,
         .bits = 12}},
       kIcErrBadFormat},
      {"yuy2Smaller", {{.compression = kFourCCYuy2, .width = 160, .height = 120}}, kIcErrBadFormat},
      {"yuy2TopDown",
       {{.compression = kFourCCYuy2, .width = 320, .height = -240}},
       kIcErrBadFormat},
      {"rgb24Smaller",
       {{.compression = kBiRgb, .width = 160, .height = 120, .bits = 24}},
       kIcErrOk},
      {"rgb24Larger",
       {{.compression = kBiRgb, .width = 640, .height = 480, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24Wider",
       {{.compression = kBiRgb, .width = 640, .height = -240, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24TopDown",
       {{.compression = kBiRgb, .width = 320, .height = -240, .bits = 24}},
       kIcErrOk},
      // Taller counts by magnitude: a top-down output of 480 rows is no smaller output.
      {"rgb24TopDownTaller",
       {{.compression = kBiRgb, .width = 320, .height = -480, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24Taller",
       {{.compression = kBiRgb, .width = 320, .height = 480, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24HeightZero",
       {{.compression = kBiRgb, .width = 320, .height = 0, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24WidthZero",
       {{.compression = kBiRgb, .width = 0, .height = 240, .bits = 24}},
       kIcErrBadFormat},
      {"rgb24WidthNegative",
       {{.compression = kBiRgb, .width = -320, .height = 240, .bits = 24}},
       kIcErrBadFormat},
      {"rgb8", {{.compression = kBiRgb, .width = 320, .height = 240, .bits = 8}}, kIcErrOk},
      {"rgb16", {{.compression = kBiRgb, .width = 320, .height = 240, .bits = 16}}, kIcErrOk},
      {"rgb32", {{.compression = kBiRgb, .width = 320, .height = 240, .bits = 32}}, kIcErrOk},
      {"rgb15",
       {{.compression = kBiRgb, .width = 320, .height = 240, .bits = 15}},
       kIcErrBadFormat},
      {"rgb1", {{.compression = kBiRgb, .width = 320, .height = 240, .bits = 1}}, kIcErrBadFormat},
      {"bitfields16Narrower",
       {{.compression = kBiBitfields, .width = 160, .height = 240, .bits = 16}},
       kIcErrBadFormat},
      {"bitfields32Masks",
       {{.compression = kBiBitfields, .width = 320, .height = 240, .bits = 32},
        {0xFF0000, 0xFF00, 0xFF}},
       kIcErrOk},
      {"bitfields32Reversed",
       {{.compression = kBiBitfields, .width = 320, .height = 240, .bits = 32},
        {0xFF, 0xFF00, 0xFF0000}},
       kIcErrBadFormat},
      {"bitfields16Any",
       {{.compression = kBiBitfields, .width = 320, .height = 240, .bits = 16},
        {0xF800, 0x7E0, 0x1F}},
       kIcErrOk},
      {"bitfields24",
       {{.compression = kBiBitfields, .width = 320, .height = 240, .bits = 24}},
       kIcErrOk},
      {"bitfields15",
       {{.compression = kBiBitfields, .width = 320, .height = 240, .bits = 15}},
       kIcErrBadFormat},
  };
  for (const Case& c : cases) {
    // The record is kept in a local because the call receives a pointer to its header, and the
    // masks must stay alive beside it while the rules are checked.
    const HeaderWithMasks output = c.output.Header();
    EXPECT_EQ(CheckDecompressFormats(&input, &output.header), c.answer) << c.name;
  }
}

// The same rules reached through DriverProc, with the records a caller may leave out.
TEST(FormatRules, QueryThroughTheDriver) {
  // The codec is opened for DRK1, the same code as the input's, and answers all the cases in turn.
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = 240});
  const HeaderWithMasks yuy2 =
      WithMasks(MakeHeader({.compression = kFourCCYuy2, .width = 320, .height = 240}));
  // Only the width shrinks here, so a single differing dimension is enough for the refusal.
  const HeaderWithMasks small =
      WithMasks(MakeHeader({.compression = kFourCCYuy2, .width = 160, .height = 240}));
  struct Case {
    const char* name;
    UINT message;
    const BITMAPINFOHEADER* input;
    const BITMAPINFOHEADER* output;
    LRESULT answer;
  };
  // Leaving out the output is allowed in a query, which then asks about the input only. Leaving
  // out the input is refused for both messages, even with an output that is acceptable by itself.
  const Case cases[] = {
      {"inputOnly", kIcmDecompressQuery, &input, nullptr, kIcErrOk},
      {"yuy2", kIcmDecompressQuery, &input, &yuy2.header, kIcErrOk},
      {"smaller", kIcmDecompressQuery, &input, &small.header, kIcErrBadFormat},
      {"noInput", kIcmDecompressQuery, nullptr, &yuy2.header, kIcErrBadFormat},
      {"getFormatNoInput", kIcmDecompressGetFormat, nullptr, nullptr, kIcErrBadFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec.Send(c.message, Param(c.input), Param(c.output)), c.answer) << c.name;
  }
}

// A colour table is given only when the output is 8 bits deep and also acceptable for the input. A
// refusal must leave the whole output record unchanged.
TEST(FormatRules, PaletteOnlyForAcceptedEightBitOutputs) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = 240});
  struct Case {
    const char* name;
    HeaderFields output;
  };
  // The third case has the right depth but is 640 wide for a 320 wide input, so looking at the bit
  // count alone would wrongly accept it.
  const Case cases[] = {
      {"rgb16", {.compression = kBiRgb, .width = 320, .height = 240, .bits = 16}},
      {"rgb24", {.compression = kBiRgb, .width = 320, .height = 240, .bits = 24}},
      {"refused8", {.compression = kBiRgb, .width = 640, .height = 240, .bits = 8}},
      {"yuy2", {.compression = kFourCCYuy2, .width = 320, .height = 240}}};
  for (const Case& c : cases) {
    // An untouched copy is kept because the codec gets a writable pointer to the other one.
    const HeaderWithMasks sent = WithMasks(MakeHeader(c.output));
    HeaderWithMasks output = sent;
    EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), Param(&output.header)),
              kIcErrBadFormat)
        << c.name;
    // The comparison covers the masks as well as the header, since a colour table would be written
    // right behind the header.
    EXPECT_EQ(std::memcmp(&output, &sent, sizeof output), 0) << c.name;
  }
  HeaderWithMasks output =
      WithMasks(MakeHeader({.compression = kBiRgb, .width = 320, .height = 240, .bits = 24}));
  // A missing record is refused like an unsuitable one, whichever of the two it is.
  EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, 0, Param(&output.header)), kIcErrBadFormat);
  EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), 0), kIcErrBadFormat);
}

// The colour table of an 8-bit output: the codec's own palette for the stream's chroma mode, as
// (blue, green, red, flags), and nothing written after its 256 entries.
TEST(FormatRules, PaletteOfTheStreamsChromaMode) {
  struct Case {
    DWORD input;
    std::uint32_t chromaMode;  // low bits of biYPelsPerMeter
    // The palette mode is the low two bits of the chroma mode for a DRK1 stream, so 5 selects 1. A
    // YUY2 stream gets palette 0 whatever the field holds.
    std::uint32_t paletteMode;
    // The green of entry 138, known in advance: 117 in palette 1 and 122 in the others listed. It
    // tells palette 1 apart without relying on BuildPalette.
    std::uint8_t entry138;
  };
  const Case cases[] = {{kFourCCDrk1, 0, 0, 122}, {kFourCCDrk1, 1, 1, 117},
                        {kFourCCDrk1, 2, 2, 122}, {kFourCCDrk1, 3, 3, 122},
                        {kFourCCDrk1, 5, 1, 117}, {kFourCCYuy2, 1, 0, 122}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " " << c.chromaMode);
    ScopedCodec codec(c.input);
    // The size of 32 * 16 * 2 = 1024 bytes is what the YUY2 case needs to be accepted as an input;
    // without it the palette request would be refused.
    const BITMAPINFOHEADER input = MakeHeader({.compression = c.input,
                                               .width = 32,
                                               .height = 16,
                                               .sizeImage = 32 * 16 * 2,
                                               .chromaMode = c.chromaMode});
    // The members lie back to back: 40 bytes of header, 1024 of colours, then 16 guard bytes that
    // catch a write past entry 255.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
      std::uint8_t after[16];
    } output;
    // The fill has to come before the header is set, or it would wipe it. Any colour entry the
    // codec skipped would keep 0xEE in all four bytes.
    std::memset(&output, 0xEE, sizeof output);
    output.header = MakeHeader({.compression = kBiRgb, .width = 32, .height = 16, .bits = 8});
    // Fatal, because after a refusal the colours would hold only the fill and the loop below would
    // report each entry.
    ASSERT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), Param(&output.header)), kIcErrOk);
    // The request also updates the header: the colour count must be 256 afterwards.
    EXPECT_EQ(output.header.biClrUsed, 256u);
    LOGPALETTE256 palette{};
    BuildPalette(c.paletteMode, &palette);
    for (int i = 0; i < 256; ++i) {
      const auto& e = palette.palPalEntry[i];
      const RGBQUAD& q = output.colours[i];
      // The two records store their channels in opposite orders, so they are compared by name. The
      // fourth byte must equal the entry's flags here.
      EXPECT_TRUE(q.rgbBlue == e.peBlue && q.rgbGreen == e.peGreen && q.rgbRed == e.peRed &&
                  q.rgbReserved == e.peFlags)
          << i;
    }
    // The two ends of the table are pinned to fixed values, 254 at entry 255 and 0 at entry 0, so
    // a shifted or reversed table fails even if BuildPalette shares the mistake.
    EXPECT_EQ(output.colours[255].rgbRed, 254);
    EXPECT_EQ(output.colours[255].rgbBlue, 254);
    EXPECT_EQ(output.colours[138].rgbGreen, c.entry138);
    EXPECT_EQ(output.colours[0].rgbRed, 0);
    for (std::uint8_t b : output.after) EXPECT_EQ(b, 0xEE);
  }
}

// The extended query adds a source size and a destination rectangle to the two formats. It is
// stricter than the plain query about the source and separates a bad format from a bad position by
// its error code.
TEST(FormatRules, ExtendedQuery) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER source =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = 240});
  // The plain query accepts this header; the extended one must refuse it.
  const BITMAPINFOHEADER topDown =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = -240});
  const BITMAPINFOHEADER zeroWidth =
      MakeHeader({.compression = kFourCCDrk1, .width = 0, .height = 240});
  const BITMAPINFOHEADER bigSource =
      MakeHeader({.compression = kFourCCDrk1, .width = 320, .height = 240, .size = 44});
  const HeaderWithMasks yuy2 =
      WithMasks(MakeHeader({.compression = kFourCCYuy2, .width = 320, .height = 240}));
  // A 320 x 240 picture leaves 400 - 320 = 80 columns and 300 - 240 = 60 rows free, which are the
  // largest offsets the placement cases accept.
  const HeaderWithMasks larger =
      WithMasks(MakeHeader({.compression = kFourCCYuy2, .width = 400, .height = 300}));
  const HeaderWithMasks lowerYuy2 =
      WithMasks(MakeHeader({.compression = kLowerYuy2, .width = 320, .height = 240}));
  const HeaderWithMasks rgb8 =
      WithMasks(MakeHeader({.compression = kBiRgb, .width = 320, .height = 240, .bits = 8}));
  const HeaderWithMasks rgb24 =
      WithMasks(MakeHeader({.compression = kBiRgb, .width = 320, .height = 240, .bits = 24}));
  const HeaderWithMasks bitfields32 =
      WithMasks(MakeHeader({.compression = kBiBitfields, .width = 320, .height = 240, .bits = 32}),
                0xFF0000, 0xFF00, 0xFF);
  // The same header as above with red and blue swapped, so only the masks can cause the refusal.
  const HeaderWithMasks bitfieldsBad =
      WithMasks(MakeHeader({.compression = kBiBitfields, .width = 320, .height = 240, .bits = 32}),
                0xFF, 0xFF00, 0xFF0000);
  struct Case {
    const char* name;
    const BITMAPINFOHEADER* source;
    const BITMAPINFOHEADER* destination;
    // The initialisers below follow this order: position, destination size, source size.
    int xDst, yDst, dxDst, dyDst, dxSrc, dySrc;
    LRESULT answer;
  };
  // The source rectangle must cover the whole picture and the destination must have the same size,
  // since neither cropping nor scaling is accepted. Without a destination its size of 0 x 0 is not
  // held against the query. The top-down case gives a dySrc of -240 to match its header, so the
  // refusal comes from the direction and not from a mismatch. Offset 80, 60 just fits, while 81,
  // 61 or -1 gives kIcErrBadParam.
  const Case cases[] = {
      {"noDestination", &source, nullptr, 0, 0, 0, 0, 320, 240, kIcErrOk},
      {"yuy2", &source, &yuy2.header, 0, 0, 320, 240, 320, 240, kIcErrOk},
      {"noSource", nullptr, &yuy2.header, 0, 0, 320, 240, 320, 240, kIcErrBadFormat},
      {"sourceBiSize44", &bigSource, nullptr, 0, 0, 0, 0, 320, 240, kIcErrBadFormat},
      {"sourceTopDown", &topDown, nullptr, 0, 0, 0, 0, 320, -240, kIcErrBadFormat},
      {"sourceWidthZero", &zeroWidth, nullptr, 0, 0, 0, 0, 0, 240, kIcErrBadFormat},
      {"partOfTheSource", &source, nullptr, 0, 0, 0, 0, 160, 240, kIcErrBadFormat},
      {"scaledDestination", &source, &yuy2.header, 0, 0, 160, 240, 320, 240, kIcErrBadFormat},
      {"lowerCaseDestination", &source, &lowerYuy2.header, 0, 0, 320, 240, 320, 240,
       kIcErrBadFormat},
      {"rgb8", &source, &rgb8.header, 0, 0, 320, 240, 320, 240, kIcErrOk},  // 8 bits admitted
      {"rgb24", &source, &rgb24.header, 0, 0, 320, 240, 320, 240, kIcErrOk},
      {"bitfields32", &source, &bitfields32.header, 0, 0, 320, 240, 320, 240, kIcErrOk},
      {"bitfields32BadMasks", &source, &bitfieldsBad.header, 0, 0, 320, 240, 320, 240,
       kIcErrBadFormat},
      {"placedInside", &source, &larger.header, 80, 60, 320, 240, 320, 240, kIcErrOk},
      {"placedOutside", &source, &larger.header, 81, 60, 320, 240, 320, 240, kIcErrBadParam},
      {"placedBelow", &source, &larger.header, 0, 61, 320, 240, 320, 240, kIcErrBadParam},
      {"placedNegative", &source, &larger.header, -1, 0, 320, 240, 320, 240, kIcErrBadParam},
  };
  for (const Case& c : cases) {
    // Value initialisation zeroes the fields that the cases do not set, so nothing carries over
    // from one case to the next.
    ICDECOMPRESSEX record{};
    // The record's pointers are not const, but the headers they point to are, so the codec may
    // only read through them while it answers.
    record.lpbiSrc = const_cast<BITMAPINFOHEADER*>(c.source);
    record.lpbiDst = const_cast<BITMAPINFOHEADER*>(c.destination);
    record.xDst = c.xDst;
    record.yDst = c.yDst;
    record.dxDst = c.dxDst;
    record.dyDst = c.dyDst;
    record.dxSrc = c.dxSrc;
    record.dySrc = c.dySrc;
    // The second parameter carries the size of the record.
    EXPECT_EQ(codec.Send(kIcmDecompressExQuery, Param(&record), sizeof record), c.answer) << c.name;
  }
  // With no record at all the answer is a bad format, not a bad parameter.
  EXPECT_EQ(codec.Send(kIcmDecompressExQuery, 0), kIcErrBadFormat);
}

}  // namespace
}  // namespace drk::test
