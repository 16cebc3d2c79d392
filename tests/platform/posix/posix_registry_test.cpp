// SPDX-License-Identifier: BSD-2-Clause
// The Linux registry: reading .reg files in both encodings and both headers, deletions,
// continuation lines, case-blind names, the report of a malformed file, robustness on garbage, and
// the in-memory store behind the registry calls and the test controls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/posix/standins.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "tests/platform/posix/posix_test_support.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scoped_env.h"

namespace drk {
namespace {

using platform::Hive;
using posix_test::CountLines;
using posix_test::TempFile;
using posix_test::Utf16Bytes;
using test::ScopedEnv;
using Bytes = std::vector<std::uint8_t>;

// Checks the registry calls on contents that come either from a file named in DRKPLAY_REGISTRY or
// from the test controls. Loading waits for the first use: a test sets the variable, resets the
// registry, and the next registry call reads the file, so stderr has to be captured around that
// call. Read answers a value's bytes, or nullopt if the read fails, and KeyExists looks for a key
// without creating it. The fixtures reset the registry at the end, so that keys do not pass from
// one test to the next.
std::optional<Bytes> Read(Hive hive, const char16_t* key, const char16_t* name) {
  // The buffer must hold the longest value the tests read, because a value that does not fit is
  // refused, not cut.
  Bytes data(1024, 0xAB);
  // On entry the room in the buffer, on success the size of the value, to which the data is then
  // cut.
  std::uint32_t size = static_cast<std::uint32_t>(data.size());
  if (!platform::ReadRegistryValue(hive, key, false, nullptr, name, data.data(), &size)) {
    return std::nullopt;
  }
  data.resize(size);
  return data;
}

// Opens without the wish to create, since otherwise the question itself would make the key. The
// handle is closed before the answer is given; after that it is only compared with null and no
// longer used.
bool KeyExists(Hive hive, const char16_t* key) {
  platform::RegistryKey handle = platform::OpenRegistryKey(hive, key, false, nullptr);
  platform::CloseRegistryKey(handle);
  return handle != nullptr;
}

// Points DRKPLAY_REGISTRY at a file (or at nothing) for one test and reloads; afterwards the
// registry is empty again for the tests that follow.
class PosixRegistryFile : public ::testing::Test {
 protected:
  // The variable goes first: a reset only makes the next registry call load again, and that call
  // must not find this test's file.
  void TearDown() override {
    registry_.Set(nullptr);
    platform::standins::ResetRegistry();
  }
  // Loads `bytes` as the registry file and answers what the load wrote on stderr.
  std::string Load(const std::string& bytes) {
    // Replaces the file of an earlier call, so one test can load several files in turn.
    file_.emplace("registry", bytes);
    registry_.Set(file_->path().c_str());
    // Without the reset the contents already in memory would stay, and the new file would not be
    // read.
    platform::standins::ResetRegistry();
    ::testing::internal::CaptureStderr();
    KeyExists(Hive::kCurrentUser, u"Software");  // the first use loads the file
    return ::testing::internal::GetCapturedStderr();
  }
  ScopedEnv registry_{"DRKPLAY_REGISTRY", nullptr};
  std::optional<TempFile> file_;
};

// ---- Well-formed files ----------------------------------------------------------------------

enum class Encoding { kUtf8, kUtf8Bom, kUtf16 };

// The file's text; "{ae}" stands for U+00E4, to see that both encodings decode it.
const char kWellFormedBody[] =
    "; settings of the codec\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private]\r\n"
    "\"ChromaAlwaysEnabled\"=dword:0000001\r\n"
    "\r\n"
    "[HKLM\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]\r\n"
    "\"Split3D\"=dword:FFFFfffe\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dravik\\ProductID]\r\n"
    "\"Path\"=\"C:\\\\Programme\\\\Dr{ae}vik \\\"ROMU\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"Blob\"=hex:01,02,0a,\\\r\n"
    "  ff,10\r\n"
    "\"Typed\"=hex(2):41,00,00,00\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Gone\"=\"soon\"\r\n"
    "\"Gone\"=-\r\n"
    "[HKCU\\Software\\Dravik\\Old]\r\n"
    "\"A\"=dword:1\r\n"
    "[HKCU\\Software\\Dravik\\Old\\Child]\r\n"
    "[-HKEY_CURRENT_USER\\Software\\Dravik\\OLD]\r\n"
    "[HKEY_CLASSES_ROOT\\.drk]\r\n"
    "@=\"kept out\"\r\n";

// Builds the bytes of a file: header, blank line and body in the chosen encoding. For UTF-16 a
// zero byte follows each character, which is enough because the text is ASCII apart from the
// token, and U+00E4 also fits in the low byte.
std::string Encode(const std::string& header, Encoding encoding) {
  const std::string text = header + "\r\n\r\n" + kWellFormedBody;
  const std::string token = "{ae}";
  std::string out;
  if (encoding == Encoding::kUtf16) {
    // The byte order mark FF FE says that the low byte of each unit comes first.
    out = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool ae = text.compare(i, token.size(), token) == 0;
      out.push_back(ae ? '\xE4' : text[i]);
      out.push_back('\0');
      // Skips three of the token's four characters; the loop's own step takes the fourth.
      if (ae) i += token.size() - 1;
    }
    return out;
  }
  // This mark is all that separates the two UTF-8 forms.
  if (encoding == Encoding::kUtf8Bom) out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, token.size(), token) == 0) {
      // U+00E4 takes two bytes in UTF-8, C3 A4.
      out += "\xC3\xA4";
      i += token.size() - 1;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Pairs a header with an encoding. Two headers and three encodings make six files, and all six
// must load to the same contents.
class PosixRegistryFileWellFormed
    : public PosixRegistryFile,
      public ::testing::WithParamInterface<std::tuple<const char*, Encoding>> {};

TEST_P(PosixRegistryFileWellFormed, LoadsEveryKindOfLine) {
  const auto [header, encoding] = GetParam();
  // The report must be empty, so the section under HKEY_CLASSES_ROOT is passed over without a
  // message.
  EXPECT_EQ(Load(Encode(header, encoding)), "");

  // The file gives only seven digits, which is allowed. The value is stored with its low byte
  // first, so 1 reads as 01 00 00 00.
  EXPECT_EQ(Read(Hive::kCurrentUser, u"Software\\Dravik\\Tamsel\\Private", u"ChromaAlwaysEnabled"),
            (Bytes{1, 0, 0, 0}));
  // Key and value names in another letter case, and a trailing backslash.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"software\\DRAVIK\\tamsel\\private\\drkvcap1\\", u"split3d"),
            (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  // The escaped backslashes and quotes are undone, and the stored string is UTF-16 with its
  // terminator.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Path"),
            Utf16Bytes(u"C:\\Programme\\Dr\u00e4vik \"ROMU\"", true));
  // An empty name reads the key's default value, written as @ in the file.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u""),
            Utf16Bytes(u"default", true));
  // The backslash at the end of the line joins the next one, whose leading blanks are dropped:
  // three bytes and two more make five.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Blob"),
            (Bytes{0x01, 0x02, 0x0A, 0xFF, 0x10}));
  // The type in brackets has no effect on the bytes that are read back.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Typed"),
            (Bytes{0x41, 0, 0, 0}));
  // An empty value exists and has size 0, which is not the same as the nullopt of a missing one.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Empty"), Bytes{});
  // Set and then deleted within one section, so lines must take effect in the order of the file.
  EXPECT_EQ(Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Gone"), std::nullopt);
  // [-key] removed the key with its subkeys; the hive of HKEY_CLASSES_ROOT is not kept.
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik\\Old"));
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik\\Old\\Child"));
  // Only the named key and what lies below it are deleted; the parent stays.
  EXPECT_TRUE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik"));
  // The hives are apart: a machine key is not a user key.
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik\\ProductID"));
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PosixRegistryFileWellFormed,
    ::testing::Combine(::testing::Values("Windows Registry Editor Version 5.00", "REGEDIT4"),
                       ::testing::Values(Encoding::kUtf8, Encoding::kUtf8Bom, Encoding::kUtf16)));

