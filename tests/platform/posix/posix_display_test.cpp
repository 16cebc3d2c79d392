// SPDX-License-Identifier: BSD-2-Clause
// The Linux display stand-in: the screen depth from the environment, the default and file-given
// system palette, and palette objects with their nearest-colour search.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/posix/standins.h"
#include "tests/platform/posix/posix_test_support.h"
#include "tests/support/scoped_env.h"

namespace drk {
namespace {

using posix_test::CountLines;
using posix_test::TempFile;
using test::ScopedEnv;

TEST(PosixDisplay, ScreenDepthFromTheEnvironment) {
  struct Case {
    const char* value;
    std::uint16_t bits;
  };
  // A value counts only if the whole string is a number in range. Anything else gives 32: zero,
  // 33, a trailing letter, a sign, a leading space, or more digits than an integer holds. The
  // depth 4 passes through although it has no system palette.
  const Case cases[] = {{nullptr, 32}, {"8", 8},
                        {"16", 16},    {"24", 24},
                        {"32", 32},    {"4", 4},
                        {"", 32},      {"abc", 32},
                        {"0", 32},     {"33", 32},
                        {"8x", 32},    {"-8", 32},
                        {" 8", 32},    {"99999999999999999999", 32}};
  for (const Case& c : cases) {
    ScopedEnv env("DRKPLAY_SCREEN_BITS", c.value);
    EXPECT_EQ(platform::ScreenBitsPerPixel(), c.bits) << (c.value ? c.value : "(unset)");
  }
}

TEST(PosixDisplay, DesktopContextIsNotNull) {
  HDC dc = platform::GetDesktopContext();
  EXPECT_NE(dc, nullptr);
  platform::ReleaseDesktopContext(dc);
}

// Reads the whole palette under whatever environment the caller has set, so the caller must first
// arrange an 8-bit screen or a palette file; otherwise the count check fails. The filler 1, 2, 3,
// 4 keeps an unwritten entry from passing as black.
std::vector<PALETTEENTRY> SystemPalette() {
  std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{1, 2, 3, 4});
  HDC dc = platform::GetDesktopContext();
  EXPECT_EQ(platform::ReadSystemPaletteEntries(dc, 0, 256, entries.data()), 256u);
  platform::ReleaseDesktopContext(dc);
  return entries;
}

// Compares the flags as well as the colour, so an expected entry with flags 0 also requires the
// display to write 0 there.
bool Same(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue &&
         a.peFlags == b.peFlags;
}

// Only a palette screen, 8 bits, has a system palette of its own; a palette file gives one at any
// depth. Elsewhere the display reads nothing, not even the palette's size.
TEST(PosixDisplay, OnlyAPaletteScreenOrAFileHasASystemPalette) {
  TempFile file("palette", "JASC-PAL\n0100\n1\n1 2 3\n");
  struct Case {
    const char* bits;
    const char* palette;
    std::uint32_t read;
  };
  // The depth must be exactly 8: 4 bits has no system palette either. An empty path counts as no
  // file, while a real file answers at 16 and 32 bits too.
  const Case cases[] = {{"8", nullptr, 256},
                        {nullptr, nullptr, 0},
                        {"32", nullptr, 0},
                        {"24", nullptr, 0},
                        {"16", nullptr, 0},
                        {"4", nullptr, 0},
                        {"32", "", 0},
                        {"32", file.path().c_str(), 256},
                        {"16", file.path().c_str(), 256},
                        {"8", file.path().c_str(), 256}};
  HDC dc = platform::GetDesktopContext();
  for (const Case& c : cases) {
    // Both variables are set in every case, to null where the case wants them unset, so values
    // from the surrounding shell cannot change the answer.
    ScopedEnv bits("DRKPLAY_SCREEN_BITS", c.bits);
    ScopedEnv palette("DRKPLAY_SYSTEM_PALETTE", c.palette);
    std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{7, 7, 7, 7});
    const std::string name = std::string(c.bits ? c.bits : "(unset)") + " bits, palette " +
                             (c.palette ? c.palette : "-");
    EXPECT_EQ(platform::ReadSystemPaletteEntries(dc, 0, 256, entries.data()), c.read) << name;
    // A null buffer with count 0 asks for the palette's size, so it answers 256 where there is a
    // palette and 0 where there is none.
    EXPECT_EQ(platform::ReadSystemPaletteEntries(dc, 0, 0, nullptr), c.read) << name;
    // With nothing read, the buffer must keep its filler of sevens.
    if (c.read == 0) {
      EXPECT_TRUE(Same(entries[0], PALETTEENTRY{7, 7, 7, 7})) << name;
    }
  }
  platform::ReleaseDesktopContext(dc);
}

