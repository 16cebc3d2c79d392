// SPDX-License-Identifier: BSD-2-Clause
// Module and system services: the executable's path, the system directory, the operating system's
// version, and loading a library with its entry points resolved by name. The Linux build has
// stand-ins: the process's own executable (its path shown with backslashes), a system directory and
// version that tests can set, and a table of stand-in libraries.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk::platform {

struct LibraryRecord;
using LibraryHandle = LibraryRecord*;

// Full path of the executable that started the process, at most `capacity` characters including
// the terminator; answers its length, 0 when it cannot be had. A path that does not fit is cut to
// capacity - 1 characters and the answer is `capacity`, as GetModuleFileNameW does.
std::uint32_t GetExecutablePath(char16_t* path, std::uint32_t capacity);

// The system directory, as GetSystemDirectoryW gives it; answers its length, 0 on failure.
std::uint32_t GetSystemDirectoryPath(char16_t* path, std::uint32_t capacity);

// Fills the 284-byte version record; false when the version cannot be had.
bool GetOsVersion(OSVERSIONINFOEXW* version);

// The module of the process's executable (tests hand it to the load-time entry, so that string
// resources linked into a test program are found); nullptr on Linux, where strings are built in.
HMODULE ExecutableModule();

// The library's load-time entry: the platform's module entry (DllMain in the DLL, a loader
// constructor in libdrkplay1.so, both built only into the shared library) calls it with the module
// handle and the reason (1: process attach). The layer above the platform defines it
// (driver/library_entry.cpp). Answers 1.
BOOL LibraryNotification(HMODULE module, DWORD reason);

LibraryHandle LoadLibraryPath(const char16_t* path);
void* GetLibraryProcedure(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

}  // namespace drk::platform
