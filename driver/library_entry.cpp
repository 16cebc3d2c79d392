// SPDX-License-Identifier: BSD-2-Clause
// The library's side of the load-time entry: the platform's module entry hands the notification
// to the driver, which keeps the module handle and reads what a process reads once.
#include "driver/library_entry.h"

#include "driver/globals.h"
#include "driver/settings_readers.h"
#include "driver/strings.h"
#include "platform/module.h"

namespace drk {

BOOL OnLibraryNotification(HMODULE module, DWORD reason) {
  Globals().module = module;
  if (reason == 1) {
    UseLibraryStrings();
    ReadChromaSetting();
  }
  return 1;
}

HMODULE ModuleHandle() {
  return Globals().module;
}

}  // namespace drk

namespace drk::platform {

BOOL LibraryNotification(HMODULE module, DWORD reason) {
  return OnLibraryNotification(module, reason);
}

}  // namespace drk::platform