// The static colours of a 256-colour display: ten at each end, the rest black.
TEST(PosixDisplay, DefaultSystemPaletteHasTheTwentyStaticColours) {
  ScopedEnv bits("DRKPLAY_SCREEN_BITS", "8");
  ScopedEnv env("DRKPLAY_SYSTEM_PALETTE", nullptr);
  const std::vector<PALETTEENTRY> palette = SystemPalette();
  struct Entry {
    int index;
    PALETTEENTRY colour;
  };
  const Entry expected[] = {
      {0, {0, 0, 0, 0}},         {1, {128, 0, 0, 0}},       {2, {0, 128, 0, 0}},
      {3, {128, 128, 0, 0}},     {4, {0, 0, 128, 0}},       {5, {128, 0, 128, 0}},
      {6, {0, 128, 128, 0}},     {7, {192, 192, 192, 0}},   {8, {192, 220, 192, 0}},
      {9, {166, 202, 240, 0}},   {246, {255, 251, 240, 0}}, {247, {160, 160, 164, 0}},
      {248, {128, 128, 128, 0}}, {249, {255, 0, 0, 0}},     {250, {0, 255, 0, 0}},
      {251, {255, 255, 0, 0}},   {252, {0, 0, 255, 0}},     {253, {255, 0, 255, 0}},
      {254, {0, 255, 255, 0}},   {255, {255, 255, 255, 0}},
  };
  for (const Entry& e : expected) EXPECT_TRUE(Same(palette[e.index], e.colour)) << e.index;
  // The 236 entries between the two groups of ten must be black, flags included.
  for (int i = 10; i < 246; ++i) EXPECT_TRUE(Same(palette[i], PALETTEENTRY{0, 0, 0, 0})) << i;
}

TEST(PosixDisplay, ReadingIsClippedToThePalette) {
  ScopedEnv bits("DRKPLAY_SCREEN_BITS", "8");
  ScopedEnv env("DRKPLAY_SYSTEM_PALETTE", nullptr);
  HDC dc = platform::GetDesktopContext();
  struct Case {
    HDC dc;
    std::uint32_t first, count, read;
  };
  // The answer is the part of the range inside the palette: 10 entries from 250 leave 256 - 250 =
  // 6. In the last case first + count wraps to 1 in 32 bits, so a bounds check on that sum would
  // let it through. Count 0 with a real buffer reads 0, unlike the size query with a null buffer
  // at the end of this test.
  const Case cases[] = {{dc, 0, 255, 255},      {dc, 250, 10, 6}, {dc, 255, 1, 1},
                        {dc, 256, 1, 0},        {dc, 0, 0, 0},    {nullptr, 0, 255, 0},
                        {dc, 0xFFFFFFFFu, 2, 0}};
  for (const Case& c : cases) {
    // One slot more than the palette holds, so entries[c.read] exists for any answer up to 256.
    std::vector<PALETTEENTRY> entries(257, PALETTEENTRY{7, 7, 7, 7});
    EXPECT_EQ(platform::ReadSystemPaletteEntries(c.dc, c.first, c.count, entries.data()), c.read)
        << c.first << " " << c.count;
    EXPECT_TRUE(Same(entries[c.read], PALETTEENTRY{7, 7, 7, 7}));  // nothing past the answer
  }
  std::vector<PALETTEENTRY> entries(6);
  platform::ReadSystemPaletteEntries(dc, 250, 6, entries.data());
  EXPECT_TRUE(Same(entries[5], PALETTEENTRY{255, 255, 255, 0}));  // entry 255
  EXPECT_EQ(platform::ReadSystemPaletteEntries(dc, 0, 0, nullptr), 256u);
}

