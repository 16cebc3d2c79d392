// SPDX-License-Identifier: BSD-2-Clause
// Shared by the Win32 implementations of the platform layer.
#pragma once

#include "platform/records.h"  // <windows.h> with the checks of our record declarations

namespace drk::platform::win32 {

inline const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* Wide(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

inline HKEY HiveKey(int hive) {
  return hive == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace drk::platform::win32
