// SPDX-License-Identifier: BSD-2-Clause
// Test controls of the platform layer, in both builds: registry values set and deleted between
// opens, allocation-failure injection, and a hook that receives message boxes instead of showing
// them. Only tests call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/registry.h"

namespace drk::platform::testing {

void SetRegistryDword(Hive hive, const char16_t* key, const char16_t* name, std::uint32_t value);
void SetRegistryString(Hive hive, const char16_t* key, const char16_t* name, const char16_t* value);
void SetRegistryBinary(Hive hive, const char16_t* key, const char16_t* name, const void* data,
                       std::uint32_t size);
void DeleteRegistryValue(Hive hive, const char16_t* key, const char16_t* name);
// Deletes the key and everything below it.
void DeleteRegistryTree(Hive hive, const char16_t* key);

// The allocation `n` allocations from now (0: the next one) fails, and so does none after it;
// n < 0 turns failures off. Counts local and global allocations alike.
void FailAllocationAfter(int n);
// Number of successful allocations not yet freed (local and global).
long LiveAllocations();

using MessageBoxHook = void (*)(const char16_t* text, const char16_t* caption, std::uint32_t style);
// With a hook, message boxes go to it and are not shown; nullptr restores showing them.
void SetMessageBoxHook(MessageBoxHook hook);

// `bytes` readable and writable bytes whose last one is followed by an inaccessible page, so that
// a read or write just past them faults; null when the system refuses. Freed by FreeGuarded with
// the same size.
std::uint8_t* AllocateGuarded(std::size_t bytes);
void FreeGuarded(std::uint8_t* block, std::size_t bytes);

}  // namespace drk::platform::testing
