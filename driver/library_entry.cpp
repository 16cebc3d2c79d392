// The library's side of the load-time entry: the platform's module entry hands the notification
// to the driver.
#include "driver/instance.h"
#include "platform/module.h"

namespace drk::platform {

BOOL LibraryNotification(HMODULE module, DWORD reason) {
  return OnLibraryNotification(module, reason);
}

}  // namespace drk::platform