// ---- Malformed files ------------------------------------------------------------------------

struct MalformedCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  const char* text;  // after the header line and a valid section with one value (lines 2-3)
  int line;
  // Only a part of the message, which the test looks for anywhere in the report.
  const char* message;
};

const MalformedCase kMalformed[] = {
    {"NoName", "Split3D=dword:1", 4, "expected \"name\"=value"},
    {"NoEquals", "\"Split3D\" dword:1", 4, "expected \"name\"=value"},
    {"UnterminatedName", "\"Split3D=dword:1", 4, "expected \"name\"=value"},
    {"UnterminatedString", "\"Path\"=\"C:\\\\x", 4, "unterminated"},
    {"BadEscape", "\"Path\"=\"C:\\x\"", 4, "bad escape"},
    {"TextAfterString", "\"Path\"=\"C\" x", 4, "after the closing quote"},
    {"DwordTooLong", "\"Split3D\"=dword:000000001", 4, "dword:"},
    {"DwordNotHex", "\"Split3D\"=dword:00g1", 4, "dword:"},
    {"DwordEmpty", "\"Split3D\"=dword:", 4, "dword:"},
    {"HexBadByte", "\"B\"=hex:01,0g", 4, "bad hex byte"},
    {"HexLongByte", "\"B\"=hex:123", 4, "two digits"},
    {"HexEmptyByte", "\"B\"=hex:01,,02", 4, "empty byte"},
    {"HexBadType", "\"B\"=hex(z):01", 4, "hex(type)"},
    {"HexNoColon", "\"B\"=hex 01", 4, "\":\""},
    // The report names the line where a continued value starts.
    {"HexContinuedBadByte", "\"B\"=hex:01,\\\n  02,xx", 4, "bad hex byte"},
    {"UnknownData", "\"B\"=word:1", 4, "expected a string"},
    {"KeyNotClosed", "[HKEY_CURRENT_USER\\Software", 4, "\"]\""},
    {"UnknownRoot", "[HKEY_NOWHERE\\Software]", 4, "unknown root key \"HKEY_NOWHERE\""},
    {"RootDeleted", "[-HKEY_CURRENT_USER]", 4, "root key"},
    {"KeyNameTooLong",
     "[HKCU\\"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa]",
     4, "longer than 255"},
};

