// SPDX-License-Identifier: BSD-2-Clause
// Registry service: open or create a key, read a value, close. The Windows build calls the real
// registry; the Linux build keeps HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in memory, loaded from
// the .reg file named by DRKPLAY_REGISTRY.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk::platform {

enum class Hive { kCurrentUser, kLocalMachine };

struct RegistryKeyRecord;
using RegistryKey = RegistryKeyRecord*;

// Opens `path` under `hive` for reading. With `create`, a key that does not exist is created
// (non-volatile, with the class string `className`). Answers nullptr when the key can be neither
// opened nor created. Key names compare case-blind.
RegistryKey OpenRegistryKey(Hive hive, const char16_t* path, bool create,
                            const char16_t* className);

// Reads the value `name` into `data`, which has room for *size bytes. On success *size is the
// value's length in bytes and the answer is true. A missing value, or one longer than *size,
// answers false and leaves `data` unchanged.
bool QueryRegistryValue(RegistryKey key, const char16_t* name, void* data, std::uint32_t* size);

void CloseRegistryKey(RegistryKey key);

// Opens the key, reads one value and closes it again.
bool ReadRegistryValue(Hive hive, const char16_t* path, bool create, const char16_t* className,
                       const char16_t* name, void* data, std::uint32_t* size);

// The settings file the Linux registry is loaded from: `path`, or with nullptr (or "") the file
// DRKPLAY_REGISTRY names, loaded at once in place of what the registry held. False, with
// "file:line: what is wrong" (or "file: why it cannot be read") in `problem` (room for
// `problemSize` bytes, may be null), when it cannot be read or is not a registry file; the registry
// is then empty. The Windows build reads the system's registry and answers false without changing
// anything.
bool UseRegistryFile(const char* path, char* problem, std::size_t problemSize);

}  // namespace drk::platform
