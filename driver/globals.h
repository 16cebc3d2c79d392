// SPDX-License-Identifier: BSD-2-Clause
// Process-wide state of the driver shell: the module handle, the list of open instances and its
// lock. The settings and the MMX flag are in pipeline/settings.h; the default-handling binding in
// driver/default_handling.h.
#pragma once

#include "driver/instance.h"
#include "platform/sync.h"

namespace drk {

struct DriverGlobals {
  HMODULE module = nullptr;
  CodecInstance* listHead = nullptr;  // newest first
  platform::Lock listLock;
  int processorTests = 0;  // how often the first-open work tested the processor
};

DriverGlobals& Globals();

}  // namespace drk
