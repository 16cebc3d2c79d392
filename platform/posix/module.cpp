// SPDX-License-Identifier: BSD-2-Clause
// The Linux module and system services: the executable's path as a Windows program running in Wine
// sees it, a system directory and a version that tests can set, and a loader that serves libraries
// from a table of stand-ins instead of the file system. By default the table holds the system copy
// of the multimedia library with a DefDriverProc that answers as the platform's does.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/module.h"
#include "platform/posix/standin_state.h"
#include "platform/posix/standins.h"
#include "platform/posix/text.h"

namespace drk::platform {

struct LibraryRecord {
  std::u16string key;  // the normalised path it was loaded by
  std::vector<std::pair<std::string, void*>> exports;
};

namespace posix {

ModuleState& State() {
  static ModuleState* state = [] {
    auto* made = new ModuleState();  // never destroyed: handles may be freed during exit
    AddSystemCopy(*made);
    return made;
  }();
  return *state;
}

std::u16string NormalisePath(std::u16string_view path) {
  std::u16string key;
  key.reserve(path.size());
  for (char16_t c : path) {
    if (c == u'\\' && !key.empty() && key.back() == u'\\') continue;
    key.push_back(FoldCase(c));
  }
  return key;
}

}  // namespace posix

namespace {

using posix::Exports;
using posix::ModuleState;
using posix::NormalisePath;
using posix::StandInLibrary;
using posix::State;

constexpr std::uint32_t kDefaultBuildNumber = 19045;
constexpr std::uint32_t kPlatformWin32Nt = 2;    // VER_PLATFORM_WIN32_NT
constexpr std::uint8_t kProductWorkstation = 1;  // VER_NT_WORKSTATION
// The two sizes of the wide version record that the platform's call accepts.
constexpr std::uint32_t kVersionInfoSize = 276;
constexpr std::uint32_t kVersionInfoExSize = 284;

// The path of the system copy of the multimedia library, or nothing while the system directory is
// unavailable. Called with the lock held.
std::optional<std::u16string> SystemCopyKey(const ModuleState& state) {
  if (state.systemDirectoryUnavailable) return std::nullopt;
  return NormalisePath(state.systemDirectory + u"\\winmm.dll");
}

// ---- The system copy of the multimedia library ----------------------------------------------

// The entry points other than DefDriverProc are never called by the codec; each has an address of
// its own (a distinct body) so that tests can tell which library a resolved entry came from.
template <int N>
int UnusedEntry() {
  return N;
}

template <int... N>
Exports SystemCopyExports(std::integer_sequence<int, N...>) {
  static constexpr const char* kNames[] = {
      "mixerGetDevCapsA",
      "mixerGetDevCapsW",
      "mixerGetLineInfoA",
      "mixerGetLineInfoW",
      "mixerGetLineControlsA",
      "mixerGetLineControlsW",
      "mixerSetControlDetails",
      "mixerGetControlDetailsA",
      "mixerGetControlDetailsW",
      "mixerOpen",
      "mixerClose",
      "mixerMessage",
      "mixerGetNumDevs",
      "waveInOpen",
      "waveInClose",
      "waveInGetNumDevs",
      "waveInGetDevCapsA",
      "waveInGetDevCapsW",
      "CloseDriver",
      "SendDriverMessage",
      "OpenDriver",
      "PlaySoundA",
      "timeBeginPeriod",
      "timeEndPeriod",
      "timeGetTime",
      "DefDriverProc",
      "DriverCallback",
      "mciSendCommandW",
      "PlaySoundW",
  };
  static_assert(sizeof...(N) == std::size(kNames));
  Exports exports;
  (exports.emplace_back(kNames[N], reinterpret_cast<void*>(&UnusedEntry<N>)), ...);
  for (auto& [name, address] : exports) {
    if (name == "DefDriverProc") address = reinterpret_cast<void*>(&standins::StandInDefDriverProc);
  }
  return exports;
}

// The real executable, "/usr/bin/player" shown as "Z:\usr\bin\player".
std::u16string RealExecutablePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return {};
  std::u16string path = u"Z:" + posix::Utf8ToUtf16(std::string_view(buffer, length));
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

}  // namespace

void posix::AddSystemCopy(ModuleState& state) {
  StandInLibrary library;
  library.systemCopy = true;
  library.exports = SystemCopyExports(std::make_integer_sequence<int, 29>());
  state.libraries.push_back(std::move(library));
}

// As GetModuleFileNameW does: a path that does not fit is cut to capacity - 1 characters and the
// terminator, and the answer is then `capacity` (not the length of what was written).
std::uint32_t GetExecutablePath(char16_t* path, std::uint32_t capacity) {
  std::u16string text;
  {
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.executableUnavailable) return 0;
    if (state.executableOverride) text = *state.executableOverride;
  }
  if (text.empty()) text = RealExecutablePath();
  if (text.empty() || path == nullptr || capacity == 0) return 0;
  if (text.size() < capacity) {
    std::memcpy(path, text.data(), text.size() * sizeof(char16_t));
    path[text.size()] = u'\0';
    return static_cast<std::uint32_t>(text.size());
  }
  std::memcpy(path, text.data(), (capacity - 1) * sizeof(char16_t));
  path[capacity - 1] = u'\0';
  return capacity;
}

