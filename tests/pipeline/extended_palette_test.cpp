// SPDX-License-Identifier: BSD-2-Clause
// 8-bit destinations on the extended path: the extended query admits them, the sequence keeps a
// palette of its own, and its output indexes the system palette of the display stand-in (a
// JASC-PAL file named by DRKPLAY_SYSTEM_PALETTE), realised at the beginning, again by a beginning
// with the same formats, and by ICM_DRAW_REALIZE.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/display.h"
#include "tests/pipeline/extended_test_support.h"
#include "tests/support/bitmap_header.h"
#include "tests/support/scoped_env.h"

namespace drk::test {
namespace {

using namespace msg;

PALETTEENTRY ColourOf(int i, int seed) {
  return {static_cast<BYTE>(i * 7 + seed * 31), static_cast<BYTE>(255 - i * 3 + seed),
          static_cast<BYTE>(i * 13 + seed * 5), 0};
}

class ExtendedPaletteTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    path_ = std::filesystem::temp_directory_path() /
            ("drkplay-palette-" + std::to_string(::getpid()) + ".pal");
  }
  void TearDown() override {
    palette_.reset();
    std::filesystem::remove(path_);
    RegistryTest::TearDown();
  }
  // Makes the system palette `seed` current and answers its entries.
  std::vector<PALETTEENTRY> UseSystemPalette(int seed) {
    std::vector<PALETTEENTRY> entries;
    std::ofstream out(path_, std::ios::trunc);
    out << "JASC-PAL\n0100\n256\n";
    for (int i = 0; i < 256; ++i) {
      entries.push_back(ColourOf(i, seed));
      out << int{entries.back().peRed} << ' ' << int{entries.back().peGreen} << ' '
          << int{entries.back().peBlue} << '\n';
    }
    out.close();
    palette_.emplace("DRKPLAY_SYSTEM_PALETTE", path_.c_str());
    return entries;
  }

  std::filesystem::path path_;
  std::optional<test::ScopedEnv> palette_;
};

// The ordinary output's indices, each mapped to the nearest system entry of its colour.
Bytes Remapped(const Bytes& ordinary, std::uint32_t chromaMode,
               const std::vector<PALETTEENTRY>& system) {
  LOGPALETTE256 own{};
  BuildPalette(chromaMode, &own);
  LOGPALETTE256 sys{};
  sys.palVersion = 0x300;
  sys.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) sys.palPalEntry[i] = system[static_cast<std::size_t>(i)];
  HPALETTE object = platform::CreatePaletteObject(&sys);
  Bytes mapped(ordinary.size());
  for (std::size_t i = 0; i < ordinary.size(); ++i) {
    const PALETTEENTRY& e = own.palPalEntry[ordinary[i]];
    mapped[i] = static_cast<std::uint8_t>(
        platform::NearestPaletteIndex(object, e.peRed | e.peGreen << 8 | e.peBlue << 16));
  }
  platform::DeletePaletteObject(object);
  return mapped;
}

TEST_F(ExtendedPaletteTest, TheOutputIndexesTheSystemPalette) {
  constexpr int kWidth = 32, kHeight = 8;
  const Bytes picture = TestPicture(kWidth, kHeight, 31);
  const Bytes frame = TestFrame(picture, kWidth, kHeight, 6);
  for (std::uint32_t chromaMode : {0u, 1u}) {
    SCOPED_TRACE(chromaMode == 1 ? "grey" : "colour");
    BITMAPINFOHEADER source = MakeHeader({.compression = kFourCCDrk1,
                                          .width = kWidth,
                                          .height = kHeight,
                                          .sizeImage = static_cast<DWORD>(frame.size()),
                                          .streamFlags = kCodedStream,
                                          .chromaMode = chromaMode});
    const Bytes ordinary = DecodeOrdinary(source, frame, kBiRgb, 8);
    const std::vector<PALETTEENTRY> a = UseSystemPalette(1);

    ScopedCodec codec(kFourCCDrk1);
    Destination d = MakeDestination(kBiRgb, 8, kWidth, kHeight);
    Bytes bitmap(d.header.biSizeImage, 0);
    ICDECOMPRESSEX record = ExRecord(&source, frame, &d.header, &bitmap, 0, 0);
    ASSERT_EQ(SendEx(codec, kIcmDecompressExQuery, record), kIcErrOk);
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
    ASSERT_NE(codec.extended().palette, nullptr);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    EXPECT_EQ(bitmap, Remapped(ordinary, chromaMode, a));

    // ICM_DRAW_REALIZE with a display context, against another palette, then back.
    const std::vector<PALETTEENTRY> b = UseSystemPalette(2);
    HDC dc = platform::GetDesktopContext();
    EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
    platform::ReleaseDesktopContext(dc);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    EXPECT_EQ(bitmap, Remapped(ordinary, chromaMode, b));
    EXPECT_NE(Remapped(ordinary, chromaMode, a), Remapped(ordinary, chromaMode, b));

    // A beginning with the same formats realises again and does nothing else.
    UseSystemPalette(1);
    const ConversionTables* tables = codec.extended().conversionTables;
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
    EXPECT_EQ(codec.extended().conversionTables, tables);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    EXPECT_EQ(bitmap, Remapped(ordinary, chromaMode, a));

    // No context: nothing is read and nothing changes; the answer is still success.
    UseSystemPalette(2);
    EXPECT_EQ(codec.Send(kIcmDrawRealize, 0, 0), kIcErrOk);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    EXPECT_EQ(bitmap, Remapped(ordinary, chromaMode, a));
  }
}

}  // namespace
}  // namespace drk::test