class PosixRegistryFileMalformed : public PosixRegistryFile,
                                   public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(PosixRegistryFileMalformed, ReportsFileAndLineOnceAndLoadsNothing) {
  const MalformedCase& c = GetParam();
  // The line after the fault is valid in itself, so a loader that went on reading past the fault
  // would store it.
  const std::string text = std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Dravik]\n") +
                           "\"Split3D\"=dword:1\n" + c.text + "\n\"After\"=dword:2\n";
  // Has to run before the next line, because it creates the file whose path is used there.
  const std::string report = Load(text);
  const std::string where = "drkplay1: " + file_->path() + ":" + std::to_string(c.line) + ": ";
  EXPECT_EQ(report.rfind(where, 0), 0u) << report;
  EXPECT_NE(report.find(c.message), std::string::npos) << report;
  EXPECT_EQ(CountLines(report), 1) << report;
  // Nothing of the file counts, not even the lines before the fault.
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik"));
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixRegistryFileMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PosixRegistryFile, BadHeaderIsLineOne) {
  for (const char* text : {"", "Windows Registry Editor Version 4.00\n", "\xFE\xFFxx",
                           "[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:1\n"}) {
    const std::string report = Load(text);
    EXPECT_EQ(report.rfind("drkplay1: " + file_->path() + ":1: ", 0), 0u) << report;
    EXPECT_EQ(CountLines(report), 1) << report;
    EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software"));
  }
}

TEST_F(PosixRegistryFile, ValueBeforeAnySection) {
  const std::string report = Load("REGEDIT4\n\"Split3D\"=dword:1\n");
  EXPECT_NE(report.find(":2: value before the first key section"), std::string::npos) << report;
}

TEST_F(PosixRegistryFile, MissingFileIsOneMessageAndEmpty) {
  const std::string path = ::testing::TempDir() + "drkplay1_no_such_registry.reg";
  registry_.Set(path.c_str());
  platform::standins::ResetRegistry();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, u"Software"));
  // The first call has already tried the file. This one must not try again, or a second message
  // would appear.
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, u"Software"));
  const std::string report = ::testing::internal::GetCapturedStderr();
  // The path is followed by a colon and a space with no line number between, as no line was read.
  EXPECT_EQ(report.rfind("drkplay1: " + path + ": ", 0), 0u) << report;
  EXPECT_EQ(CountLines(report), 1) << report;
}

TEST_F(PosixRegistryFile, NoVariableIsSilentAndEmpty) {
  registry_.Set(nullptr);
  // Makes the next call a first use again, so the silence is that of a real load attempt and not
  // of contents already in memory.
  platform::standins::ResetRegistry();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, u"Software"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PosixRegistryFile, ResetLoadsTheFileAgain) {
  Load("REGEDIT4\n[HKCU\\Software\\Dravik]\n\"Split3D\"=dword:1\n");
  file_->Write("REGEDIT4\n[HKCU\\Software\\Dravik]\n\"Split3D\"=dword:7\n");
  // Still the old value: the contents stay in memory, and a change to the file goes unnoticed
  // until the reset.
  EXPECT_EQ(Read(Hive::kCurrentUser, u"Software\\Dravik", u"Split3D"), (Bytes{1, 0, 0, 0}));
  platform::standins::ResetRegistry();
  EXPECT_EQ(Read(Hive::kCurrentUser, u"Software\\Dravik", u"Split3D"), (Bytes{7, 0, 0, 0}));
}

