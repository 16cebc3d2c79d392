// SPDX-License-Identifier: BSD-2-Clause
// Module and system services on the real system.
#include "platform/module.h"

#include "platform/win32/win32.h"

namespace drk::platform {

// Forwards path, version and library requests to Win32 and hands failures back as its zero or null
// results. Each successful LoadLibraryPath takes a reference that FreeLibraryHandle gives back.
std::uint32_t GetExecutablePath(char16_t* path, std::uint32_t capacity) {
  return GetModuleFileNameW(nullptr, win32::Wide(path), capacity);
}

std::uint32_t GetSystemDirectoryPath(char16_t* path, std::uint32_t capacity) {
  return GetSystemDirectoryW(win32::Wide(path), capacity);
}

bool GetOsVersion(OSVERSIONINFOEXW* version) {
  // GetVersionExW tells the extended record from the shorter one by this size, so it must be set
  // before the call.
  version->dwOSVersionInfoSize = sizeof *version;
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(version)) != 0;
}

// This handle adds no reference, so it must not go to FreeLibraryHandle.
HMODULE ExecutableModule() {
  return GetModuleHandleW(nullptr);
}

LibraryHandle LoadLibraryPath(const char16_t* path) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryW(win32::Wide(path)));
}

void* GetLibraryProcedure(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) {
  FreeLibrary(reinterpret_cast<HMODULE>(library));
}

}  // namespace drk::platform
