// The DLL's load-time entry.
#include "driver/instance.h"
#include "platform/win32/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  return drk::OnLibraryNotification(module, reason);
}