// As GetSystemDirectoryW does: when the buffer is too small nothing is written and the answer is
// the capacity needed, the terminator included.
std::uint32_t GetSystemDirectoryPath(char16_t* path, std::uint32_t capacity) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.systemDirectoryUnavailable) return 0;
  const std::u16string& text = state.systemDirectory;
  if (path == nullptr || text.size() >= capacity) {
    return static_cast<std::uint32_t>(text.size() + 1);
  }
  std::memcpy(path, text.data(), text.size() * sizeof(char16_t));
  path[text.size()] = u'\0';
  return static_cast<std::uint32_t>(text.size());
}

// As GetVersionExW does, the record's dwOSVersionInfoSize must be 276 (the plain form, filled up to
// szCSDVersion) or 284 (the extended form).
bool GetOsVersion(OSVERSIONINFOEXW* version) {
  if (version == nullptr) return false;
  const std::uint32_t size = version->dwOSVersionInfoSize;
  if (size != kVersionInfoSize && size != kVersionInfoExSize) return false;
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.versionUnavailable) return false;
  version->dwMajorVersion = state.majorVersion;
  version->dwMinorVersion = state.minorVersion;
  version->dwBuildNumber = kDefaultBuildNumber;
  version->dwPlatformId = kPlatformWin32Nt;
  std::memset(version->szCSDVersion, 0, sizeof version->szCSDVersion);
  if (size == kVersionInfoExSize) {
    version->wServicePackMajor = 0;
    version->wServicePackMinor = 0;
    version->wSuiteMask = 0;
    version->wProductType = kProductWorkstation;
    version->wReserved = 0;
  }
  return true;
}

// Serves only the stand-in table: an explicitly registered library wins over the system copy at the
// same path. Every load makes a handle of its own, freed by FreeLibraryHandle.
// String resources are built into the library: there is no module to name.
HMODULE ExecutableModule() {
  return nullptr;
}

LibraryHandle LoadLibraryPath(const char16_t* path) {
  if (path == nullptr) return nullptr;
  const std::u16string key = NormalisePath(path);
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  const StandInLibrary* found = nullptr;
  for (const StandInLibrary& library : state.libraries) {
    if (!library.systemCopy && library.key == key) found = &library;
  }
  if (found == nullptr) {
    std::optional<std::u16string> systemKey = SystemCopyKey(state);
    for (const StandInLibrary& library : state.libraries) {
      if (library.systemCopy && systemKey && *systemKey == key) found = &library;
    }
  }
  if (found == nullptr) return nullptr;
  auto* record = new (std::nothrow) LibraryRecord{key, found->exports};
  if (record == nullptr) return nullptr;
  state.loaded.insert(record);
  ++state.counts[key].loads;
  return record;
}

// Names compare exactly, as the platform's do.
void* GetLibraryProcedure(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.loaded.count(library) == 0) return nullptr;
  for (const auto& [exportName, address] : library->exports) {
    if (exportName == name) return address;
  }
  return nullptr;
}

// A handle that is not loaded (already freed, or never made here) is ignored and not counted.
void FreeLibraryHandle(LibraryHandle library) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (library == nullptr || state.loaded.erase(library) == 0) return;
  ++state.counts[library->key].frees;
  delete library;
}

namespace standins {

// The platform's default procedure accepts the load, enable, disable, free, install and remove
// notifications and answers 0 to everything else.
LRESULT StandInDefDriverProc(DWORD_PTR /*driverId*/, HDRVR /*driver*/, UINT message,
                             LPARAM /*lParam1*/, LPARAM /*lParam2*/) {
  switch (message) {
    case msg::kDrvLoad:
    case msg::kDrvFree:
    case msg::kDrvEnable:
    case msg::kDrvDisable:
    case msg::kDrvInstall:
    case msg::kDrvRemove:
      return 1;
    default:
      return 0;
  }
}

}  // namespace standins

}  // namespace drk::platform