// Random bytes, and valid files with random bytes changed, never crash the loader; each load
// writes at most one message.
TEST_F(PosixRegistryFile, GarbageNeverCrashes) {
  // A fixed seed gives the same sequence in every run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  const std::string valid = Encode("Windows Registry Editor Version 5.00", Encoding::kUtf8);
  const std::string validWide = Encode("Windows Registry Editor Version 5.00", Encoding::kUtf16);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // The rounds take turns: random bytes, the UTF-8 file with bytes changed, and the UTF-16 file
    // with bytes changed and its end cut off.
    switch (round % 3) {
      case 0: {
        const std::vector<std::uint8_t> garbage = test::RandomBytes(random, random() % 600);
        bytes.assign(garbage.begin(), garbage.end());
        // Applies to rounds 3, 9, 15 and so on. A valid header and section in front let the
        // garbage reach the reading of values, where it would otherwise mostly fail at the header.
        if (round % 2 != 0) bytes = "REGEDIT4\n[HKLM\\S]\n" + bytes;
        break;
      }
      case 1:
        bytes = valid;
        // A position can come up twice and a byte can be replaced by itself, so up to four bytes
        // differ.
        for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
        break;
      default:
        bytes = validWide;
        for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
        // The new length is anything from 0 to the full size; an odd one splits a UTF-16 unit.
        bytes.resize(random() % (bytes.size() + 1));
        break;
    }
    const std::string report = Load(bytes);
    EXPECT_LE(CountLines(report), 1) << report;
    // The result is not checked, since the damage may have hit this value as well; the call only
    // has to return.
    Read(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Path");
  }
}

// ---- The store ------------------------------------------------------------------------------

class PosixRegistryStore : public ::testing::Test {
 protected:
  // The members are built before this runs, so the variable is already unset and the emptied
  // registry does not load a file.
  void SetUp() override { platform::standins::ResetRegistry(); }
  void TearDown() override { platform::standins::ResetRegistry(); }

 private:
  ScopedEnv registry_{"DRKPLAY_REGISTRY", nullptr};
};

TEST_F(PosixRegistryStore, NamesCompareCaseBlind) {
  platform::testing::SetRegistryDword(Hive::kLocalMachine, u"Software\\Dravik\\Player.EXE",
                                      u"MicrosoftYUY2", 5);
  struct Spelling {
    const char16_t* key;
    const char16_t* name;
  };
  // The third spelling also has a doubled backslash and one at the end, neither of which makes a
  // different key.
  for (const Spelling& s : {Spelling{u"SOFTWARE\\DRAVIK\\PLAYER.EXE", u"MICROSOFTYUY2"},
                            Spelling{u"software\\dravik\\player.exe", u"microsoftyuy2"},
                            Spelling{u"Software\\\\Dravik\\player.Exe\\", u"MicrosoftYuy2"}}) {
    EXPECT_EQ(Read(Hive::kLocalMachine, s.key, s.name), (Bytes{5, 0, 0, 0}));
  }
  // Letters outside ASCII fold too (U+00C4 and U+00E4), other characters do not.
  platform::testing::SetRegistryDword(Hive::kLocalMachine, u"Software\\\u00c4", u"V", 1);
  EXPECT_TRUE(KeyExists(Hive::kLocalMachine, u"software\\\u00e4"));
  // Folding changes the case and keeps the accent, so U+00C4 does not match a plain A.
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, u"software\\A"));
}

TEST_F(PosixRegistryStore, OpenCreatesOnlyWhenAsked) {
  const char16_t* key = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
  // Shows that the key is missing at first, without which the creation below would prove nothing.
  EXPECT_EQ(platform::OpenRegistryKey(Hive::kCurrentUser, key, false, nullptr), nullptr);
  platform::RegistryKey created =
      platform::OpenRegistryKey(Hive::kCurrentUser, key, true, u"Dravik Global Data");
  ASSERT_NE(created, nullptr);
  platform::CloseRegistryKey(created);
  EXPECT_TRUE(KeyExists(Hive::kCurrentUser, key));
  // The missing parents were made along with the key, and only in the hive that was asked for.
  EXPECT_TRUE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik\\Tamsel"));
  EXPECT_FALSE(KeyExists(Hive::kLocalMachine, key));
}

