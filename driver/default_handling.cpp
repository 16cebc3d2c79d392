// SPDX-License-Identifier: BSD-2-Clause
// The counted binding to the multimedia system library, and the default driver procedure reached
// through it. A private copy of the library in the maker's install directory supplies the mixer
// entries on systems of major version 6 and later; everything else comes from the system copy.
#include "driver/default_handling.h"

#include <cstring>

#include "platform/heap.h"
#include "platform/registry.h"
#include "platform/sync.h"

namespace drk {

const char* const kMultimediaEntryNames[kMultimediaEntryCount] = {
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

namespace {

constexpr std::uint32_t kPathCapacity = 260;  // characters, terminator included
constexpr std::uint32_t kInstallPathBytes = 520;

struct BindingState {
  MultimediaBinding* current = nullptr;
  std::int32_t references = 0;
  platform::Lock lock;
};

BindingState& State() {
  static BindingState state;
  return state;
}

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Writes base + suffix into path when it fits in kPathCapacity characters; false otherwise.
bool ComposePath(char16_t* path, const char16_t* base, std::size_t baseLength,
                 const char16_t* suffix) {
  std::size_t suffixLength = Length(suffix);
  if (baseLength + suffixLength >= kPathCapacity) return false;
  std::memcpy(path, base, baseLength * sizeof(char16_t));
  std::memcpy(path + baseLength, suffix, (suffixLength + 1) * sizeof(char16_t));
  return true;
}

void FillEntries(MultimediaBinding* binding, platform::LibraryHandle library, int first) {
  for (int i = first; i < kMultimediaEntryCount; ++i) {
    binding->entries[i] = platform::GetLibraryProcedure(library, kMultimediaEntryNames[i]);
  }
}

void UnloadAndFree(MultimediaBinding* binding) {
  UnloadMultimediaLibrary(binding);
  platform::FreeLocal(binding);
}

}  // namespace

void LoadMultimediaLibrary(MultimediaBinding* binding) {
  for (void*& e : binding->entries) e = nullptr;

  OSVERSIONINFOEXW version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  // A version that cannot be had counts as a new system.
  bool newSystem = !platform::GetOsVersion(&version) || version.dwMajorVersion >= 6;

  // The private copy under the install directory.
  char16_t install[kInstallPathBytes / 2 + 1] = {};
  std::uint32_t size = kInstallPathBytes;
  if (platform::ReadRegistryValue(platform::Hive::kLocalMachine, u"Software\\Dravik\\ProductID",
                                  /*create=*/false, nullptr, u"Path", install, &size) &&
      size >= sizeof(char16_t)) {
    install[size / sizeof(char16_t)] = 0;
    std::size_t installLength = Length(install);
    char16_t path[kPathCapacity];
    // An install directory too long for the library's path loads no private copy.
    if (installLength > 0 && ComposePath(path, install, installLength, u"\\Private\\winmm.dll")) {
      binding->privateLibrary = platform::LoadLibraryPath(path);
      if (binding->privateLibrary) FillEntries(binding, binding->privateLibrary, 0);
    }
  }

  char16_t system[kPathCapacity] = {};
  std::uint32_t systemLength = platform::GetSystemDirectoryPath(system, kPathCapacity);
  if (systemLength == 0 || systemLength >= kPathCapacity) return;
  system[systemLength] = 0;
  if (system[systemLength - 1] == u'\\') system[--systemLength] = 0;
  char16_t path[kPathCapacity];
  if (!ComposePath(path, system, systemLength, u"\\winmm.dll")) return;
  binding->systemLibrary = platform::LoadLibraryPath(path);
  if (!binding->systemLibrary) return;
  FillEntries(binding, binding->systemLibrary, newSystem ? kFirstSystemEntry : 0);
}

void UnloadMultimediaLibrary(MultimediaBinding* binding) {
  if (binding->privateLibrary) platform::FreeLibraryHandle(binding->privateLibrary);
  if (binding->systemLibrary) platform::FreeLibraryHandle(binding->systemLibrary);
  binding->privateLibrary = nullptr;
  binding->systemLibrary = nullptr;
  for (void*& e : binding->entries) e = nullptr;
}

void AcquireMultimediaBinding() {
  BindingState& s = State();
  platform::LockGuard guard(s.lock);
  if (++s.references != 1) return;
  if (s.current) {
    UnloadAndFree(s.current);
    s.current = nullptr;
  }
  auto* binding =
      static_cast<MultimediaBinding*>(platform::AllocateLocal(sizeof(MultimediaBinding)));
  if (!binding) return;
  LoadMultimediaLibrary(binding);
  s.current = binding;
}

void ReleaseMultimediaBinding() {
  BindingState& s = State();
  platform::LockGuard guard(s.lock);
  if (--s.references != 0) return;
  MultimediaBinding* binding = s.current;
  s.current = nullptr;
  if (binding) UnloadAndFree(binding);
}

LRESULT CallDefaultDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                              LPARAM lParam2) {
  AcquireMultimediaBinding();
  DefDriverProcFn proc = nullptr;
  {
    // The binding cannot go away before our release; reading it under the lock keeps the read
    // ordered after the acquiring thread's load.
    BindingState& s = State();
    platform::LockGuard guard(s.lock);
    MultimediaBinding* b = s.current;
    if (b && (b->privateLibrary || b->systemLibrary) && b->entries[kDefDriverProcEntry]) {
      proc = reinterpret_cast<DefDriverProcFn>(b->entries[kDefDriverProcEntry]);
    }
  }
  LRESULT result = proc ? proc(driverId, driver, message, lParam1, lParam2) : 0;
  ReleaseMultimediaBinding();
  return result;
}

const MultimediaBinding* CurrentMultimediaBinding() {
  BindingState& s = State();
  platform::LockGuard guard(s.lock);
  return s.current;
}

std::int32_t MultimediaBindingReferences() {
  BindingState& s = State();
  platform::LockGuard guard(s.lock);
  return s.references;
}

}  // namespace drk
