// SPDX-License-Identifier: BSD-2-Clause
// The logo file through the first open: the file rules, the path from the registry, loading at
// most once per process, and the Linux file stand-in that maps the Windows path onto a directory.
// Logo files are written into a temporary directory that DRKPLAY_DRIVE_C (or a Z: path) names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_test_support.h"
#include "overlay/logo.h"
#include "overlay/marks.h"
#include "platform/file.h"
#include "tests/support/scoped_env.h"

namespace drk::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// The byte of row r, column group g of a test logo.
std::uint8_t LogoByte(int r, int g) {
  return static_cast<std::uint8_t>(0x11 * (g + 1) + 3 * r);
}

struct BmpShape {
  std::int32_t width = 16;
  std::int32_t height = 4;
  std::uint16_t bits = 1;
  std::uint16_t type = 0x4D42;
  std::uint32_t gap = 0;    // bytes between the colour table and the rows
  std::ptrdiff_t trim = 0;  // bytes cut off the end of the file
};

// A bitmap file: headers, a two-colour table, then the rows (each padded to 4 bytes).
Bytes MakeBmp(const BmpShape& s) {
  const std::uint32_t offBits = 14 + 40 + 8 + s.gap;
  const int rows = s.height < 0 ? -s.height : s.height;
  const int rowBytes = (s.width / 8 + 3) / 4 * 4;
  Bytes b(offBits + static_cast<std::size_t>(rows * rowBytes), 0xCC);
  std::memset(b.data(), 0, offBits);
  Put16(b, 0, s.type);
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, offBits);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(s.width));
  Put32(b, 22, static_cast<std::uint32_t>(s.height));
  Put16(b, 26, 1);
  Put16(b, 28, s.bits);
  Put32(b, 54 + 4, 0xFFFFFF);  // colour 1: white
  for (int r = 0; r < rows; ++r) {
    for (int g = 0; g < s.width / 8; ++g) b[offBits + r * rowBytes + g] = LogoByte(r, g);
  }
  b.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b.size()) - s.trim));
  return b;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A Z: path of the Linux file system, as the registry would hold it.
std::u16string ZPath(const fs::path& path) {
  std::u16string text = u"Z:";
  for (char c : path.string()) text += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return text;
}

class LogoTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ForgetLogo();
    char pattern[] = "/tmp/drkplay-logo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    driveC_.emplace("DRKPLAY_DRIVE_C", root_.c_str());
  }
  void TearDown() override {
    ForgetLogo();
    driveC_.reset();
    fs::remove_all(root_);
    RegistryTest::TearDown();
  }
  fs::path DefaultLogo(const std::string& name = "DRAVIK") const {
    return root_ / "Program Files" / "Dravik Tamsel NT" / "Insignia" / (name + ".bmp");
  }
  // Opens and closes an instance: the first open loads the logo.
  static bool OpenLoads() {
    ScopedCodec codec(kFourCCDrk1);
    EXPECT_NE(codec.id(), 0u);
    return Logo().loaded.load() != 0;
  }
  static void SetLogoName(const char16_t* name) {
    platform::testing::SetRegistryString(platform::Hive::kCurrentUser, kCaptureKey, u"LogoFile",
                                         name);
  }
  static void SetInstallPath(const std::u16string& path) {
    platform::testing::SetRegistryString(platform::Hive::kLocalMachine, kProductKey, u"Path",
                                         path.c_str());
  }

  fs::path root_;
  std::optional<ScopedEnv> driveC_;
};

