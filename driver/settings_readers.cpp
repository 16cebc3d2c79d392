// SPDX-License-Identifier: BSD-2-Clause
// The three registry settings that steer decoding, with their hives, keys and precedence.
#include <cstring>

#include "driver/settings_readers.h"
#include "pipeline/settings.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace drk {
namespace {

using platform::Hive;

constexpr const char16_t* kPrivateKey = u"Software\\Dravik\\Tamsel\\Private";
constexpr const char16_t* kCaptureKey = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
// Ends in a backslash: the per-program key appends the executable's file name.
constexpr const char16_t* kPlayerKey = u"Software\\Dravik\\Tamsel\\Private\\DrkPlay1\\";
constexpr const char16_t* kKeyClass = u"Dravik Global Data";

// Key paths are built in a 256-character buffer.
constexpr std::size_t kKeyPathCapacity = 256;
// The executable's path is read with room for 256 characters.
constexpr std::uint32_t kExecutablePathCapacity = 256;

// Reads a value as 4 bytes into a 32-bit place; a value longer than 4 bytes counts as not found.
bool ReadDword(platform::RegistryKey key, const char16_t* name, std::uint32_t* value) {
  if (!key) return false;
  std::uint32_t data = 0;
  std::uint32_t size = sizeof data;
  if (!platform::QueryRegistryValue(key, name, &data, &size)) return false;
  *value = data;
  return true;
}

std::size_t Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

char16_t LowerCase(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

}  // namespace

void ReadChromaSetting() {
  std::uint32_t value = 0;
  platform::RegistryKey key =
      platform::OpenRegistryKey(Hive::kCurrentUser, kPrivateKey, /*create=*/false, nullptr);
  if (!ReadDword(key, u"ChromaAlwaysEnabled", &value)) value = 0;
  if (key) platform::CloseRegistryKey(key);
  StoreSetting(Settings().chromaAlwaysEnabled, value);
}

void ReadSplit3D() {
  // Both keys are opened (or created) before either is read, the machine's first.
  platform::RegistryKey machine =
      platform::OpenRegistryKey(Hive::kLocalMachine, kCaptureKey, /*create=*/true, kKeyClass);
  platform::RegistryKey user =
      platform::OpenRegistryKey(Hive::kCurrentUser, kCaptureKey, /*create=*/true, kKeyClass);
  std::uint32_t value = 0;
  if (ReadDword(user, u"Split3D", &value) || ReadDword(machine, u"Split3D", &value)) {
    StoreSetting(Settings().split3D, value);
  }
  // Not found under either hive: the setting keeps its previous value.
  if (user) platform::CloseRegistryKey(user);
  if (machine) platform::CloseRegistryKey(machine);
}

void ReadMicrosoftYuy2() {
  std::uint32_t result = 0;
  platform::RegistryKey key =
      platform::OpenRegistryKey(Hive::kLocalMachine, kPlayerKey, /*create=*/false, nullptr);
  if (!ReadDword(key, u"MicrosoftYUY2", &result)) result = 0;
  if (key) platform::CloseRegistryKey(key);

  char16_t exe[kExecutablePathCapacity] = {};
  std::uint32_t exeLength = platform::GetExecutablePath(exe, kExecutablePathCapacity);
  if (exeLength > 0 && exeLength < kExecutablePathCapacity) {
    exe[exeLength] = 0;
    const char16_t* name = nullptr;
    for (const char16_t* p = exe; *p; ++p) {
      if (*p == u'\\') name = p + 1;
    }
    if (name) {
      // The per-program key path must fit the 256-character buffer with its terminator; a longer
      // one skips the per-program read rather than reading a truncated key.
      std::size_t baseLength = Length(kPlayerKey);
      std::size_t nameLength = Length(name);
      if (baseLength + nameLength < kKeyPathCapacity) {
        char16_t path[kKeyPathCapacity];
        std::memcpy(path, kPlayerKey, baseLength * sizeof(char16_t));
        for (std::size_t i = 0; i < nameLength; ++i) path[baseLength + i] = LowerCase(name[i]);
        path[baseLength + nameLength] = 0;
        platform::RegistryKey program =
            platform::OpenRegistryKey(Hive::kLocalMachine, path, /*create=*/false, nullptr);
        std::uint32_t value = 0;
        if (ReadDword(program, u"MicrosoftYUY2", &value)) result = value;
        if (program) platform::CloseRegistryKey(program);
      }
    }
  }
  StoreSetting(Settings().microsoftYuy2, result);
}

}  // namespace drk
