// SPDX-License-Identifier: BSD-2-Clause
// Process-wide state shared by every instance.
#include "driver/globals.h"

namespace drk {

DriverGlobals& Globals() {
  // Constructed at library load (the first use is the load-time entry), before any thread can
  // send a message.
  static DriverGlobals globals;
  return globals;
}

}  // namespace drk
