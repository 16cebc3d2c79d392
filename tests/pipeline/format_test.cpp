// The format rules: which inputs and outputs ICM_DECOMPRESS_QUERY accepts, the palette question
// and the extended query, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats.h"
#include "palette/palette.h"
#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

// These codes differ from the accepted ones in letter case alone. The tables below expect an input
// in lower or mixed case to be accepted, but a lower-case YUY2 output to be refused.
constexpr DWORD kLowerDrk1 = drkabi::MakeFourCC('d', 'r', 'k', '1');
constexpr DWORD kLowerYuy2 = drkabi::MakeFourCC('y', 'u', 'y', '2');
constexpr DWORD kMixedYuy2 = drkabi::MakeFourCC('Y', 'u', 'Y', '2');

// An output header followed by its three colour masks.
struct OutputWithMasks {
  // The masks have to follow the header directly: callers pass only a pointer to the header, and a
  // BI_BITFIELDS reader looks for the masks in the bytes right after it.
  BITMAPINFOHEADER header;
  std::uint32_t masks[3];
};

// Masks left out stay zero, so a bitfields case that names none really offers three zero masks.
// The bit count is set after StreamHeader has filled the header, which lets a case pair a
// compression with a depth that does not suit it.
OutputWithMasks Output(DWORD compression, int width, int height, WORD bits, std::uint32_t red = 0,
                       std::uint32_t green = 0, std::uint32_t blue = 0) {
  OutputWithMasks o{};
  o.header = StreamHeader(compression, width, height);
  o.header.biBitCount = bits;
  o.masks[0] = red;
  o.masks[1] = green;
  o.masks[2] = blue;
  return o;
}

// The image size is passed as given and not computed, so a case can state one byte too few. The
// depth is free as well, because the size needed depends on it.
BITMAPINFOHEADER Yuy2Input(int width, int height, WORD bits, DWORD sizeImage,
                           DWORD compression = kFourCCYuy2) {
  BITMAPINFOHEADER h = StreamHeader(compression, width, height, 0, 0, sizeImage);
  h.biBitCount = bits;
  return h;
}

// A null output restricts the check to the input header. The function is called directly here,
// without a codec instance.
TEST(FormatRules, InputRules) {
  struct Case {
    const char* name;
    BITMAPINFOHEADER input;
    LRESULT answer;
  };
  // Everything but biSize is valid in this header, so its refusal can only come from the size
  // field.
  BITMAPINFOHEADER bigHeader = StreamHeader(kFourCCDrk1, 320, 240);
  bigHeader.biSize = 44;
  // The YUY2 cases pin the least image size as width x |height| x bits / 8: 320 x 240 x 16 / 8 =
  // 153600, and 115200 at 12 bits. A top-down height needs just as much as a bottom-up one. In the
  // 32-bit cases 2^32 is one more than the largest biSizeImage, so no stated size is enough, while
  // 65535 x 32768 x 2 = 0xFFFF0000 still fits.
  const Case cases[] = {
      {"drk1", StreamHeader(kFourCCDrk1, 320, 240), kIcErrOk},
      {"drk1LowerCase", StreamHeader(kLowerDrk1, 320, 240), kIcErrOk},
      {"drk1NoLimitHere", StreamHeader(kFourCCDrk1, 4000, 3000), kIcErrOk},
      {"drk1TopDown", StreamHeader(kFourCCDrk1, 320, -240), kIcErrOk},
      {"biSize44", bigHeader, kIcErrBadFormat},
      {"otherFourCC", StreamHeader(kFourCCUyvy, 320, 240), kIcErrBadFormat},
      {"widthZero", StreamHeader(kFourCCDrk1, 0, 240), kIcErrBadFormat},
      {"widthNegative", StreamHeader(kFourCCDrk1, -320, 240), kIcErrBadFormat},
      {"heightZero", StreamHeader(kFourCCDrk1, 320, 0), kIcErrBadFormat},
      {"yuy2Exact", Yuy2Input(320, 240, 16, 153600), kIcErrOk},
      {"yuy2OneShort", Yuy2Input(320, 240, 16, 153599), kIcErrBadFormat},
      {"yuy2TopDown", Yuy2Input(320, -240, 16, 153600), kIcErrOk},
      {"yuy2TopDownShort", Yuy2Input(320, -240, 16, 153599), kIcErrBadFormat},
      {"yuy2MixedCase", Yuy2Input(320, 240, 16, 153600, kMixedYuy2), kIcErrOk},
      {"yuy2Bits12", Yuy2Input(320, 240, 12, 115200), kIcErrOk},
      {"yuy2Bits12Short", Yuy2Input(320, 240, 12, 115199), kIcErrBadFormat},
      {"yuy2WidthNegative", Yuy2Input(-320, 240, 16, 0), kIcErrBadFormat},
      // 65536 x 32768 x 16 / 8 is 2^32: the 32-bit product would wrap to 0.
      {"yuy2NeedWrapsIn32Bits", Yuy2Input(65536, 32768, 16, 0), kIcErrBadFormat},
      {"yuy2NeedAbove32Bits", Yuy2Input(65536, 32768, 16, 0xFFFFFFFFu), kIcErrBadFormat},
      {"yuy2NeedJustFits", Yuy2Input(65535, 32768, 16, 0xFFFF0000u), kIcErrOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDecompressFormats(&c.input, nullptr), c.answer) << c.name;
  }
}

