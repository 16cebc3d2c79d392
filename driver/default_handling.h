// SPDX-License-Identifier: BSD-2-Clause
// Default handling: messages the codec does not handle go to the platform's DefDriverProc in the
// multimedia system library, which is loaded at run time only while at least one message is in
// default handling.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/records.h"

namespace drk {

inline constexpr int kMultimediaEntryCount = 29;
inline constexpr int kFirstSystemEntry = 13;    // slots 14-29 (0-based 13-28) come from the system
inline constexpr int kDefDriverProcEntry = 25;  // slot 26

// The names of the 29 entry points, in slot order.
extern const char* const kMultimediaEntryNames[kMultimediaEntryCount];

struct MultimediaBinding {
  platform::LibraryHandle privateLibrary;
  platform::LibraryHandle systemLibrary;
  void* entries[kMultimediaEntryCount];
};

using DefDriverProcFn = LRESULT(DRK_DRIVERPROC_CALL*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

LRESULT CallDefaultDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                              LPARAM lParam2);
void AcquireMultimediaBinding();
void ReleaseMultimediaBinding();
void LoadMultimediaLibrary(MultimediaBinding* binding);
void UnloadMultimediaLibrary(MultimediaBinding* binding);

// Test support: the binding that is current now (nullptr when none) and its reference count.
const MultimediaBinding* CurrentMultimediaBinding();
std::int32_t MultimediaBindingReferences();

}  // namespace drk
