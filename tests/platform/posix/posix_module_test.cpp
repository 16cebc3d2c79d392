// SPDX-License-Identifier: BSD-2-Clause
// The Linux module and system services: the executable's path in the form a Windows program sees
// it, the system directory and version and their test settings, and the table of stand-in
// libraries with the system copy of the multimedia library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "driver/default_handling.h"
#include "platform/module.h"
#include "platform/posix/standins.h"

namespace drk {
namespace {

namespace standins = platform::standins;

class PosixModule : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so an override or a registered library does
  // not reach the next one.
  void TearDown() override {
    standins::RestoreDefaultModuleServices();
    standins::RestoreDefaultStandInLibraries();
  }
};

// Returns the whole buffer, which is one character longer than the capacity passed and filled with
// '#'. A '#' still in the last place shows that the call kept to its capacity, and one in the
// first place that it wrote nothing.
std::u16string ExecutablePath(std::uint32_t capacity, std::uint32_t* answer) {
  std::u16string buffer(capacity + 1, u'#');
  *answer = platform::GetExecutablePath(buffer.data(), capacity);
  return buffer;
}

// "/a/b/drkplay1_tests" is seen as "Z:\a\b\drkplay1_tests".
TEST_F(PosixModule, ExecutablePathIsTheUnixPathOnDriveZ) {
  // readlink writes no terminator; the zeroed array, one longer than the limit passed, supplies
  // it.
  char real[PATH_MAX + 1] = {};
  ASSERT_GT(readlink("/proc/self/exe", real, PATH_MAX), 0);
  std::u16string expected = u"Z:";
  for (const char* p = real; *p != '\0'; ++p) {
    // The step through unsigned char stops sign extension where char is signed: byte 0xE4 becomes
    // U+00E4, not U+FFE4.
    expected.push_back(*p == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(*p)));
  }
  std::uint32_t answer = 0;
  const std::u16string path = ExecutablePath(256, &answer);
  // A longer path would be cut at the capacity of 256, and the checks below would fail for that
  // reason alone.
  ASSERT_LT(expected.size(), 256u) << "the test's own path is too long for this check";
  EXPECT_EQ(answer, expected.size());
  // One character past the answer is compared as well, which checks the terminator.
  EXPECT_EQ(path.substr(0, answer + 1), expected + u'\0');
  EXPECT_EQ(path.find(u'/'), std::u16string::npos);
}

// As GetModuleFileNameW: a path that does not fit is cut and terminated, and the answer is the
// capacity.
TEST_F(PosixModule, ExecutablePathIsTruncatedToTheCapacity) {
  standins::SetExecutablePath(u"C:\\Apps\\Player.exe");  // 18 characters
  struct Case {
    std::uint32_t capacity;
    std::uint32_t answer;
    const char16_t* text;
  };
  // The 18 characters need room for 19. At a capacity of 18 the last letter gives way to the
  // terminator, yet the answer is 18 as for a full fit; only comparing it with the capacity tells
  // the two apart.
  const Case cases[] = {{260, 18, u"C:\\Apps\\Player.exe"},
                        {19, 18, u"C:\\Apps\\Player.exe"},
                        {18, 18, u"C:\\Apps\\Player.ex"},
                        {4, 4, u"C:\\"},
                        {1, 1, u""}};
  for (const Case& c : cases) {
    std::uint32_t answer = 0;
    const std::u16string path = ExecutablePath(c.capacity, &answer);
    EXPECT_EQ(answer, c.answer) << c.capacity;
    // c_str() ends the comparison at the terminator, so the '#' fill behind it does not take part.
    EXPECT_EQ(path.c_str(), std::u16string(c.text)) << c.capacity;
    EXPECT_EQ(path[c.capacity], u'#') << "wrote past the capacity " << c.capacity;
  }
  std::uint32_t answer = 7;
  ExecutablePath(0, &answer);
  EXPECT_EQ(answer, 0u);
}

TEST_F(PosixModule, ExecutablePathOverrideAndUnavailable) {
  std::uint32_t answer = 0;
  const std::u16string real = ExecutablePath(1024, &answer);
  standins::SetExecutablePath(u"D:\\x.exe");
  EXPECT_EQ(ExecutablePath(64, &answer).c_str(), std::u16string(u"D:\\x.exe"));
  standins::SetExecutablePathUnavailable();
  // An unavailable path answers 0 and leaves the buffer untouched.
  EXPECT_EQ(ExecutablePath(64, &answer)[0], u'#');
  EXPECT_EQ(answer, 0u);
  // Null removes the override, after which the real path is seen again.
  standins::SetExecutablePath(nullptr);
  // Whole buffers are compared, fill included, so both reads must use the same capacity.
  EXPECT_EQ(ExecutablePath(1024, &answer), real);
}

