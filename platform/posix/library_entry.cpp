// SPDX-License-Identifier: BSD-2-Clause
// The load-time entry of libdrkplay1.so: the dynamic loader runs it when the library is loaded, as
// Windows calls a DLL's entry point with DLL_PROCESS_ATTACH (1). Linux has no module handle to
// keep.
//
// The loader runs this before the static initialisers of the library's other objects, so everything
// that the attach work reaches is either constant-initialised or built on first use.
#include "platform/module.h"

namespace {

constexpr DWORD kProcessAttach = 1;

__attribute__((constructor)) void AttachLibrary() {
  drk::platform::LibraryNotification(nullptr, kProcessAttach);
}

}  // namespace
