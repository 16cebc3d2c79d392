// The codec host against a stand-in library that writes down every message: the order of the
// messages a video compression manager sends, the records they carry, the way a host closes what
// it opened (also after a refusal), and how a missing or wrong library is reported.
#include "host/codec_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/pixels.h"
#include "support/scoped_env.h"

namespace drk::host {
namespace {

// What the stand-in was sent since the last call.
std::string TakeLog() {
  void* library = dlopen(DRK_FAKE_CODEC, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return "(the stand-in is not loaded)";
  const auto take = reinterpret_cast<const char* (*)()>(dlsym(library, "TakeFakeCodecLog"));
  // Copied into a string before dlclose, because the returned pointer refers to a buffer inside
  // the library.
  std::string log = take != nullptr ? take() : "(no TakeFakeCodecLog)";
  // Even with RTLD_NOLOAD a successful dlopen adds a reference, which has to be given back.
  dlclose(library);
  return log;
}

// A 16-bit DRK1 header whose biSizeImage is that of the unpacked picture: 8 x 2 gives 32. A test
// that passes a coded frame sets the real byte count itself.
FormatRecord InputRecord(int width, int height) {
  FormatRecord record;
  record.header.biSize = 40;
  record.header.biWidth = width;
  record.header.biHeight = height;
  record.header.biPlanes = 1;
  record.header.biBitCount = 16;
  record.header.biCompression = drkabi::MakeFourCC('D', 'R', 'K', '1');
  record.header.biSizeImage = static_cast<std::uint32_t>(2 * width * height);
  return record;
}

class CodecHostTest : public testing::Test {
 protected:
  // Drops whatever an earlier test left in the log, so that each test sees only its own messages.
  void SetUp() override { TakeLog(); }
  test::ScopedEnv library_{"DRKPLAY_LIBRARY", DRK_FAKE_CODEC};
};

TEST_F(CodecHostTest, SendsTheMessagesOfAManagerInItsOrderAndClosesWhatItOpened) {
  // 0x63646976 is "vidc" with its first letter in the low byte, and flag 0x2 is decompress mode.
  // The size is computed because the record's layout depends on the build.
  const std::string open =
      "0x3 DRK1 type 0x63646976 flags 0x2 size " + std::to_string(sizeof(drkabi::ICOPEN));
  {
    // The inner block ends the host's life before the last check, which reads what the destructor
    // sent.
    CodecHost codec;
    std::string error;
    ASSERT_TRUE(codec.Open(drkabi::MakeFourCC('D', 'R', 'K', '1'), &error)) << error;
    EXPECT_EQ(codec.LibraryPath(), DRK_FAKE_CODEC);
    FormatRecord input = InputRecord(32, 16);
    FormatRecord output;
    MakeOutputRecord(*media::FindNamedOutput("rgb8"), 32, 16, &output);
    const std::vector<std::uint8_t> frame(100, 0);
    std::vector<std::uint8_t> picture(32 * 16);
    // Replaces the 1024 bytes from InputRecord with the 100 of the frame; the log line for 0x400d
    // shows that this number reaches the library.
    input.header.biSizeImage = static_cast<std::uint32_t>(frame.size());
    EXPECT_EQ(codec.ProposeFormat(&input, nullptr), 0);
    EXPECT_EQ(codec.Query(&input, &output), 0);
    EXPECT_EQ(codec.GetPalette(&input, &output), 0);
    EXPECT_EQ(codec.Begin(&input, &output), 0);
    EXPECT_EQ(codec.Decompress(&input, frame.data(), &output, picture.data()), 0);
    EXPECT_EQ(codec.End(), 0);
    // Each line starts with the driver id and the message. The first open carries no record and
    // answers 1, the id later closed as "0x1 0x4"; the second answers 0x1234, the id of all
    // decoding messages. "out 0" is the compression of an uncompressed picture, printed without a
    // prefix because %#llx adds none to zero.
    EXPECT_EQ(TakeLog(), "0 0x1\n0 0x2\n0 0x3 driver\n0 " + open +
                             "\n"
                             "0x1234 0x400a in 32 no output\n"
                             "0x1234 0x400b in 32 out 0\n"
                             "0x1234 0x401e in 32 out 0\n"
                             "0x1234 0x400c in 32 out 0\n"
                             "0x1234 0x400d width 32 bytes 100 size " +
                             std::to_string(sizeof(drkabi::ICDECOMPRESS)) +
                             "\n"
                             "0x1234 0x400e no input no output\n");
  }
  // Closed by the destructor: the instance, then the driver, then the library's disable and free.
  EXPECT_EQ(TakeLog(), "0x1234 0x4\n0x1 0x4\n0 0x5\n0 0x6\n");
}

TEST_F(CodecHostTest, ClosingABegunInstanceEndsItFirst) {
  CodecHost codec;
  std::string error;
  ASSERT_TRUE(codec.Open(drkabi::MakeFourCC('Y', 'U', 'Y', '2'), &error)) << error;
  FormatRecord input = InputRecord(8, 2);
  FormatRecord output;
  MakeOutputRecord(*media::FindNamedOutput("yuy2"), 8, 2, &output);
  ASSERT_EQ(codec.Begin(&input, &output), 0);
  // Forgets the open and begin messages, so that only those of Close are compared.
  TakeLog();
  codec.Close();
  EXPECT_EQ(TakeLog(), "0x1234 0x400e no input no output\n0x1234 0x4\n0x1 0x4\n0 0x5\n0 0x6\n");
  codec.Close();  // a second close sends nothing
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(CodecHostTest, ARefusedOpenSaysSoAndClosesTheDriver) {
  CodecHost codec;
  std::string error;
  EXPECT_FALSE(codec.Open(drkabi::MakeFourCC('N', 'O', 'N', 'E'), &error));
  EXPECT_EQ(error, "the codec refuses to open a decompressor for NONE");
  // The driver was opened before the instance was refused and stays open until Close. The log
  // below therefore has its close, 0x1 0x4, but no line for 0x1234.
  TakeLog();
  codec.Close();
  EXPECT_EQ(TakeLog(), "0x1 0x4\n0 0x5\n0 0x6\n");
}

// The first case fails to load; the second loads by its plain name but lacks the entry point. The
// two must give different errors, each with the name that was tried.
TEST(CodecLibrary, AMissingOrWrongLibraryIsNamedInTheError) {
  struct Case {
    const char* library;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent/libdrkplay1.so",
       "cannot find the codec library libdrkplay1.so.1 (tried /nonexistent/libdrkplay1.so); set "
       "DRKPLAY_LIBRARY to its path"},
      // A library that loads but is not a codec.
      {"libm.so.6", "the codec library libm.so.6 has no DriverProc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    test::ScopedEnv library("DRKPLAY_LIBRARY", c.library);
    CodecHost codec;
    std::string error;
    EXPECT_FALSE(codec.Open(drkabi::MakeFourCC('D', 'R', 'K', '1'), &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CodecLibrary, IsLookedForAsSetThenBesideTheProgramThenInstalledThenByTheLoader) {
  {
    test::ScopedEnv library("DRKPLAY_LIBRARY", "/opt/codec.so");
    EXPECT_EQ(CodecLibraryCandidates(), std::vector<std::string>{"/opt/codec.so"});
  }
  test::ScopedEnv library("DRKPLAY_LIBRARY", nullptr);
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result, so the string is built from the returned length and
  // then cut at its last slash, leaving the program's folder.
  std::string dir(exe, static_cast<std::size_t>(n));
  dir.resize(dir.rfind('/'));
  const std::vector<std::string> candidates = CodecLibraryCandidates();
  // Fatal, because the entries are indexed below. More than three are allowed: only the first two
  // and the last are fixed.
  ASSERT_GE(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], dir + "/libdrkplay1.so");
  // Where an installed program finds the installed library: the library folder relative to its own.
  EXPECT_EQ(candidates[1], dir + "/" DRK_PROGRAM_TO_LIBRARY "/libdrkplay1.so.1");
  EXPECT_EQ(candidates.back(), "libdrkplay1.so.1");
}

// Each size is worked out for 6 x 4 pixels. YV12 halves both chroma sides, 24 + 2 * 3 * 2 = 36;
// YVU9 quarters them and rounds 6 / 4 down to 1, 24 + 2 * 1 * 1 = 26.
TEST(OutputRecord, StatesTheFrameSizeAndTheMasksOfBitFields) {
  struct Case {
    const char* format;
    std::uint32_t compression;
    std::uint16_t bits;
    std::uint32_t bytes;
    bool masks;
  };
  const Case cases[] = {
      {"yuy2", drkabi::MakeFourCC('Y', 'U', 'Y', '2'), 16, 2 * 6 * 4, false},
      {"rgb24", 0, 24, 3 * 6 * 4, false},
      {"rgb565", 3, 16, 2 * 6 * 4, true},
      {"yv12", drkabi::MakeFourCC('Y', 'V', '1', '2'), 12, 6 * 4 + 2 * 3 * 2, false},
      {"yvu9", drkabi::MakeFourCC('Y', 'V', 'U', '9'), 9, 6 * 4 + 2 * 1 * 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FormatRecord record;
    // Stale bytes here and in biClrUsed show that MakeOutputRecord overwrites a record that was
    // used before.
    std::memset(record.extra, 0xAB, sizeof record.extra);
    record.header.biClrUsed = 7;
    MakeOutputRecord(*media::FindNamedOutput(c.format), 6, 4, &record);
    EXPECT_EQ(record.header.biSize, 40u);
    EXPECT_EQ(record.header.biWidth, 6);
    EXPECT_EQ(record.header.biHeight, 4);
    EXPECT_EQ(record.header.biPlanes, 1);
    EXPECT_EQ(record.header.biCompression, c.compression);
    EXPECT_EQ(record.header.biBitCount, c.bits);
    EXPECT_EQ(record.header.biSizeImage, c.bytes);
    EXPECT_EQ(record.header.biClrUsed, 0u);
    // The red, green and blue masks 0xF800, 0x07E0 and 0x001F as little-endian 32-bit values.
    // Formats without masks must have these 12 bytes cleared.
    const std::uint8_t masks[12] = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    const std::uint8_t none[12] = {};
    EXPECT_EQ(std::memcmp(record.extra, c.masks ? masks : none, 12), 0);
  }
}

TEST(IcmResult, NamesTheResultsAndShowsTheNumber) {
  EXPECT_EQ(IcmResultText(0), "ICERR_OK (0)");
  EXPECT_EQ(IcmResultText(-2), "ICERR_BADFORMAT (-2)");
  EXPECT_EQ(IcmResultText(-3), "ICERR_MEMORY (-3)");
  // A number without a known name still appears in the text.
  EXPECT_EQ(IcmResultText(-7), "result (-7)");
}

}  // namespace
}  // namespace drk::host