TEST(PosixDisplay, PaletteFileGivesTheEntriesAndBlackAfterThem) {
  // The second text holds the same colours with CRLF line ends, a double space, a tab, a trailing
  // space and a blank last line, all of which the reader must accept. No depth is set because a
  // file gives a palette at any depth.
  for (const char* text : {"JASC-PAL\n0100\n3\n10 20 30\n40 50 60\n255 0 7\n",
                           "JASC-PAL\r\n0100\r\n3\r\n10 20 30\r\n40  50\t60 \r\n255 0 7\r\n\r\n"}) {
    TempFile file("palette", text);
    ScopedEnv env("DRKPLAY_SYSTEM_PALETTE", file.path().c_str());
    const std::vector<PALETTEENTRY> palette = SystemPalette();
    EXPECT_TRUE(Same(palette[0], PALETTEENTRY{10, 20, 30, 0}));
    EXPECT_TRUE(Same(palette[1], PALETTEENTRY{40, 50, 60, 0}));
    EXPECT_TRUE(Same(palette[2], PALETTEENTRY{255, 0, 7, 0}));
    for (int i = 3; i < 256; ++i) EXPECT_TRUE(Same(palette[i], PALETTEENTRY{0, 0, 0, 0})) << i;
  }
}

TEST(PosixDisplay, PaletteFileIsReadAtEveryCall) {
  TempFile file("palette", "JASC-PAL\n0100\n1\n1 2 3\n");
  ScopedEnv env("DRKPLAY_SYSTEM_PALETTE", file.path().c_str());
  EXPECT_EQ(SystemPalette()[0].peBlue, 3);
  // The path and the variable stay the same and only the contents change, so a palette cached by
  // path would still answer 3.
  file.Write("JASC-PAL\n0100\n1\n1 2 9\n");
  EXPECT_EQ(SystemPalette()[0].peBlue, 9);
}

TEST(PosixDisplay, BadPaletteFileGivesOneMessageAndTheDefault) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each text breaks the format in its own way: a wrong header, a count outside 1 to 256, fewer
  // lines than declared, a component above 255, or a line without exactly three numbers.
  const Case cases[] = {
      {"magic", "JASC-PEL\n0100\n1\n1 2 3\n"},
      {"version", "JASC-PAL\n0200\n1\n1 2 3\n"},
      {"zero", "JASC-PAL\n0100\n0\n"},
      {"many", "JASC-PAL\n0100\n257\n1 2 3\n"},
      {"short", "JASC-PAL\n0100\n3\n1 2 3\n"},
      {"range", "JASC-PAL\n0100\n1\n1 256 3\n"},
      {"two", "JASC-PAL\n0100\n1\n1 2\n"},
      {"four", "JASC-PAL\n0100\n1\n1 2 3 4\n"},
      {"empty", ""},
      {"binary", "\x01\x02\xFF\n\n"},
  };
  // At 32 bits with no file there would be no palette at all. A bad file still yields the full 256
  // default entries, so naming a file matters even when it cannot be used.
  ScopedEnv bits("DRKPLAY_SCREEN_BITS", "32");
  // The lambda limits the 8-bit setting to this one read, so the cases below run at 32 bits.
  const std::vector<PALETTEENTRY> expected = [] {
    ScopedEnv eight("DRKPLAY_SCREEN_BITS", "8");
    ScopedEnv none("DRKPLAY_SYSTEM_PALETTE", nullptr);
    return SystemPalette();
  }();
  for (const Case& c : cases) {
    TempFile file(std::string("palette_") + c.name, c.text);
    ScopedEnv env("DRKPLAY_SYSTEM_PALETTE", file.path().c_str());
    ::testing::internal::CaptureStderr();
    // Two reads of the same bad file must give one message between them, yet each case, with its
    // own file, must still be reported.
    const std::vector<PALETTEENTRY> first = SystemPalette();
    const std::vector<PALETTEENTRY> second = SystemPalette();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(report), 1) << c.name << ": " << report;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the program name and the path.
    EXPECT_EQ(report.rfind("drkplay1: " + file.path() + ":", 0), 0u) << report;
    for (int i = 0; i < 256; ++i) {
      EXPECT_TRUE(Same(first[i], expected[i]) && Same(second[i], expected[i])) << c.name << i;
    }
  }
}

// Entries past the given colours stay zero, and palNumEntries is what declares how many count. The
// array has 256 slots and the loop does not check, so pass no more colours than that.
LOGPALETTE256 MakePalette(std::initializer_list<PALETTEENTRY> colours) {
  LOGPALETTE256 palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<WORD>(colours.size());
  int i = 0;
  for (const PALETTEENTRY& c : colours) palette.palPalEntry[i++] = c;
  return palette;
}

