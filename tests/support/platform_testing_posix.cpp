// SPDX-License-Identifier: BSD-2-Clause
// The tests' controls of the Linux platform layer (drkplay1_testing, which only the tests link):
// registry values set and deleted in the in-memory registry, the allocation-failure countdown, the
// message box receiver, and guarded blocks (anonymous pages with an inaccessible page after them).
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/posix/registry_tree.h"
#include "platform/posix/text.h"
#include "platform/testing.h"

namespace drk::platform::testing {

namespace {

void SetValue(Hive hive, const char16_t* key, const char16_t* name, posix::Value value) {
  std::optional<std::vector<std::u16string>> path = posix::SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  posix::WithRegistryHive(hive, [&](posix::KeyNode& root) {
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
  hooks::allocationsBeforeFailure.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

long LiveAllocations() {
  return hooks::liveAllocations.load(std::memory_order_relaxed);
}

void SetMessageBoxHook(MessageBoxHook hook) {
  hooks::messageBoxReceiver.store(hook);
}

namespace {
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
std::size_t ReadableBytes(std::size_t bytes, std::size_t page) {
  return (bytes + page - 1) / page * page;
}
}  // namespace

std::uint8_t* AllocateGuarded(std::size_t bytes) {
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  void* p =
      mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* base = static_cast<std::uint8_t*>(p);
  if (mprotect(base + readable, page, PROT_NONE) != 0) {
    munmap(p, readable + page);
    return nullptr;
  }
  return base + readable - bytes;
}

void FreeGuarded(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr) return;
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  munmap(block + bytes - readable, readable + page);
}

}  // namespace drk::platform::testing
