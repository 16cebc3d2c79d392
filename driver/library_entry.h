// SPDX-License-Identifier: BSD-2-Clause
// The load-time entry of the library and the module handle it keeps.
#pragma once

#include "platform/records.h"

namespace drk {

// Keeps the module handle and, on process attach (1), hands the platform the library's strings and
// reads the chroma setting. Answers 1.
BOOL OnLibraryNotification(HMODULE module, DWORD reason);
// The module handle the load-time entry kept.
HMODULE ModuleHandle();

}  // namespace drk