// Red sits in the lowest byte, so Rgb(10, 20, 30) is 0x1E140A. Components are not masked: one
// above 255 would spill into the next.
constexpr COLORREF Rgb(COLORREF r, COLORREF g, COLORREF b, COLORREF flags = 0) {
  return r | g << 8 | b << 16 | flags << 24;
}

TEST(PosixDisplay, NearestIndexBySquaredDistanceLowestOnTies) {
  // Entries 1 and 3 are the same colour; 0 and 2 lie at equal distance around (100, 100, 100).
  const LOGPALETTE256 logical = MakePalette(
      {{90, 100, 100, 0}, {200, 0, 0, 0}, {110, 100, 100, 0}, {200, 0, 0, 0}, {0, 0, 250, 0}});
  HPALETTE palette = platform::CreatePaletteObject(&logical);
  ASSERT_NE(palette, nullptr);
  struct Case {
    COLORREF colour;
    std::uint32_t index;
  };
  // From (101, 100, 100) entry 0 is 11 away and entry 2 is 9 away, squares 121 and 81, so 2 wins.
  // Blue 255 has no exact match and takes 250, at a squared distance of 25.
  const Case cases[] = {
      {Rgb(100, 100, 100), 0},                             // tie between 0 and 2
      {Rgb(101, 100, 100), 2}, {Rgb(200, 0, 0), 1},        // exact, twice in the palette
      {Rgb(0, 0, 255), 4},     {Rgb(0, 0, 255, 0xFF), 4},  // the flags byte does not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::NearestPaletteIndex(palette, c.colour), c.index) << std::hex << c.colour;
  }
  platform::DeletePaletteObject(palette);

  // Squared distance, not the sum of differences: from (100, 100, 100) entry 0 is 60, 0, 0 away
  // (sum 60, squares 3600) and entry 1 is 30, 30, 30 away (sum 90, squares 2700).
  const LOGPALETTE256 spread = MakePalette({{160, 100, 100, 0}, {130, 130, 130, 0}});
  palette = platform::CreatePaletteObject(&spread);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(platform::NearestPaletteIndex(palette, Rgb(100, 100, 100)), 1u);
  platform::DeletePaletteObject(palette);
}

// Only the declared entries take part.
TEST(PosixDisplay, NearestIndexSearchesOnlyTheDeclaredEntries) {
  LOGPALETTE256 logical = MakePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
  // Written past the declared count of 2. It matches the first query exactly, so a search over all
  // slots would answer 2; among the declared entries black wins with 100 + 400 + 900 = 1400.
  logical.palPalEntry[2] = {10, 20, 30, 0};
  HPALETTE palette = platform::CreatePaletteObject(&logical);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(platform::NearestPaletteIndex(palette, Rgb(10, 20, 30)), 0u);
  EXPECT_EQ(platform::NearestPaletteIndex(palette, Rgb(200, 200, 200)), 1u);
  platform::DeletePaletteObject(palette);
  // Without a palette the answer is a value no index can take, as indexes end at 255.
  EXPECT_EQ(platform::NearestPaletteIndex(nullptr, Rgb(1, 2, 3)), 0xFFFFFFFFu);
}

TEST(PosixDisplay, PaletteObjectsAreMadeAndDeleted) {
  // Counts are compared with this starting value, not with zero, so palettes still alive from
  // elsewhere in the process do not matter.
  const long before = platform::standins::LivePaletteObjects();
  LOGPALETTE256 logical = MakePalette({{1, 2, 3, 0}});
  HPALETTE palette = platform::CreatePaletteObject(&logical);
  EXPECT_NE(palette, nullptr);
  EXPECT_EQ(platform::standins::LivePaletteObjects(), before + 1);
  platform::DeletePaletteObject(palette);
  // Deleting null must leave the count alone; counting it would end one below the start.
  platform::DeletePaletteObject(nullptr);
  EXPECT_EQ(platform::standins::LivePaletteObjects(), before);
  // The first counts outside the valid range of 1 to 256. A refused creation returns null and must
  // not raise the live count, which the last check confirms.
  for (WORD count : {WORD{0}, WORD{257}}) {
    logical.palNumEntries = count;
    EXPECT_EQ(platform::CreatePaletteObject(&logical), nullptr) << count;
  }
  EXPECT_EQ(platform::CreatePaletteObject(nullptr), nullptr);
  EXPECT_EQ(platform::standins::LivePaletteObjects(), before);
}

}  // namespace
}  // namespace drk