// The input stays fixed and valid, so each answer depends on the output header alone.
TEST(FormatRules, OutputRulesForA320x240Input) {
  const BITMAPINFOHEADER input = StreamHeader(kFourCCDrk1, 320, 240);
  struct Case {
    const char* name;
    OutputWithMasks output;
    LRESULT answer;
  };
  // A YUY2 output has to keep the input's size and be bottom-up, while a BI_RGB one may be
  // smaller. The height limit applies to positive heights: 480 is refused and -480 accepted,
  // though a width of 640 is refused either way. BI_BITFIELDS does not share the freedom to
  // shrink, as the 160-wide case shows, and at 32 bits the order of the masks decides.
  const Case cases[] = {
      {"yuy2", Output(kFourCCYuy2, 320, 240, 16), kIcErrOk},
      {"yuy2LowerCase", Output(kLowerYuy2, 320, 240, 16), kIcErrBadFormat},
      {"uyvyBits0", Output(kFourCCUyvy, 320, 240, 0), kIcErrOk},
      {"yv12Bits0", Output(kFourCCYv12, 320, 240, 0), kIcErrOk},
      {"i420", Output(kFourCCI420, 320, 240, 12), kIcErrOk},
      {"iyuv", Output(kFourCCIyuv, 320, 240, 12), kIcErrOk},
      {"yvu9", Output(kFourCCYvu9, 320, 240, 9), kIcErrOk},
      {"unknown", Output(drkabi::MakeFourCC('N', 'V', '1', '2'), 320, 240, 12), kIcErrBadFormat},
      {"yuy2Smaller", Output(kFourCCYuy2, 160, 120, 16), kIcErrBadFormat},
      {"yuy2TopDown", Output(kFourCCYuy2, 320, -240, 16), kIcErrBadFormat},
      {"rgb24Smaller", Output(kBiRgb, 160, 120, 24), kIcErrOk},
      {"rgb24Larger", Output(kBiRgb, 640, 480, 24), kIcErrBadFormat},
      {"rgb24Wider", Output(kBiRgb, 640, -240, 24), kIcErrBadFormat},
      {"rgb24TopDown", Output(kBiRgb, 320, -240, 24), kIcErrOk},
      {"rgb24TopDownTaller", Output(kBiRgb, 320, -480, 24), kIcErrOk},
      {"rgb24Taller", Output(kBiRgb, 320, 480, 24), kIcErrBadFormat},
      {"rgb24HeightZero", Output(kBiRgb, 320, 0, 24), kIcErrBadFormat},
      {"rgb24WidthZero", Output(kBiRgb, 0, 240, 24), kIcErrBadFormat},
      {"rgb24WidthNegative", Output(kBiRgb, -320, 240, 24), kIcErrBadFormat},
      {"rgb8", Output(kBiRgb, 320, 240, 8), kIcErrOk},
      {"rgb16", Output(kBiRgb, 320, 240, 16), kIcErrOk},
      {"rgb32", Output(kBiRgb, 320, 240, 32), kIcErrOk},
      {"rgb15", Output(kBiRgb, 320, 240, 15), kIcErrBadFormat},
      {"rgb1", Output(kBiRgb, 320, 240, 1), kIcErrBadFormat},
      {"bitfields16Narrower", Output(kBiBitfields, 160, 240, 16), kIcErrBadFormat},
      {"bitfields32Masks", Output(kBiBitfields, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF), kIcErrOk},
      {"bitfields32Reversed", Output(kBiBitfields, 320, 240, 32, 0xFF, 0xFF00, 0xFF0000),
       kIcErrBadFormat},
      {"bitfields16Any", Output(kBiBitfields, 320, 240, 16, 0xF800, 0x7E0, 0x1F), kIcErrOk},
      {"bitfields24", Output(kBiBitfields, 320, 240, 24), kIcErrOk},
      {"bitfields15", Output(kBiBitfields, 320, 240, 15), kIcErrBadFormat},
  };
  for (const Case& c : cases) {
    // The header's address points into the whole OutputWithMasks, so the masks can be read behind
    // it.
    EXPECT_EQ(CheckDecompressFormats(&input, &c.output.header), c.answer) << c.name;
  }
}

