// SPDX-License-Identifier: BSD-2-Clause
// The Linux registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE held in memory, loaded on first use
// from the .reg file named by DRKPLAY_REGISTRY, so that a user sets the codec's values with the
// same file he would import on Windows.
//
// The file is a registry editor export: "Windows Registry Editor Version 5.00" (UTF-16LE with a
// byte-order mark, as the editor writes it, or UTF-8) or "REGEDIT4" as its first line; then key
// sections [HKEY_CURRENT_USER\...] and [HKEY_LOCAL_MACHINE\...] (also HKCU and HKLM), [-key] to
// delete a key tree, and value lines "name"="text", "name"=dword:N, "name"=hex:bytes (continued
// over lines ending in a backslash), "name"=hex(T):bytes, @=... for the default value and
// "name"=- to delete a value. Lines starting with ';' are comments. Sections of the other hives are
// read and checked but not kept. A file that does not follow this form is reported once on stderr
// with its line and counts as empty, as does a file that cannot be read.
//
// Key and value names compare case-blind. Handles hold the key's path, not the key itself, so a
// key deleted while open makes later reads fail instead of touching freed memory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/reg_file.h"
#include "platform/posix/registry_tree.h"
#include "platform/posix/standin_state.h"
#include "platform/posix/text.h"
#include "platform/registry.h"

namespace drk::platform {

struct RegistryKeyRecord {
  Hive hive;
  std::vector<std::u16string> path;  // folded names of the key and its parents, root first
};

namespace {

using posix::FindKey;
using posix::FoldCase;
using posix::Hives;
using posix::KeyNode;
using posix::RootOf;
using posix::SplitKeyPath;

// Function-local so that it is built on first use: the library's load-time entry reads the
// registry before the static objects of this file would have been constructed.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  Hives hives;
  // The file chosen through UseRegistryFile; DRKPLAY_REGISTRY's when not chosen.
  bool chosen = false;
  std::string path;
};

Store& TheStore() {
  static Store store;
  return store;
}

bool ReadWholeFile(const char* path, std::string& bytes, int& error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = errno;
    return false;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  error = failed ? EIO : 0;
  std::fclose(file);
  return !failed;
}

// Reads the file at `path` into `hives`; the problem ("file:line: what") when it cannot.
std::optional<std::string> LoadFile(const char* path, Hives& hives) {
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, bytes, error)) {
    return std::string(path) + ": cannot read the registry file: " + std::strerror(error);
  }
  std::optional<std::u16string> text = posix::DecodeRegFile(bytes);
  if (!text) return std::string(path) + ":1: UTF-16 big-endian text is not supported";
  Hives loaded;
  if (std::optional<posix::ParseError> failure = posix::ParseRegFile(*text, loaded)) {
    return std::string(path) + ":" + std::to_string(failure->line) + ": " + failure->message;
  }
  hives = std::move(loaded);
  return std::nullopt;
}

// The file the store loads: the chosen one, else the one DRKPLAY_REGISTRY names; nullptr for none.
const char* FileOf(const Store& store) {
  const char* path = store.chosen ? store.path.c_str() : std::getenv("DRKPLAY_REGISTRY");
  return path == nullptr || *path == '\0' ? nullptr : path;
}

// Loads the settings file into the store, once per reset; a problem is reported on stderr and the
// store stays empty. Called with the lock held.
void EnsureLoaded(Store& store) {
  if (store.loaded) return;
  store.loaded = true;
  store.hives = Hives{};
  const char* path = FileOf(store);
  if (path == nullptr) return;
  if (std::optional<std::string> problem = LoadFile(path, store.hives)) {
    std::fprintf(stderr, "drkplay1: %s\n", problem->c_str());
  }
}

// Runs `action`(hive root) under the lock, the file loaded.
template <typename Action>
auto WithHive(Hive hive, Action action) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  EnsureLoaded(store);
  return action(RootOf(store.hives, hive));
}

}  // namespace

RegistryKey OpenRegistryKey(Hive hive, const char16_t* path, bool create,
                            const char16_t* /*className: not kept*/) {
  std::optional<std::vector<std::u16string>> names = SplitKeyPath(posix::ViewOf(path));
  if (!names) return nullptr;
  const bool found =
      WithHive(hive, [&](KeyNode& root) { return FindKey(root, *names, create) != nullptr; });
  if (!found) return nullptr;
  return new (std::nothrow) RegistryKeyRecord{hive, std::move(*names)};
}

// With a null `data`, answers the value's length in *size, as the platform does.
bool QueryRegistryValue(RegistryKey key, const char16_t* name, void* data, std::uint32_t* size) {
  if (key == nullptr || size == nullptr) return false;
  const std::u16string folded = FoldCase(posix::ViewOf(name));
  return WithHive(key->hive, [&](KeyNode& root) {
    const KeyNode* node = FindKey(root, key->path, false);
    if (node == nullptr) return false;  // deleted while open
    auto it = node->values.find(folded);
    if (it == node->values.end()) return false;
    const std::vector<std::uint8_t>& bytes = it->second.data;
    if (data == nullptr) {
      *size = static_cast<std::uint32_t>(bytes.size());
      return true;
    }
    if (bytes.size() > *size) return false;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<std::uint32_t>(bytes.size());
    return true;
  });
}

void CloseRegistryKey(RegistryKey key) {
  delete key;
}

bool ReadRegistryValue(Hive hive, const char16_t* path, bool create, const char16_t* className,
                       const char16_t* name, void* data, std::uint32_t* size) {
  RegistryKey key = OpenRegistryKey(hive, path, create, className);
  if (key == nullptr) return false;
  const bool found = QueryRegistryValue(key, name, data, size);
  CloseRegistryKey(key);
  return found;
}

bool UseRegistryFile(const char* path, char* problem, std::size_t problemSize) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  store.chosen = path != nullptr && *path != '\0';
  store.path = store.chosen ? path : "";
  store.loaded = true;
  store.hives = Hives{};
  const char* file = FileOf(store);
  std::optional<std::string> failure = file != nullptr ? LoadFile(file, store.hives) : std::nullopt;
  if (problem != nullptr && problemSize > 0) {
    std::snprintf(problem, problemSize, "%s", failure ? failure->c_str() : "");
  }
  return !failure;
}

namespace posix {

void WithRegistryHive(Hive hive, const std::function<void(KeyNode&)>& action) {
  WithHive(hive, [&](KeyNode& root) { action(root); });
}

void UnloadRegistry() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  store.loaded = false;
  store.hives = Hives{};
  store.chosen = false;
  store.path.clear();
}

}  // namespace posix

}  // namespace drk::platform
