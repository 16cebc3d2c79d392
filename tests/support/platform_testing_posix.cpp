// SPDX-License-Identifier: BSD-2-Clause
// The tests' controls of the Linux platform layer (drkplay1_testing, which only the tests link):
// registry values set and deleted in the in-memory registry, the allocation-failure countdown, the
// message box receiver, guarded blocks (anonymous pages with an inaccessible page after them), and
// the stand-ins' controls (the registry's reload, the module services' overrides, the table of
// stand-in libraries and its counts, the live palette objects).
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/posix/registry_tree.h"
#include "platform/posix/standin_state.h"
#include "platform/posix/standins.h"
#include "platform/posix/text.h"
#include "platform/testing.h"

namespace drk::platform::testing {

namespace {

void SetValue(Hive hive, const char16_t* key, const char16_t* name, posix::Value value) {
  std::optional<std::vector<std::u16string>> path = posix::SplitKeyPath(posix::ViewOf(key));
  // A key path that cannot be split leaves the registry as it was, and the caller is not told.
  if (!path) return;
  posix::WithRegistryHive(hive, [&](posix::KeyNode& root) {
    // With true the result is used without a null check, while the lookup for deletion passes
    // false and tests for null. The value name is folded here and on deletion alike; folding in
    // only one place would leave values that cannot be deleted by the name they were set with.
    posix::FindKey(root, *path, true)->values[posix::FoldCase(posix::ViewOf(name))] =
        std::move(value);
  });
}

}  // namespace

void SetRegistryDword(Hive hive, const char16_t* key, const char16_t* name, std::uint32_t value) {
  SetValue(hive, key, name, posix::DwordValue(value));
}

void SetRegistryString(Hive hive, const char16_t* key, const char16_t* name,
                       const char16_t* value) {
  SetValue(hive, key, name, posix::StringValue(posix::ViewOf(value)));
}

void SetRegistryBinary(Hive hive, const char16_t* key, const char16_t* name, const void* data,
                       std::uint32_t size) {
  posix::Value value;
  value.type = posix::kRegBinary;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Null data stores an empty binary value, whatever size says; the value still exists under its
  // name.
  if (bytes != nullptr) value.data.assign(bytes, bytes + size);
  SetValue(hive, key, name, std::move(value));
}

void DeleteRegistryValue(Hive hive, const char16_t* key, const char16_t* name) {
  std::optional<std::vector<std::u16string>> path = posix::SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  posix::WithRegistryHive(hive, [&](posix::KeyNode& root) {
    if (posix::KeyNode* node = posix::FindKey(root, *path, false)) {
      node->values.erase(posix::FoldCase(posix::ViewOf(name)));
    }
  });
}

void DeleteRegistryTree(Hive hive, const char16_t* key) {
  std::optional<std::vector<std::u16string>> path = posix::SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  posix::WithRegistryHive(hive, [&](posix::KeyNode& root) { posix::DeleteTree(root, *path); });
}

void FailAllocationAfter(int n) {
  // Every negative n becomes the single value -1, so -5 is stored as -1, while 0 and 3 are stored
  // as they are.
  hooks::allocationsBeforeFailure.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

long LiveAllocations() {
  // A relaxed load orders nothing else, so the count is exact only while no other thread allocates
  // or frees.
  return hooks::liveAllocations.load(std::memory_order_relaxed);
}

void SetMessageBoxHook(MessageBoxHook hook) {
  hooks::messageBoxReceiver.store(hook);
}

namespace {
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
// Rounds up to whole pages: with pages of 4096 bytes, 5000 gives 2 * 4096 = 8192, 4096 stays 4096
// and 0 stays 0.
std::size_t ReadableBytes(std::size_t bytes, std::size_t page) {
  return (bytes + page - 1) / page * page;
}
}  // namespace

std::uint8_t* AllocateGuarded(std::size_t bytes) {
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  // One page more than the readable part is mapped, to become the inaccessible page.
  void* p =
      mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* base = static_cast<std::uint8_t*>(p);
  if (mprotect(base + readable, page, PROT_NONE) != 0) {
    munmap(p, readable + page);
    return nullptr;
  }
  // The block ends exactly where the inaccessible page starts, so touching the first byte past it
  // faults. Its start is therefore generally unaligned: 5000 bytes in 8192 start at offset 3192.
  return base + readable - bytes;
}

void FreeGuarded(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr) return;
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  // Works back to the start of the mapping, which is stored nowhere, so bytes must be the count
  // given to AllocateGuarded: 5000 - 8192 takes a block at offset 3192 back to 0.
  munmap(block + bytes - readable, readable + page);
}

}  // namespace drk::platform::testing

