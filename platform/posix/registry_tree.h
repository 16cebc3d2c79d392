// SPDX-License-Identifier: BSD-2-Clause
// The Linux registry's tree: the hives held in memory, with the key and value helpers that the
// registry stand-in and its .reg file reader share. Key and value names are kept folded to one
// case, so they compare case-blind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace drk::platform::posix {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
// The registry's limit on one key name.
constexpr std::size_t kMaxKeyNameLength = 255;

struct Value {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct KeyNode {
  std::map<std::u16string, std::unique_ptr<KeyNode>> children;  // by folded name
  std::map<std::u16string, Value> values;                       // by folded name; "" is @
};

struct Hives {
  KeyNode root[2];  // indexed by Hive
};

KeyNode& RootOf(Hives& hives, Hive hive);

// Splits a key path at its backslashes into folded names; empty names (a trailing backslash, a
// doubled one) are skipped. Fails when a name is longer than the registry allows.
std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path);

// The key at `path` below `root`, made with its parents when `create`; nullptr when missing.
KeyNode* FindKey(KeyNode& root, const std::vector<std::u16string>& path, bool create);
// Removes the key at `path` and everything below it (everything for an empty path).
void DeleteTree(KeyNode& root, const std::vector<std::u16string>& path);

Value StringValue(std::u16string_view text);
Value DwordValue(std::uint32_t number);

// Runs `action` on the root of `hive` under the registry's lock, the settings file loaded: what the
// tests' registry controls (drkplay1_testing) write through.
void WithRegistryHive(Hive hive, const std::function<void(KeyNode&)>& action);

}  // namespace drk::platform::posix
