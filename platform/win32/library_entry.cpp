// SPDX-License-Identifier: BSD-2-Clause
// The DLL's load-time entry.
#include "platform/module.h"
#include "platform/win32/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The library stays loaded for the life of the process once loaded: its process-wide state
    // (settings read at attach, the logo read once per process, the instance list) is meant to
    // last that long, while the video compression manager frees a driver whenever an open is
    // refused or its last instance closes. Pinning also keeps the statically linked runtime from
    // being torn down and set up again inside one process, which Wine's loader does not survive.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&DllMain), &self);
  }
  return drk::platform::LibraryNotification(module, reason);
}