// Repeats a few of the rules through the driver's messages. A query without an output asks about
// the input alone, but one without an input is refused even when the output is good.
TEST(FormatRules, QueryThroughTheDriver) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = StreamHeader(kFourCCDrk1, 320, 240);
  const OutputWithMasks yuy2 = Output(kFourCCYuy2, 320, 240, 16);
  const OutputWithMasks small = Output(kFourCCYuy2, 160, 240, 16);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input)), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input), Param(&yuy2.header)), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input), Param(&small.header)), kIcErrBadFormat);
  EXPECT_EQ(codec.Send(kIcmDecompressQuery, 0, Param(&yuy2.header)), kIcErrBadFormat);
  EXPECT_EQ(codec.Send(kIcmDecompressGetFormat, 0), kIcErrBadFormat);
}

// A refusal has to leave the caller's header as it was, besides returning the error.
TEST(FormatRules, PaletteOnlyForAcceptedEightBitOutputs) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = StreamHeader(kFourCCDrk1, 320, 240);
  struct Case {
    const char* name;
    OutputWithMasks output;
  };
  // The refused8 case has the right depth but is 640 wide for a 320-wide stream, so eight bits
  // alone do not earn a palette.
  const Case cases[] = {{"rgb16", Output(kBiRgb, 320, 240, 16)},
                        {"rgb24", Output(kBiRgb, 320, 240, 24)},
                        {"refused8", Output(kBiRgb, 640, 240, 8)},
                        {"yuy2", Output(kFourCCYuy2, 320, 240, 16)}};
  for (const Case& c : cases) {
    // The message gets a copy, and the untouched case serves as the reference for the comparison
    // afterwards.
    OutputWithMasks output = c.output;
    EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), Param(&output.header)),
              kIcErrBadFormat)
        << c.name;
    // Comparing raw bytes covers the mask area too, where the first colour entries would land.
    EXPECT_EQ(std::memcmp(&output, &c.output, sizeof output), 0) << c.name;
  }
  OutputWithMasks output = Output(kBiRgb, 320, 240, 24);
  EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, 0, Param(&output.header)), kIcErrBadFormat);
  EXPECT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), 0), kIcErrBadFormat);
}

