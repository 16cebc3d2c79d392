// SPDX-License-Identifier: BSD-2-Clause
// The tests' controls of the platform layer on the real system (drkplay1_testing, which only the
// tests link): registry values in the real registry, the allocation-failure countdown of our heap
// wrappers, the message box receiver, and guarded blocks.
#include "platform/testing.h"

#include <atomic>
#include <cwchar>

#include "platform/hooks.h"
#include "platform/win32/win32.h"

namespace drk::platform {

namespace testing {
namespace {

// Edits the real registry for a test, sets the hooks' allocation countdown and message box
// receiver, and hands out blocks that end at an inaccessible page. The typed setters pass a type,
// a pointer and a byte count to SetValue, which opens or creates the key, writes once and closes
// it. Registry errors are not reported, and written values outlive the process until they are
// deleted.
void SetValue(Hive hive, const char16_t* key, const char16_t* name, DWORD type, const void* data,
              DWORD size) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(win32::HiveKey(hive == Hive::kCurrentUser ? 0 : 1), win32::Wide(key), 0,
                      nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(handle, win32::Wide(name), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
}

}  // namespace

void SetRegistryDword(Hive hive, const char16_t* key, const char16_t* name, std::uint32_t value) {
  SetValue(hive, key, name, REG_DWORD, &value, sizeof value);
}

void SetRegistryString(Hive hive, const char16_t* key, const char16_t* name,
                       const char16_t* value) {
  // REG_SZ data is counted in bytes with its terminator: "abc" gives (3 + 1) * 2 = 8.
  DWORD size = static_cast<DWORD>((std::wcslen(win32::Wide(value)) + 1) * sizeof(wchar_t));
  SetValue(hive, key, name, REG_SZ, value, size);
}

void SetRegistryBinary(Hive hive, const char16_t* key, const char16_t* name, const void* data,
                       std::uint32_t size) {
  SetValue(hive, key, name, REG_BINARY, data, size);
}

void DeleteRegistryValue(Hive hive, const char16_t* key, const char16_t* name) {
  HKEY handle = nullptr;
  // Opens without creating, so deleting from a missing key does not leave an empty key behind.
  if (RegOpenKeyExW(win32::HiveKey(hive == Hive::kCurrentUser ? 0 : 1), win32::Wide(key), 0,
                    KEY_SET_VALUE, &handle) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueW(handle, win32::Wide(name));
  RegCloseKey(handle);
}

void DeleteRegistryTree(Hive hive, const char16_t* key) {
  RegDeleteTreeW(win32::HiveKey(hive == Hive::kCurrentUser ? 0 : 1), win32::Wide(key));
}

void FailAllocationAfter(int n) {
  // Every negative n is stored as -1.
  hooks::allocationsBeforeFailure.store(n < 0 ? -1 : n);
}

long LiveAllocations() {
  return hooks::liveAllocations.load();
}

void SetMessageBoxHook(MessageBoxHook hook) {
  hooks::messageBoxReceiver.store(hook);
}

}  // namespace testing
}  // namespace drk::platform

namespace drk::platform::testing {

namespace {
std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
std::size_t ReadableBytes(std::size_t bytes, std::size_t page) {
  // With pages of 4096 bytes, 4097 rounds up to 8192 and 0 stays 0.
  return (bytes + page - 1) / page * page;
}
}  // namespace

std::uint8_t* AllocateGuarded(std::size_t bytes) {
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  void* p = VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return nullptr;
  auto* base = static_cast<std::uint8_t*>(p);
  DWORD old = 0;
  // The old protection is not used later, but VirtualProtect fails without a place to store it.
  if (!VirtualProtect(base + readable, page, PAGE_NOACCESS, &old)) {
    VirtualFree(p, 0, MEM_RELEASE);
    return nullptr;
  }
  // Puts the block's end against the inaccessible page, so an overrun of one byte faults at once.
  return base + readable - bytes;
}

void FreeGuarded(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr) return;
  const std::size_t readable = ReadableBytes(bytes, PageSize());
  // MEM_RELEASE needs the exact base address and a size of 0, so bytes must equal the count that
  // was allocated.
  VirtualFree(block + bytes - readable, 0, MEM_RELEASE);
}

}  // namespace drk::platform::testing