// As GetSystemDirectoryW: a buffer too small gets nothing and the answer is the room needed.
TEST_F(PosixModule, SystemDirectory) {
  char16_t buffer[260];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // When the path fits, the answer leaves out the terminator: 19 characters.
  EXPECT_EQ(platform::GetSystemDirectoryPath(buffer, 260), 19u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\windows\\system32");
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Room for 19 has no place for the terminator, so the answer is now 20, with the terminator
  // counted.
  EXPECT_EQ(platform::GetSystemDirectoryPath(buffer, 19), 20u);
  EXPECT_EQ(buffer[0], u'#');
  standins::SetSystemDirectory(u"E:\\sys\\");
  // The directory is given back as it was set, with its closing backslash: 7 characters.
  EXPECT_EQ(platform::GetSystemDirectoryPath(buffer, 260), 7u);
  EXPECT_EQ(std::u16string(buffer), u"E:\\sys\\");
  standins::SetSystemDirectoryUnavailable();
  EXPECT_EQ(platform::GetSystemDirectoryPath(buffer, 260), 0u);
}

TEST_F(PosixModule, OsVersion) {
  OSVERSIONINFOEXW version{};
  // The caller states the size of its record before the call; the zero left by the initialiser is
  // not an accepted size.
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(platform::GetOsVersion(&version));
  EXPECT_EQ(version.dwMajorVersion, 10u);
  EXPECT_EQ(version.dwMinorVersion, 0u);
  standins::SetOsVersion(5, 1);
  ASSERT_TRUE(platform::GetOsVersion(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  version.dwOSVersionInfoSize = 100;  // the platform accepts only its two record sizes
  EXPECT_FALSE(platform::GetOsVersion(&version));
  // The right size again, so that the next refusal comes from the unavailable version and not from
  // the size.
  version.dwOSVersionInfoSize = sizeof version;
  standins::SetOsVersionUnavailable();
  EXPECT_FALSE(platform::GetOsVersion(&version));
  EXPECT_FALSE(platform::GetOsVersion(nullptr));
}

using DefDriverProcType = LRESULT (*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

TEST_F(PosixModule, SystemCopyExportsTheMultimediaEntries) {
  // Spelled unlike the default directory in letter case, which must not matter for finding the
  // library.
  platform::LibraryHandle library = platform::LoadLibraryPath(u"c:\\WINDOWS\\System32\\WinMM.dll");
  ASSERT_NE(library, nullptr);
  std::set<void*> addresses;
  // Every entry the codec binds in the multimedia library.
  for (const char* name : kMultimediaEntryNames) {
    void* address = platform::GetLibraryProcedure(library, name);
    EXPECT_NE(address, nullptr) << name;
    addresses.insert(address);
  }
  // The set merges equal addresses, so two names sharing one function would make it smaller than
  // the list.
  EXPECT_EQ(addresses.size(), std::size(kMultimediaEntryNames));  // each entry its own address
  EXPECT_EQ(platform::GetLibraryProcedure(library, "defdriverproc"), nullptr);  // names are exact
  EXPECT_EQ(platform::GetLibraryProcedure(library, "waveOutOpen"), nullptr);

  auto defDriverProc =
      reinterpret_cast<DefDriverProcType>(platform::GetLibraryProcedure(library, "DefDriverProc"));
  ASSERT_NE(defDriverProc, nullptr);
  struct Case {
    UINT message;
    LRESULT result;
  };
  // Messages 1, 2, 5, 6, 9 and 10 answer 1; the others tried, 0 and the large numbers among them,
  // answer 0.
  const Case cases[] = {{1, 1}, {2, 1}, {3, 0},  {4, 0}, {5, 1},      {6, 1},      {7, 0},
                        {8, 0}, {9, 1}, {10, 1}, {0, 0}, {0x4000, 0}, {0x500B, 0}, {0x7001, 0}};
  for (const Case& c : cases) {
    // The driver id and the two parameters are arbitrary, as the expected result depends on the
    // message alone.
    EXPECT_EQ(defDriverProc(1234, nullptr, c.message, 5, 6), c.result) << c.message;
  }
  platform::FreeLibraryHandle(library);
}

TEST_F(PosixModule, SystemCopyFollowsTheSystemDirectory) {
  // This directory ends in a backslash and the default one does not; both must lead to a single
  // path for winmm.dll.
  standins::SetSystemDirectory(u"D:\\Win\\Sys\\");
  platform::LibraryHandle moved = platform::LoadLibraryPath(u"D:\\Win\\Sys\\winmm.dll");
  EXPECT_NE(moved, nullptr);
  platform::FreeLibraryHandle(moved);
  // The copy moves with the directory and does not stay behind at the old path.
  EXPECT_EQ(platform::LoadLibraryPath(u"C:\\windows\\system32\\winmm.dll"), nullptr);
  standins::SetSystemDirectoryUnavailable();
  // Without a system directory the copy has no path, so even the last good one fails.
  EXPECT_EQ(platform::LoadLibraryPath(u"D:\\Win\\Sys\\winmm.dll"), nullptr);
}

// Only the address of this function is used, to tell which table a lookup was answered from.
int PrivateMixer() {
  return 7;
}
// Answers 42 where the system copy's function answers 1 for message 1, so the result shows whose
// function ran.
LRESULT PrivateDefDriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
  return 42;
}

TEST_F(PosixModule, RegisteredLibrariesAreLoadedFreedAndCounted) {
  const char16_t* path = u"C:\\Program Files\\Dravik\\Private\\winmm.dll";
  const standins::StandInExport exports[] = {
      {"mixerOpen", reinterpret_cast<void*>(&PrivateMixer)},
      {"DefDriverProc", reinterpret_cast<void*>(&PrivateDefDriverProc)},
      {"mixerClose", nullptr},  // not exported
  };
  standins::RegisterStandInLibrary(path, exports, std::size(exports));
  // The whole path has to match; the same file name one directory higher finds nothing.
  EXPECT_EQ(platform::LoadLibraryPath(u"C:\\Program Files\\Dravik\\winmm.dll"), nullptr);
  EXPECT_EQ(platform::LoadLibraryPath(nullptr), nullptr);

  // Case-blind, and a doubled backslash is the same path.
  platform::LibraryHandle a = platform::LoadLibraryPath(path);
  platform::LibraryHandle b =
      platform::LoadLibraryPath(u"c:\\program files\\DRAVIK\\\\Private\\WINMM.DLL");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::GetLibraryProcedure(a, "mixerOpen"), reinterpret_cast<void*>(&PrivateMixer));
  EXPECT_EQ(platform::GetLibraryProcedure(b, "mixerClose"), nullptr);
  EXPECT_EQ(reinterpret_cast<DefDriverProcType>(platform::GetLibraryProcedure(a, "DefDriverProc"))(
                0, nullptr, 1, 0, 0),
            42);
  // Both spellings count as loads of the one library, and the failed loads above add nothing.
  EXPECT_EQ(standins::LibraryLoadCount(path), 2);
  EXPECT_EQ(standins::LibraryFreeCount(path), 0);
  platform::FreeLibraryHandle(a);
  platform::FreeLibraryHandle(b);
  platform::FreeLibraryHandle(nullptr);
  // Freeing null was not counted, and the count is found under another letter case as well.
  EXPECT_EQ(standins::LibraryFreeCount(u"C:\\PROGRAM FILES\\Dravik\\Private\\winmm.dll"), 2);
  EXPECT_EQ(standins::LibraryLoadCount(u"C:\\windows\\system32\\winmm.dll"), 0);

  // Clearing removes the system copy too; restoring brings back only it.
  standins::ClearStandInLibraries();
  // Clearing drops the counts together with the tables.
  EXPECT_EQ(standins::LibraryLoadCount(path), 0);
  EXPECT_EQ(platform::LoadLibraryPath(u"C:\\windows\\system32\\winmm.dll"), nullptr);
  standins::RestoreDefaultStandInLibraries();
  EXPECT_EQ(platform::LoadLibraryPath(path), nullptr);
  platform::LibraryHandle system = platform::LoadLibraryPath(u"C:\\windows\\system32\\winmm.dll");
  EXPECT_NE(system, nullptr);
  platform::FreeLibraryHandle(system);
  // Counting starts afresh with the restored copy, and the failed load before it left no trace.
  EXPECT_EQ(standins::LibraryLoadCount(u"C:\\windows\\system32\\winmm.dll"), 1);
  EXPECT_EQ(standins::LibraryFreeCount(u"C:\\windows\\system32\\winmm.dll"), 1);
}

// A library registered at the system copy's path takes its place; registering a path again
// replaces its table.
TEST_F(PosixModule, RegisteredLibraryReplacesTheSystemCopy) {
  const standins::StandInExport first[] = {
      {"DefDriverProc", reinterpret_cast<void*>(&PrivateMixer)}};
  const standins::StandInExport second[] = {
      {"DefDriverProc", reinterpret_cast<void*>(&PrivateDefDriverProc)}};
  standins::RegisterStandInLibrary(u"C:\\windows\\system32\\winmm.dll", first, 1);
  // The path differs from the first one only in letter case, so this replaces that table and does
  // not add a second library.
  standins::RegisterStandInLibrary(u"C:\\Windows\\System32\\winmm.dll", second, 1);
  platform::LibraryHandle library = platform::LoadLibraryPath(u"C:\\windows\\system32\\winmm.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(platform::GetLibraryProcedure(library, "DefDriverProc"),
            reinterpret_cast<void*>(&PrivateDefDriverProc));
  // The name is in neither registered table, and a lookup must not fall through to the system
  // copy's exports.
  EXPECT_EQ(platform::GetLibraryProcedure(library, "mixerOpen"), nullptr);
  platform::FreeLibraryHandle(library);
}

}  // namespace
}  // namespace drk
