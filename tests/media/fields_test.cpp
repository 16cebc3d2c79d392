// SPDX-License-Identifier: BSD-2-Clause
// The pixel aspect of capture sizes and the display aspects users give, and how YUV4MPEG2 headers
// carry them and the field order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "media/fields.h"
#include "media/picture_files.h"

namespace drk::media {
namespace {

// Width times pixel aspect over height gives the display aspect, and the two tables check it from
// both ends. 704x576 at 12:11 is 8448:6336, exactly 4:3. 720x576 has the same pixel shape, so its
// wider line shows 15:11 instead.
TEST(PixelAspect, CaptureSizesAndDisplayAspects) {
  struct Case {
    int width, height;
    Ratio pixel;
  };
  const Case defaults[] = {
      {720, 576, {12, 11}}, {704, 576, {12, 11}}, {720, 480, {10, 11}}, {704, 480, {10, 11}},
      {720, 486, {10, 11}}, {768, 576, {1, 1}},   {640, 480, {1, 1}},   {352, 288, {1, 1}},
  };
  for (const Case& c : defaults) {
    EXPECT_EQ(DefaultPixelAspect(c.width, c.height), c.pixel) << c.width << "x" << c.height;
  }
  struct Display {
    Ratio display;
    int width, height;
    Ratio pixel;
  };
  // The display aspect is given here and the pixel aspect follows as display times height over
  // width: 16:9 at 720x576 is (16 * 576):(9 * 720) = 9216:6480 = 64:45. The 15:11 row gives
  // 768x576, square by default, a pixel of 45:44.
  const Display shown[] = {
      {{4, 3}, 704, 576, {12, 11}}, {{4, 3}, 704, 480, {10, 11}},   {{16, 9}, 720, 576, {64, 45}},
      {{4, 3}, 768, 576, {1, 1}},   {{15, 11}, 768, 576, {45, 44}},
  };
  for (const Display& c : shown) {
    EXPECT_EQ(PixelAspectFor(c.display, c.width, c.height), c.pixel) << c.width << "x" << c.height;
  }
}

TEST(DisplayAspect, ParsesRatiosAndDecimalsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    Ratio want;
  };
  // A decimal counts as a ratio to one: 1.85 is 185:100 = 37:20, and 1.3333 stays 13333:10000
  // instead of being rounded to 4:3. A bare trailing dot is accepted, an empty side of a colon is
  // not. 300:1 is well formed but still refused, so the value is checked as well as the syntax.
  const Case cases[] = {
      {"4:3", true, {4, 3}},
      {"16:9", true, {16, 9}},
      {"32:18", true, {16, 9}},
      {"1.85", true, {37, 20}},
      {"2.", true, {2, 1}},
      {"1", true, {1, 1}},
      {"1.3333", true, {13333, 10000}},
      {"4x3", false, {}},
      {"0:1", false, {}},
      {"4:0", false, {}},
      {"16:", false, {}},
      {":9", false, {}},
      {"-4:3", false, {}},
      {"300:1", false, {}},
      {"", false, {}},
      {"1.2.3", false, {}},
  };
  for (const Case& c : cases) {
    Ratio got;
    EXPECT_EQ(ParseDisplayAspect(c.text, &got), c.ok) << c.text;
    // `got` is compared only after a successful parse; what a refused one leaves there is not
    // fixed by this test.
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

TEST(Y4mHeader, CarriesFieldOrderAndPixelAspect) {
  struct Case {
    const char* tokens;
    FieldOrder fields;
    Ratio aspect;
  };
  const Case read[] = {
      {"It A12:11", FieldOrder::kTopFirst, {12, 11}},
      {"Ib A10:11", FieldOrder::kBottomFirst, {10, 11}},
      {"Ip A128:117", FieldOrder::kProgressive, {128, 117}},
      {"I? A0:0", FieldOrder::kUnknown, {1, 1}},
      {"Im", FieldOrder::kUnknown, {1, 1}},
      {"", FieldOrder::kUnknown, {1, 1}},
  };
  for (const Case& c : read) {
    // The tokens stand between the size and the chroma token, so the reader must carry on past
    // them. The empty case leaves two spaces in a row, which must not upset it.
    const std::string text = std::string("YUV4MPEG2 W8 H2 ") + c.tokens + " C422\n";
    std::FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    Y4mHeader header;
    std::string error;
    ASSERT_TRUE(ReadY4mHeader(file, &header, &error)) << text << error;
    EXPECT_EQ(header.fields, c.fields) << text;
    EXPECT_EQ(header.aspect, c.aspect) << text;
    std::fclose(file);
  }
  // Written: t and b for interleaved fields, p for everything else (stacked fields interleave no
  // rows); the aspect as given.
  struct Written {
    FieldOrder fields;
    const char* want;
  };
  const Written written[] = {
      {FieldOrder::kTopFirst, " It A12:11 "},
      {FieldOrder::kBottomFirst, " Ib A12:11 "},
      {FieldOrder::kStacked, " Ip A12:11 "},
      {FieldOrder::kUnknown, " Ip A12:11 "},
  };
  // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/drk_fields_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/out.y4m";
  for (const Written& w : written) {
    Y4mHeader header;
    header.width = 8;
    header.height = 2;
    header.chroma = Y4mChroma::k422;
    header.chromaText = "422";
    header.fields = w.fields;
    header.aspect = {12, 11};
    Y4mWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, header, &error)) << error;
    ASSERT_TRUE(writer.Finish(&error)) << error;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    std::fclose(file);
    EXPECT_NE(std::string(line).find(w.want), std::string::npos) << line;
    std::remove(path.c_str());  // a writer never replaces a file unasked
  }
  std::remove(path.c_str());
  // rmdir removes only an empty folder, so the written file has to be gone by now.
  rmdir(folder);
}

}  // namespace
}  // namespace drk::media