namespace drk::platform::standins {

using posix::AddSystemCopy;
using posix::kDefaultMajorVersion;
using posix::kDefaultMinorVersion;
using posix::kDefaultSystemDirectory;
using posix::ModuleState;
using posix::NormalisePath;
using posix::StandInLibrary;
using posix::State;

void ResetRegistry() {
  posix::UnloadRegistry();
}

long LivePaletteObjects() {
  return posix::livePaletteObjects.load(std::memory_order_relaxed);
}

void SetExecutablePath(const char16_t* path) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // Both the flag and the earlier override are cleared first, so a null path leaves neither in
  // force. A path that is given is copied, and the caller's buffer need not outlive the call.
  state.executableUnavailable = false;
  state.executableOverride.reset();
  if (path != nullptr) state.executableOverride = std::u16string(path);
}

void SetExecutablePathUnavailable() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // Only the flag changes; an override set before stays stored until SetExecutablePath clears
  // both.
  state.executableUnavailable = true;
}

void SetSystemDirectory(const char16_t* path) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.systemDirectoryUnavailable = false;
  // Null puts the default directory back rather than an empty path.
  state.systemDirectory = path != nullptr ? path : kDefaultSystemDirectory;
}

void SetSystemDirectoryUnavailable() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.systemDirectoryUnavailable = true;
}

void SetOsVersion(std::uint32_t major, std::uint32_t minor) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.versionUnavailable = false;
  state.majorVersion = major;
  state.minorVersion = minor;
}

void SetOsVersionUnavailable() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.versionUnavailable = true;
}

// Each of the three setters also clears its own unavailable flag, so this undoes the Unavailable
// calls too. The setters lock the mutex one after another, so a caller must not hold it, and
// another thread may see the defaults half restored.
void RestoreDefaultModuleServices() {
  SetExecutablePath(nullptr);
  SetSystemDirectory(nullptr);
  SetOsVersion(kDefaultMajorVersion, kDefaultMinorVersion);
}

void RegisterStandInLibrary(const char16_t* path, const StandInExport* exports, std::size_t count) {
  if (path == nullptr) return;
  StandInLibrary library;
  // The load and free counts are looked up by the same normalised form, so spellings that
  // normalise alike mean one library.
  library.key = NormalisePath(path);
  // Null exports registers a library without any exports, and an entry lacking a name or an
  // address is skipped.
  for (std::size_t i = 0; exports != nullptr && i < count; ++i) {
    if (exports[i].name != nullptr && exports[i].address != nullptr) {
      library.exports.emplace_back(exports[i].name, exports[i].address);
    }
  }
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  for (StandInLibrary& existing : state.libraries) {
    // Registering a path again replaces the earlier library in its place. System copies are passed
    // over, so a library with the same key is added beside one instead of replacing it.
    if (!existing.systemCopy && existing.key == library.key) {
      existing = std::move(library);
      return;
    }
  }
  state.libraries.push_back(std::move(library));
}

// Removes the system copies as well and forgets the counts; RestoreDefaultStandInLibraries is the
// call that adds the system copy again.
void ClearStandInLibraries() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.libraries.clear();
  state.counts.clear();
}

void RestoreDefaultStandInLibraries() {
  // Must come before the lock below: it takes the same mutex, which one thread cannot lock twice.
  ClearStandInLibraries();
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  AddSystemCopy(state);
}

int LibraryLoadCount(const char16_t* path) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // Uses find rather than indexing, so asking about a path with no entry gives 0 and adds none.
  auto it = state.counts.find(NormalisePath(posix::ViewOf(path)));
  return it != state.counts.end() ? it->second.loads : 0;
}

int LibraryFreeCount(const char16_t* path) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto it = state.counts.find(NormalisePath(posix::ViewOf(path)));
  return it != state.counts.end() ? it->second.frees : 0;
}

void ResetLibraryCounts() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // The libraries stay registered; only their load and free counts start again from zero.
  state.counts.clear();
}

}  // namespace drk::platform::standins