TEST_F(LogoTest, TheFileRulesDecideWhetherALogoIsLoaded) {
  struct Case {
    const char* name;
    BmpShape shape;
    bool loaded;
  };
  std::vector<Case> cases;
  for (int w = 8; w <= 64; w += 8) cases.push_back({"width", {w, 2}, true});
  for (int h : {2, 3, 17, 32}) cases.push_back({"height", {16, h}, true});
  const Case more[] = {
      {"width 72", {72, 2}, false},
      {"width 12", {12, 2}, false},
      {"width 0", {0, 2}, false},
      {"width -8", {-8, 2}, false},
      {"height 1", {8, 1}, false},
      {"height 33", {8, 33}, false},
      {"top-down", {8, -4}, false},
      {"4 bits", {8, 4, 4}, false},
      {"not BM", {8, 4, 1, 0x4D43}, false},
      {"rows further on", {16, 4, 1, 0x4D42, 21}, true},
      {"last row cut short", {16, 4, 1, 0x4D42, 0, 3}, false},
      {"last filler missing", {16, 4, 1, 0x4D42, 0, 2}, true},
      {"headers only", {16, 4, 1, 0x4D42, 0, 4 * 4 + 8}, false},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.shape.width) + " x " +
                 std::to_string(c.shape.height));
    ForgetLogo();
    WriteFile(DefaultLogo(), MakeBmp(c.shape));
    ASSERT_EQ(OpenLoads(), c.loaded);
    if (!c.loaded) {
      EXPECT_EQ(Logo().width, 0u);
      continue;
    }
    const LogoMark& logo = Logo();
    EXPECT_EQ(logo.width, static_cast<std::uint32_t>(c.shape.width));
    EXPECT_EQ(logo.height, static_cast<std::uint32_t>(c.shape.height));
    // The rows in file order, width / 8 bytes each, without their filler.
    for (int r = 0; r < c.shape.height; ++r) {
      for (int g = 0; g < c.shape.width / 8; ++g) {
        ASSERT_EQ(logo.bits[r * (c.shape.width / 8) + g], LogoByte(r, g)) << r << "," << g;
      }
    }
  }
}

TEST_F(LogoTest, TheDefaultPathAndTheRegistryValues) {
  EXPECT_TRUE(ComposeLogoPath());
  EXPECT_EQ(std::u16string(Logo().path),
            u"c:\\Program Files\\Dravik Tamsel NT\\Insignia\\DRAVIK.bmp");

  WriteFile(DefaultLogo("Other"), MakeBmp({24, 3}));
  SetLogoName(u"Other");
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 24u);

  ForgetLogo();
  const fs::path install = root_ / "elsewhere";
  WriteFile(install / "Insignia" / "Other.bmp", MakeBmp({32, 5}));
  SetInstallPath(ZPath(install));
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 32u);
  EXPECT_EQ(std::u16string(Logo().path), ZPath(install) + u"\\Insignia\\Other.bmp");
}

// Only a plain file name is taken from LogoFile; a name that does not fit its 63 characters is a
// failed read and leaves "DRAVIK".
TEST_F(LogoTest, LogoFileNamesStayInsideTheInsigniaFolder) {
  WriteFile(DefaultLogo(), MakeBmp({8, 2}));
  WriteFile(root_ / "Program Files" / "Dravik Tamsel NT" / "x.bmp", MakeBmp({8, 2}));
  WriteFile(root_ / "x.bmp", MakeBmp({8, 2}));
  for (const char16_t* name : {u"..\\x", u"../x", u"c:x", u"\\x", u"sub\\x", u"", u"..", u"a..b"}) {
    ForgetLogo();
    SetLogoName(name);
    EXPECT_FALSE(ComposeLogoPath());
    EXPECT_FALSE(OpenLoads());
  }
  const std::u16string longest(63, u'n');
  WriteFile(DefaultLogo(std::string(63, 'n')), MakeBmp({16, 2}));
  SetLogoName(longest.c_str());
  ForgetLogo();
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 16u);
  const std::u16string tooLong(64, u'n');
  SetLogoName(tooLong.c_str());
  ForgetLogo();
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 8u) << "DRAVIK.bmp";
}

// The path field holds 191 characters and the narrow path 255 bytes; a longer path loads no
// logo rather than a shortened one.
TEST_F(LogoTest, PathsThatDoNotFitLoadNoLogo) {
  const std::size_t rest = std::u16string(u"\\Insignia\\DRAVIK.bmp").size();
  SetInstallPath(u"c:\\" + std::u16string(191 - rest - 3, u'd'));
  EXPECT_TRUE(ComposeLogoPath());
  EXPECT_EQ(std::u16string(Logo().path).size(), 191u);
  SetInstallPath(u"c:\\" + std::u16string(192 - rest - 3, u'd'));
  EXPECT_FALSE(ComposeLogoPath());
  EXPECT_EQ(Logo().path[0], 0);

  // 150 characters, but more than 255 bytes in UTF-8.
  SetInstallPath(u"c:\\" + std::u16string(120, u'\u00E9'));
  EXPECT_TRUE(ComposeLogoPath());
  EXPECT_EQ(LoadLogo(), 0u);
  char narrow[256];
  EXPECT_FALSE(platform::ToNarrowPath(Logo().path, narrow, sizeof narrow));
}