// The colour table of an 8-bit output: the codec's own palette for the stream's chroma mode, as
// (blue, green, red, flags), and nothing written after its 256 entries.
TEST(FormatRules, PaletteOfTheStreamsChromaMode) {
  struct Case {
    DWORD input;
    std::uint32_t chromaMode;  // low bits of biYPelsPerMeter
    std::uint32_t paletteMode;
    // Green value of entry 138, which tells chroma mode 1 (117) from the others (122).
    std::uint8_t entry138;
  };
  // Mode 5 is expected to give palette 1, since 5 & 3 = 1. A YUY2 input gets palette 0 even with
  // chroma mode 1 in its header.
  const Case cases[] = {{kFourCCDrk1, 0, 0, 122}, {kFourCCDrk1, 1, 1, 117},
                        {kFourCCDrk1, 2, 2, 122}, {kFourCCDrk1, 3, 3, 122},
                        {kFourCCDrk1, 5, 1, 117}, {kFourCCYuy2, 1, 0, 122}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " " << c.chromaMode);
    ScopedCodec codec(c.input);
    // The image size, 32 x 16 x 2 = 1024, is what the YUY2 input needs at two bytes a pixel.
    const BITMAPINFOHEADER input = StreamHeader(c.input, 32, 16, 0, c.chromaMode, 32 * 16 * 2);
    // The colour table must sit right behind the header, where the codec writes it; the 16 bytes
    // after it catch a write beyond entry 255.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
      std::uint8_t after[16];
    } output;
    // The fill comes before the header is set, so entries the codec fails to write keep 0xEE and
    // show up in the comparison.
    std::memset(&output, 0xEE, sizeof output);
    output.header = StreamHeader(kBiRgb, 32, 16);
    output.header.biBitCount = 8;
    ASSERT_EQ(codec.Send(kIcmDecompressGetPalette, Param(&input), Param(&output.header)), kIcErrOk);
    EXPECT_EQ(output.header.biClrUsed, 256u);
    LOGPALETTE256 palette{};
    BuildPalette(c.paletteMode, &palette);
    for (int i = 0; i < 256; ++i) {
      const auto& e = palette.palPalEntry[i];
      const RGBQUAD& q = output.colours[i];
      // Compared field by field because RGBQUAD stores blue first, so the two layouts cannot be
      // matched as raw bytes.
      EXPECT_TRUE(q.rgbBlue == e.peBlue && q.rgbGreen == e.peGreen && q.rgbRed == e.peRed &&
                  q.rgbReserved == e.peFlags)
          << i;
    }
    // Fixed values back up the loop above, which would still pass if BuildPalette and the codec's
    // table changed together.
    EXPECT_EQ(output.colours[255].rgbRed, 254);
    EXPECT_EQ(output.colours[255].rgbBlue, 254);
    EXPECT_EQ(output.colours[138].rgbGreen, c.entry138);
    EXPECT_EQ(output.colours[0].rgbRed, 0);
    for (std::uint8_t b : output.after) EXPECT_EQ(b, 0xEE);
  }
}

TEST(FormatRules, ExtendedQuery) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER source = StreamHeader(kFourCCDrk1, 320, 240);
  // The plain query accepts this top-down source; the extended query is expected to refuse it,
  // even with a matching dySrc of -240.
  const BITMAPINFOHEADER topDown = StreamHeader(kFourCCDrk1, 320, -240);
  const BITMAPINFOHEADER zeroWidth = StreamHeader(kFourCCDrk1, 0, 240);
  BITMAPINFOHEADER bigSource = source;
  bigSource.biSize = 44;
  const OutputWithMasks yuy2 = Output(kFourCCYuy2, 320, 240, 16);
  // Leaves room around a 320 x 240 picture: x may go up to 400 - 320 = 80 and y up to 300 - 240 =
  // 60.
  const OutputWithMasks larger = Output(kFourCCYuy2, 400, 300, 16);
  const OutputWithMasks lowerYuy2 = Output(kLowerYuy2, 320, 240, 16);
  const OutputWithMasks rgb8 = Output(kBiRgb, 320, 240, 8);
  const OutputWithMasks rgb24 = Output(kBiRgb, 320, 240, 24);
  const OutputWithMasks bitfields32 = Output(kBiBitfields, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF);
  const OutputWithMasks bitfieldsBad = Output(kBiBitfields, 320, 240, 32, 0xFF, 0xFF00, 0xFF0000);
  struct Case {
    const char* name;
    const BITMAPINFOHEADER* source;
    const BITMAPINFOHEADER* destination;
    int xDst, yDst, dxDst, dyDst, dxSrc, dySrc;
    LRESULT answer;
  };
  // Source and destination extents must both equal the stream's size, so neither cropping nor
  // scaling is accepted. Without a destination its extents may be zero. A rectangle that leaves
  // the destination bitmap gives kIcErrBadParam, where the other refusals give kIcErrBadFormat.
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
    // Fields not set below stay zero, among them the source offset and the flags.
    ICDECOMPRESSEX record{};
    // The record's pointers are not const, but the headers behind them are const objects, so this
    // test relies on the query only reading them.
    record.lpbiSrc = const_cast<BITMAPINFOHEADER*>(c.source);
    record.lpbiDst = const_cast<BITMAPINFOHEADER*>(c.destination);
    record.xDst = c.xDst;
    record.yDst = c.yDst;
    record.dxDst = c.dxDst;
    record.dyDst = c.dyDst;
    record.dxSrc = c.dxSrc;
    record.dySrc = c.dySrc;
    EXPECT_EQ(codec.Send(kIcmDecompressExQuery, Param(&record), sizeof record), c.answer) << c.name;
  }
  // A missing record is answered like a bad format, not like a bad parameter.
  EXPECT_EQ(codec.Send(kIcmDecompressExQuery, 0), kIcErrBadFormat);
}

}  // namespace
}  // namespace drk::test
