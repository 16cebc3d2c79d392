// SPDX-License-Identifier: BSD-2-Clause
// The registry service on the real Win32 registry.
#include "platform/registry.h"

#include <cstring>

#include "platform/win32/win32.h"

namespace drk::platform {

// Reads values from the Win32 registry, with the HKEY itself carried as the opaque RegistryKey. A
// key that was opened must be closed by the caller, except in ReadRegistryValue, which opens,
// queries and closes in one call.
RegistryKey OpenRegistryKey(Hive hive, const char16_t* path, bool create,
                            const char16_t* className) {
  HKEY root = win32::HiveKey(hive == Hive::kCurrentUser ? 0 : 1);
  HKEY key = nullptr;
  LONG status;
  if (create) {
    DWORD disposition = 0;
    // An existing key is opened rather than replaced, and its class string is then ignored. The
    // cast is there because the parameter is not const.
    status = RegCreateKeyExW(root, win32::Wide(path), 0,
                             const_cast<wchar_t*>(win32::Wide(className ? className : u"")),
                             REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition);
  } else {
    status = RegOpenKeyExW(root, win32::Wide(path), 0, KEY_READ, &key);
  }
  return status == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(key) : nullptr;
}

bool QueryRegistryValue(RegistryKey key, const char16_t* name, void* data, std::uint32_t* size) {
  // The call overwrites its size argument even when the value is too long, so a local copy keeps
  // the caller's *size intact on failure.
  DWORD bytes = *size;
  // The value's type is not asked for, so a value of another type that fits is accepted as raw
  // bytes.
  LONG status = RegQueryValueExW(reinterpret_cast<HKEY>(key), win32::Wide(name), nullptr, nullptr,
                                 static_cast<BYTE*>(data), &bytes);
  if (status != ERROR_SUCCESS) return false;
  *size = bytes;
  return true;
}

void CloseRegistryKey(RegistryKey key) {
  RegCloseKey(reinterpret_cast<HKEY>(key));
}

bool ReadRegistryValue(Hive hive, const char16_t* path, bool create, const char16_t* className,
                       const char16_t* name, void* data, std::uint32_t* size) {
  RegistryKey key = OpenRegistryKey(hive, path, create, className);
  if (!key) return false;
  bool found = QueryRegistryValue(key, name, data, size);
  CloseRegistryKey(key);
  return found;
}

bool UseRegistryFile(const char* /*path*/, char* problem, std::size_t problemSize) {
  if (problem != nullptr && problemSize > 0) {
    const char text[] = "the settings are in the Windows registry";
    // n counts the terminator: with problemSize 10, nine characters are copied and problem[9] ends
    // the string.
    const std::size_t n = sizeof text < problemSize ? sizeof text : problemSize;
    std::memcpy(problem, text, n - 1);
    problem[n - 1] = '\0';
  }
  return false;
}

}  // namespace drk::platform