TEST_F(LogoTest, TheLogoIsLoadedOncePerProcess) {
  EXPECT_FALSE(OpenLoads());  // no file: tried again at the next first open
  {
    ScopedCodec first(kFourCCDrk1);
    WriteFile(DefaultLogo(), MakeBmp({16, 2}));
    ScopedCodec second(kFourCCYuy2);  // not the first open: nothing is loaded
    EXPECT_EQ(Logo().loaded.load(), 0u);
  }
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 16u);
  WriteFile(DefaultLogo(), MakeBmp({24, 2}));
  ASSERT_TRUE(OpenLoads());
  EXPECT_EQ(Logo().width, 16u) << "never loaded again";
}

// The Linux file stand-in: drive letters as Wine maps them, backslashes as slashes, file names as
// given.
TEST_F(LogoTest, WindowsPathsMapOntoTheFileSystem) {
  WriteFile(root_ / "dir" / "file.bin", Bytes{1, 2, 3, 4, 5});
  auto reads = [](const std::string& path) -> std::optional<Bytes> {
    platform::FileHandle file = platform::OpenFileForReading(path.c_str());
    if (file == nullptr) return std::nullopt;
    Bytes data(8);
    data.resize(platform::ReadFromFile(file, data.data(), data.size()));
    platform::CloseFileHandle(file);
    return data;
  };
  const Bytes whole{1, 2, 3, 4, 5};
  std::string zPath = "Z:";
  for (char c : (root_ / "dir" / "file.bin").string()) zPath += c == '/' ? '\\' : c;
  EXPECT_EQ(reads("c:\\dir\\file.bin"), whole);
  EXPECT_EQ(reads("C:\\dir\\file.bin"), whole);
  EXPECT_EQ(reads("C:/dir/file.bin"), whole);
  EXPECT_EQ(reads(zPath), whole);
  EXPECT_EQ(reads("c:\\dir\\FILE.bin"), std::nullopt) << "names are case-sensitive";
  EXPECT_EQ(reads("d:\\dir\\file.bin"), std::nullopt) << "D: is not mapped";
  EXPECT_EQ(reads("dir\\file.bin"), std::nullopt);
  EXPECT_EQ(reads("\\\\server\\share\\file.bin"), std::nullopt);
  {
    ScopedEnv driveD("DRKPLAY_DRIVE_D", (root_ / "dir").c_str());
    EXPECT_EQ(reads("d:\\file.bin"), whole);
  }
  {
    ScopedEnv home("HOME", root_.c_str());
    ScopedEnv noDrive("DRKPLAY_DRIVE_C", nullptr);
    WriteFile(root_ / ".local/share/drkplay/drive_c/x.bin", Bytes{9});
    EXPECT_EQ(reads("c:\\x.bin"), Bytes{9});
  }
  platform::FileHandle file = platform::OpenFileForReading("c:\\dir\\file.bin");
  ASSERT_NE(file, nullptr);
  std::uint8_t byte = 0;
  EXPECT_TRUE(platform::SeekInFile(file, 3, platform::SeekOrigin::kStart));
  EXPECT_TRUE(platform::SeekInFile(file, 1, platform::SeekOrigin::kCurrent));
  EXPECT_EQ(platform::ReadFromFile(file, &byte, 1), 1u);
  EXPECT_EQ(byte, 5);
  EXPECT_TRUE(platform::SeekInFile(file, 100, platform::SeekOrigin::kStart));
  EXPECT_EQ(platform::ReadFromFile(file, &byte, 1), 0u) << "past the end";
  platform::CloseFileHandle(file);
}

}  // namespace
}  // namespace drk::test
