// SPDX-License-Identifier: BSD-2-Clause
// The registry settings: hives, keys, precedence, and when each is read.
#include "pipeline/settings.h"
#include "driver/library_entry.h"
#include "driver_test_support.h"
#include "platform/module.h"

namespace drk::test {
namespace {

using platform::Hive;
using namespace platform::testing;

// Writes registry values, triggers a read by opening an instance or by sending a library
// notification, and checks what landed in the process-wide Settings(). Those settings outlive the
// instance that loaded them, so the steps within a test build on each other and their order
// matters. When no value is found, Split3D keeps what it had, while MicrosoftYUY2 and
// ChromaAlwaysEnabled go back to 0.
class SettingsTest : public RegistryTest {
 protected:
  // The codec lives only for this call: the open does the reading, and the setting is still there
  // after the close.
  static std::uint32_t Split3DAfterOpen() {
    ScopedCodec codec(kFourCCDrk1);
    return LoadSetting(Settings().split3D);
  }
  static std::uint32_t MicrosoftYuy2AfterOpen() {
    ScopedCodec codec(kFourCCYuy2);
    return LoadSetting(Settings().microsoftYuy2);
  }
};

TEST_F(SettingsTest, Split3DPrefersTheCurrentUserAndOtherwiseKeepsItsValue) {
  // The user's value is the 0 and the machine's the 1, so a result of 0 proves that presence
  // decides, not which value is set.
  SetRegistryDword(Hive::kCurrentUser, kCaptureKey, u"Split3D", 0);
  SetRegistryDword(Hive::kLocalMachine, kCaptureKey, u"Split3D", 1);
  EXPECT_EQ(Split3DAfterOpen(), 0u);
  DeleteRegistryValue(Hive::kCurrentUser, kCaptureKey, u"Split3D");
  EXPECT_EQ(Split3DAfterOpen(), 1u);
  DeleteRegistryValue(Hive::kLocalMachine, kCaptureKey, u"Split3D");
  EXPECT_EQ(Split3DAfterOpen(), 1u);  // kept for the process
}

TEST_F(SettingsTest, OpenCreatesTheCaptureKeys) {
  // Called only for its open; the returned setting does not matter here.
  Split3DAfterOpen();
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    platform::RegistryKey key = platform::OpenRegistryKey(hive, kCaptureKey, false, nullptr);
    EXPECT_NE(key, nullptr);
    if (key) platform::CloseRegistryKey(key);
  }
}

TEST_F(SettingsTest, ValuesLongerThanFourBytesCountAsNotFound) {
  // The first four bytes would read as 1. Getting the machine's 5 instead shows that the long
  // value is skipped, not cut short.
  const unsigned char eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  SetRegistryBinary(Hive::kCurrentUser, kCaptureKey, u"Split3D", eight, sizeof eight);
  SetRegistryDword(Hive::kLocalMachine, kCaptureKey, u"Split3D", 5);
  EXPECT_EQ(Split3DAfterOpen(), 5u);
  // A value of any type is read as its 4 bytes.
  const unsigned char four[4] = {3, 0, 0, 0};
  // The bytes are a little-endian 3. They replace the eight-byte value, so the user's hive wins
  // over the machine's 5 again.
  SetRegistryBinary(Hive::kCurrentUser, kCaptureKey, u"Split3D", four, sizeof four);
  EXPECT_EQ(Split3DAfterOpen(), 3u);
}

TEST_F(SettingsTest, MicrosoftYuy2MachineWideAndPerProgram) {
  EXPECT_EQ(MicrosoftYuy2AfterOpen(), 0u);
  SetRegistryDword(Hive::kLocalMachine, u"Software\\Dravik\\Tamsel\\Private\\DrkPlay1\\",
                   u"MicrosoftYUY2", 1);
  EXPECT_EQ(MicrosoftYuy2AfterOpen(), 1u);

  // The per-program key is named after the executable's file name, in any letter case.
  char16_t exe[256] = {};
  std::uint32_t n = platform::GetExecutablePath(exe, 256);
  ASSERT_GT(n, 0u);
  std::u16string name(exe, n);
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
  name = name.substr(name.rfind(u'\\') + 1);
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  }
  std::u16string programKey = std::u16string(kPlayerKey) + u"\\" + name;
  SetRegistryDword(Hive::kLocalMachine, programKey.c_str(), u"MicrosoftYUY2", 0);
  // The program's 0 overrides the machine-wide 1 that is still present.
  EXPECT_EQ(MicrosoftYuy2AfterOpen(), 0u);
  // Removes the machine-wide value along with the program's key, so the 2 below can come only from
  // the program's key.
  DeleteRegistryTree(Hive::kLocalMachine, kPlayerKey);
  SetRegistryDword(Hive::kLocalMachine, programKey.c_str(), u"MicrosoftYUY2", 2);
  EXPECT_EQ(MicrosoftYuy2AfterOpen(), 2u);
  // Another program's key does not apply.
  DeleteRegistryTree(Hive::kLocalMachine, kPlayerKey);
  SetRegistryDword(Hive::kLocalMachine, (std::u16string(kPlayerKey) + u"\\other.exe").c_str(),
                   u"MicrosoftYUY2", 1);
  // The last open loaded 2, so 0 shows that a missing value resets this setting.
  EXPECT_EQ(MicrosoftYuy2AfterOpen(), 0u);
}

TEST_F(SettingsTest, ChromaAlwaysEnabledIsReadAtProcessAttach) {
  SetRegistryDword(Hive::kCurrentUser, kPrivateKey, u"ChromaAlwaysEnabled", 1);
  { ScopedCodec codec(kFourCCDrk1); }
  EXPECT_EQ(LoadSetting(Settings().chromaAlwaysEnabled), 0u);  // opens do not read it
  // Reason 1 is process attach and 0 is process detach.
  OnLibraryNotification(ModuleHandle(), 1);
  EXPECT_EQ(LoadSetting(Settings().chromaAlwaysEnabled), 1u);
  OnLibraryNotification(ModuleHandle(), 0);  // detach reads nothing
  DeleteRegistryValue(Hive::kCurrentUser, kPrivateKey, u"ChromaAlwaysEnabled");
  // Deleting the value changes nothing until the next attach reads the hive again.
  EXPECT_EQ(LoadSetting(Settings().chromaAlwaysEnabled), 1u);
  OnLibraryNotification(ModuleHandle(), 1);
  EXPECT_EQ(LoadSetting(Settings().chromaAlwaysEnabled), 0u);
  // The machine's hive is not consulted.
  SetRegistryDword(Hive::kLocalMachine, kPrivateKey, u"ChromaAlwaysEnabled", 1);
  OnLibraryNotification(ModuleHandle(), 1);
  EXPECT_EQ(LoadSetting(Settings().chromaAlwaysEnabled), 0u);
}

}  // namespace
}  // namespace drk::test
