// SPDX-License-Identifier: BSD-2-Clause
// Default handling through the run-time binding to the multimedia library, with stand-in libraries:
// where each entry point comes from, when the library is loaded and freed, and the failure cases.
#include <atomic>
#include <thread>

#include "driver/default_handling.h"
#include "driver_test_support.h"
#include "platform/posix/standins.h"

namespace drk::test {
namespace {

using namespace msg;
using platform::Hive;
namespace standins = platform::standins;

constexpr const char16_t* kSystemCopy = u"C:\\windows\\system32\\winmm.dll";
constexpr const char16_t* kPrivateCopy = u"D:\\Dravik\\Private\\winmm.dll";

std::atomic<int> lastCaller{0};

template <int Who>
LRESULT RecordingDefDriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM, LPARAM) {
  lastCaller = Who;
  // The thousands name the library and the rest is the low byte of the message: copy 2 answers
  // 0x5004 with 2000 + 4 = 2004. Messages that share a low byte, such as 0x4003 and 0x5003, get
  // the same answer.
  return 1000 * Who + static_cast<LRESULT>(message & 0xFF);
}

// Only the addresses of these two matter. The system copy exports waveMarker and the private copy
// mixerMarker, each under both entry names, so the pointer in a slot tells which library filled
// it.
int mixerMarker;
int waveMarker;

// A library exporting a recording DefDriverProc and two markers that show where slots came from.
void Register(const char16_t* path, void* defDriverProc, void* marker) {
  standins::StandInExport exports[] = {
      {"DefDriverProc", defDriverProc}, {"mixerOpen", marker}, {"waveInOpen", marker}};
  standins::RegisterStandInLibrary(path, exports, std::size(exports));
}

// Callers index the entry array with the result unchecked, so pass only names that
// kMultimediaEntryNames holds; any other name gives -1.
int Slot(const char* name) {
  for (int i = 0; i < kMultimediaEntryCount; ++i) {
    if (std::string(kMultimediaEntryNames[i]) == name) return i;
  }
  return -1;
}

class DefaultHandlingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    standins::ClearStandInLibraries();
    standins::RestoreDefaultModuleServices();
    lastCaller = 0;
  }
  void TearDown() override {
    standins::RestoreDefaultModuleServices();
    standins::RestoreDefaultStandInLibraries();
    RegistryTest::TearDown();
  }
  // The registry value and the registered path must agree: the loader appends \Private\winmm.dll
  // to Path, which gives kPrivateCopy.
  static void InstallPrivateCopy() {
    platform::testing::SetRegistryString(Hive::kLocalMachine, kProductKey, u"Path", u"D:\\Dravik");
    Register(kPrivateCopy, reinterpret_cast<void*>(&RecordingDefDriverProc<2>), &mixerMarker);
  }
};

TEST_F(DefaultHandlingTest, SystemCopyServesAndIsFreedAfterEachMessage) {
  Register(kSystemCopy, reinterpret_cast<void*>(&RecordingDefDriverProc<1>), &waveMarker);
  ScopedCodec codec(kFourCCDrk1);
  EXPECT_EQ(codec.Send(0x5003), 1003);  // an unlisted ICM message
  EXPECT_EQ(Send(0, 0x4001), 1001);     // identifier 0
  EXPECT_EQ(codec.Send(0x7002), 1002);  // above the validation message
  // Three sends that do not overlap make three loads, so opening the codec loads nothing by
  // itself.
  EXPECT_EQ(standins::LibraryLoadCount(kSystemCopy), 3);
  EXPECT_EQ(standins::LibraryFreeCount(kSystemCopy), 3);
  EXPECT_EQ(CurrentMultimediaBinding(), nullptr);
  EXPECT_EQ(MultimediaBindingReferences(), 0);
}

