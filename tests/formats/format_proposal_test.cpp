// SPDX-License-Identifier: BSD-2-Clause
// The proposed output format, which follows the screen depth. The Linux display stand-in takes its
// depth from DRKPLAY_SCREEN_BITS, so this file runs on Linux only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "palette/palette.h"
#include "tests/driver/driver_test_support.h"
#include "tests/support/bitmap_header.h"
#include "tests/support/scoped_env.h"

namespace drk::test {
namespace {

using namespace msg;

// Each depth takes three messages: a request without an output, answered with the byte count to
// allocate, then one that fills the output, and last a query that hands the filled header back.
TEST(FormatProposal, FollowsTheScreenDepth) {
  struct Case {
    int screenBits;
    LRESULT headerBytes;
    WORD bits;
    DWORD sizeImage;
    DWORD colours;
  };
  // The numbers follow from 320 x 240 = 76800 pixels at 1, 2 or 3 bytes each. An 8-bit answer
  // needs 40 + 256 * 4 = 1064 bytes for header and colour table. Depth 4 is raised to 8, 15 to 16,
  // and 32 comes down to 24.
  const Case cases[] = {{4, 1064, 8, 76800, 256}, {8, 1064, 8, 76800, 256},
                        {15, 40, 16, 153600, 0},  {16, 40, 16, 153600, 0},
                        {24, 40, 24, 230400, 0},  {32, 40, 24, 230400, 0}};
  ScopedCodec codec(kFourCCDrk1);
  // The image size of 12345 and the 7 colours match no expected output, so a proposal that merely
  // copied them from the input would fail.
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                             .width = 320,
                                             .height = 240,
                                             .sizeImage = 12345,
                                             .streamFlags = 0x800000,
                                             .chromaMode = 2,
                                             .coloursUsed = 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenBits);
    // The depth must be set before the messages go out. The same codec serves all the passes, so
    // an answer kept from an earlier depth would show up as a mismatch.
    const ScopedEnv depth("DRKPLAY_SCREEN_BITS", std::to_string(c.screenBits));
    EXPECT_EQ(codec.Send(kIcmDecompressGetFormat, Param(&input)), c.headerBytes);
    // The colour table must follow the header directly, with room for all 256 entries. The zero
    // fill lets the deeper cases see whether its last entry was written.
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } output{};
    EXPECT_EQ(codec.Send(kIcmDecompressGetFormat, Param(&input), Param(&output.header)), kIcErrOk);
    EXPECT_EQ(output.header.biSize, 40u);
    EXPECT_EQ(output.header.biWidth, 320);
    EXPECT_EQ(output.header.biHeight, 240);
    EXPECT_EQ(output.header.biPlanes, 1);
    EXPECT_EQ(output.header.biBitCount, c.bits);
    EXPECT_EQ(output.header.biCompression, kBiRgb);
    EXPECT_EQ(output.header.biSizeImage, c.sizeImage);
    EXPECT_EQ(output.header.biXPelsPerMeter, 0);
    EXPECT_EQ(output.header.biYPelsPerMeter, 0);
    EXPECT_EQ(output.header.biClrUsed, c.colours);
    EXPECT_EQ(output.header.biClrImportant, c.colours);
    // An 8-bit proposal carries the colour palette (the stream's chroma mode is 2).
    if (c.bits == 8) {
      LOGPALETTE256 palette{};
      BuildPalette(2, &palette);
      for (int i = 0; i < 256; ++i) {
        const auto& e = palette.palPalEntry[i];
        // The fourth byte has to be 0 here, unlike in the answer to kIcmDecompressGetPalette,
        // which carries the palette entry's flags.
        EXPECT_TRUE(output.colours[i].rgbRed == e.peRed &&
                    output.colours[i].rgbGreen == e.peGreen &&
                    output.colours[i].rgbBlue == e.peBlue && output.colours[i].rgbReserved == 0)
            << i;
      }
      // A fixed value backs up the comparison, which would also pass if BuildPalette and the
      // proposal were wrong in the same way.
      EXPECT_EQ(output.colours[255].rgbGreen, 254);
    } else {
      EXPECT_EQ(output.colours[255].rgbGreen, 0);
    }
    // The proposal is a format the codec accepts.
    EXPECT_EQ(codec.Send(kIcmDecompressQuery, Param(&input), Param(&output.header)), kIcErrOk);
  }
}

// An input's negative height carries over to the proposal, and a refused input leaves the caller's
// output as it was.
TEST(FormatProposal, TopDownInputsAndRefusals) {
  const ScopedEnv depth("DRKPLAY_SCREEN_BITS", "32");
  ScopedCodec codec(kFourCCYuy2);
  BITMAPINFOHEADER output{};
  const BITMAPINFOHEADER topDown =
      MakeHeader({.compression = kFourCCYuy2, .width = 320, .height = -240, .sizeImage = 153600});
  ASSERT_EQ(codec.Send(kIcmDecompressGetFormat, Param(&topDown), Param(&output)), kIcErrOk);
  EXPECT_EQ(output.biHeight, -240);
  // The size uses the magnitude of the height: 320 * 240 * 3 = 230400, although biHeight stays
  // negative.
  EXPECT_EQ(output.biSizeImage, 230400u);
  // A stream so large that its proposal would not fit 32 bits, and inputs that are refused.
  const BITMAPINFOHEADER huge =
      MakeHeader({.compression = kFourCCDrk1, .width = 65536, .height = 32768});
  const BITMAPINFOHEADER shortYuy2 =
      MakeHeader({.compression = kFourCCYuy2, .width = 320, .height = 240, .sizeImage = 100});
  // The first needs 65536 * 32768 * 3 bytes, about 6.4 billion against a limit near 4.3 billion.
  // The second states 100 bytes where its picture takes 153600.
  for (const BITMAPINFOHEADER* input : {&huge, &shortYuy2}) {
    BITMAPINFOHEADER untouched{};
    // The 77 is a marker: it must survive the refused call.
    untouched.biWidth = 77;
    BITMAPINFOHEADER refused = untouched;
    EXPECT_EQ(codec.Send(kIcmDecompressGetFormat, Param(input), Param(&refused)), kIcErrBadFormat);
    EXPECT_EQ(refused.biWidth, 77);
  }
}

}  // namespace
}  // namespace drk::test