TEST_F(PosixRegistryStore, QueryNeedsRoomForTheWholeValue) {
  platform::testing::SetRegistryString(Hive::kLocalMachine, u"Software\\Dravik\\ProductID", u"Path",
                                       u"C:\\D");
  platform::RegistryKey key = platform::OpenRegistryKey(
      Hive::kLocalMachine, u"Software\\Dravik\\ProductID", false, nullptr);
  ASSERT_NE(key, nullptr);
  // Four characters and the terminator are five units of two bytes each.
  const Bytes expected = Utf16Bytes(u"C:\\D", true);  // 10 bytes
  struct Case {
    std::uint32_t room;
    bool found;
  };
  // The cases lie on both sides of the limit: 9 bytes are one too few and nothing is copied, while
  // exactly 10 are enough.
  for (const Case& c : {Case{9, false}, Case{10, true}, Case{520, true}}) {
    Bytes data(520, 0xAB);
    // Set anew for each case, because a successful call overwrites the room with the size of the
    // value.
    std::uint32_t size = c.room;
    EXPECT_EQ(platform::QueryRegistryValue(key, u"path", data.data(), &size), c.found) << c.room;
    if (c.found) {
      EXPECT_EQ(size, expected.size());
      EXPECT_EQ(Bytes(data.begin(), data.begin() + size), expected);
    } else {
      EXPECT_EQ(data, Bytes(520, 0xAB));  // untouched
    }
  }
  std::uint32_t size = 0;
  // A null buffer asks for the size alone, so a room of 0 is no failure.
  EXPECT_TRUE(platform::QueryRegistryValue(key, u"Path", nullptr, &size));
  EXPECT_EQ(size, expected.size());
  platform::CloseRegistryKey(key);
}

TEST_F(PosixRegistryStore, TestControlsSetAndDelete) {
  using platform::testing::DeleteRegistryTree;
  using platform::testing::DeleteRegistryValue;
  const char16_t* key = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
  // Four different bytes, so that reading back 4, 3, 2, 1 settles the byte order.
  platform::testing::SetRegistryDword(Hive::kCurrentUser, key, u"Split3D", 0x01020304);
  const std::uint8_t blob[] = {9, 8, 7};
  platform::testing::SetRegistryBinary(Hive::kCurrentUser, key, u"Blob", blob, 3);
  EXPECT_EQ(Read(Hive::kCurrentUser, key, u"Split3D"), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Read(Hive::kCurrentUser, key, u"Blob"), (Bytes{9, 8, 7}));

  // Stays open across both deletions below, to be queried once its key is gone.
  platform::RegistryKey open = platform::OpenRegistryKey(Hive::kCurrentUser, key, false, nullptr);
  ASSERT_NE(open, nullptr);
  // The name is given in another letter case, and the other value of the key must survive.
  DeleteRegistryValue(Hive::kCurrentUser, key, u"SPLIT3D");
  EXPECT_EQ(Read(Hive::kCurrentUser, key, u"Split3D"), std::nullopt);
  EXPECT_EQ(Read(Hive::kCurrentUser, key, u"Blob"), (Bytes{9, 8, 7}));

  // A key deleted while open reads nothing, and is not brought back by the open handle.
  DeleteRegistryTree(Hive::kCurrentUser, u"Software\\Dravik\\Tamsel");
  std::uint8_t data[8] = {};
  std::uint32_t size = sizeof data;
  EXPECT_FALSE(platform::QueryRegistryValue(open, u"Blob", data, &size));
  platform::CloseRegistryKey(open);
  EXPECT_FALSE(KeyExists(Hive::kCurrentUser, key));
  // The deletion reaches from the named key downwards and leaves its parent.
  EXPECT_TRUE(KeyExists(Hive::kCurrentUser, u"Software\\Dravik"));
}

TEST_F(PosixRegistryStore, ThreadsReadWhileOthersWrite) {
  const char16_t* key = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
  // The value exists before the threads start, so a reader that finds nothing has met a fault and
  // may count it.
  platform::testing::SetRegistryDword(Hive::kLocalMachine, key, u"Split3D", 0);
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop changes t while the threads run, so each thread takes its own copy; the rest is
    // shared and outlives the threads because they are joined below.
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 2000; ++i) {
        // Threads 0 and 2 write, 1 and 3 read.
        if (t % 2 == 0) {
          // Repeats the low byte of i in all four places: 300 is 0x12C, its low byte 0x2C, and the
          // value 0x2C2C2C2C.
          platform::testing::SetRegistryDword(Hive::kLocalMachine, key, u"Split3D",
                                              (i & 0xFF) * 0x01010101u);
        } else {
          std::optional<Bytes> v = Read(Hive::kLocalMachine, key, u"split3d");
          // Every value written has four equal bytes; a torn write would not.
          if (!v || *v != Bytes(4, (*v)[0])) ++badReads;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(badReads.load(), 0);
}

}  // namespace
}  // namespace drk