TEST_F(DefaultHandlingTest, EntriesComeFromTheCopyTheVersionCallsFor) {
  struct Case {
    std::uint32_t major;
    void* mixer;
    int defDriverProcCaller;
  };
  // Only mixerOpen depends on the version: major 5 takes it from the system copy, 6 and 10 from
  // the private one. DefDriverProc comes from the system copy in all three, although the private
  // copy exports it too.
  const Case cases[] = {{5, &waveMarker, 1}, {6, &mixerMarker, 1}, {10, &mixerMarker, 1}};
  for (const Case& c : cases) {
    standins::ClearStandInLibraries();
    Register(kSystemCopy, reinterpret_cast<void*>(&RecordingDefDriverProc<1>), &waveMarker);
    InstallPrivateCopy();
    standins::SetOsVersion(c.major, 0);
    MultimediaBinding binding{};
    LoadMultimediaLibrary(&binding);
    EXPECT_NE(binding.privateLibrary, nullptr);
    EXPECT_NE(binding.systemLibrary, nullptr);
    EXPECT_EQ(binding.entries[Slot("mixerOpen")], c.mixer) << "major " << c.major;
    EXPECT_EQ(binding.entries[Slot("waveInOpen")], &waveMarker);
    EXPECT_EQ(binding.entries[kDefDriverProcEntry],
              reinterpret_cast<void*>(&RecordingDefDriverProc<1>));
    // Names the system copy does not export leave their slots empty.
    EXPECT_EQ(binding.entries[Slot("timeGetTime")], nullptr);
    UnloadMultimediaLibrary(&binding);
    EXPECT_EQ(binding.privateLibrary, nullptr);
    // Unloading must also empty the slots, since the pointers would otherwise lead into a freed
    // library.
    for (void* e : binding.entries) EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(standins::LibraryLoadCount(kPrivateCopy), standins::LibraryFreeCount(kPrivateCopy));
}

TEST_F(DefaultHandlingTest, PrivateCopyServesWhenTheSystemCopyIsMissing) {
  InstallPrivateCopy();
  ScopedCodec codec(kFourCCYuy2);
  EXPECT_EQ(codec.Send(0x5004), 2004);
  EXPECT_EQ(lastCaller, 2);
  // Without a system directory there is no system path to try at all, which is a different failure
  // from a path that names no library.
  standins::SetSystemDirectoryUnavailable();
  EXPECT_EQ(codec.Send(0x5005), 2005);
}

TEST_F(DefaultHandlingTest, SystemDirectoryWithTrailingBackslash) {
  standins::SetSystemDirectory(u"E:\\sys\\");
  // The registered path has a single backslash before the file name, so a loader that always added
  // its own would ask for another path.
  Register(u"E:\\sys\\winmm.dll", reinterpret_cast<void*>(&RecordingDefDriverProc<3>), &waveMarker);
  EXPECT_EQ(Send(1, 0x4002), 3002);
}

TEST_F(DefaultHandlingTest, NothingToCallAnswersZero) {
  // No library at all.
  EXPECT_EQ(Send(0, 0x5003), 0);
  // A library without DefDriverProc.
  standins::StandInExport exports[] = {{"mixerOpen", &mixerMarker}};
  standins::RegisterStandInLibrary(kSystemCopy, exports, 1);
  EXPECT_EQ(Send(0, 0x5003), 0);
  // The library was loaded before the missing entry could be noticed, so it still has to be freed.
  EXPECT_EQ(standins::LibraryFreeCount(kSystemCopy), 1);
  // No memory for the binding record.
  Register(kSystemCopy, reinterpret_cast<void*>(&RecordingDefDriverProc<1>), &waveMarker);
  // Fails just the next allocation, so the second send below finds memory again and reaches the
  // library: 1000 + 3.
  platform::testing::FailAllocationAfter(0);
  EXPECT_EQ(Send(0, 0x5003), 0);
  EXPECT_EQ(Send(0, 0x5003), 1003);
}

TEST_F(DefaultHandlingTest, InstallDirectoryTooLongForThePathLoadsNoPrivateCopy) {
  Register(kSystemCopy, reinterpret_cast<void*>(&RecordingDefDriverProc<1>), &waveMarker);
  std::u16string longDir = u"D:\\" + std::u16string(250, u'a');
  platform::testing::SetRegistryString(Hive::kLocalMachine, kProductKey, u"Path", longDir.c_str());
  // The directory has 3 + 250 = 253 characters and the suffix 18, 271 in all. Cut to 259, which
  // with a terminator fills 260, the path ends in \Priva. A library is registered under that cut
  // name so that a loader that truncated silently would be caught loading it.
  std::u16string truncated = (longDir + u"\\Private\\winmm.dll").substr(0, 259);
  Register(truncated.c_str(), reinterpret_cast<void*>(&RecordingDefDriverProc<2>), &mixerMarker);
  EXPECT_EQ(Send(0, 0x5003), 1003);
  EXPECT_EQ(standins::LibraryLoadCount(truncated.c_str()), 0);
}

LRESULT SlowDefDriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
std::atomic<int> inside{0};
std::atomic<bool> release{false};

LRESULT SlowDefDriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
  ++inside;
  while (!release) std::this_thread::yield();
  return 7;
}

TEST_F(DefaultHandlingTest, OverlappingMessagesShareOneBinding) {
  Register(kSystemCopy, reinterpret_cast<void*>(&SlowDefDriverProc), &waveMarker);
  // These flags outlive a test, so they are reset before the threads start.
  inside = 0;
  release = false;
  LRESULT r1 = 0, r2 = 0;
  std::thread a([&] { r1 = Send(0, 0x5003); });
  std::thread b([&] { r2 = Send(0, 0x5004); });
  while (inside < 2) std::this_thread::yield();
  // Both threads are now held inside DefDriverProc, so the counts cannot move. Keep these checks
  // as EXPECT: an ASSERT would return with the threads still joinable, and their destructors would
  // end the program.
  EXPECT_EQ(MultimediaBindingReferences(), 2);
  EXPECT_EQ(standins::LibraryLoadCount(kSystemCopy), 1);
  // Must come before the joins, which would otherwise wait forever on the spinning threads.
  release = true;
  a.join();
  b.join();
  EXPECT_EQ(r1, 7);
  EXPECT_EQ(r2, 7);
  EXPECT_EQ(standins::LibraryFreeCount(kSystemCopy), 1);
  EXPECT_EQ(CurrentMultimediaBinding(), nullptr);
}

TEST_F(DefaultHandlingTest, DefaultSystemCopyAnswersLikeThePlatform) {
  // SetUp has emptied the table, so the default libraries have to be put back before they can be
  // tested.
  standins::RestoreDefaultStandInLibraries();
  EXPECT_EQ(Send(0, 0x5003), 0);
  EXPECT_EQ(Send(1, 0x4001), 0);
}

}  // namespace
}  // namespace drk::test
