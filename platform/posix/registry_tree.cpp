// SPDX-License-Identifier: BSD-2-Clause
// The Linux registry's tree: finding, making and removing keys, and the value records.
#include "platform/posix/registry_tree.h"

#include "platform/posix/text.h"

namespace drk::platform::posix {

// Each key's node is owned by its parent's map of children, and a textual path reaches it in two
// steps: SplitKeyPath cuts it into folded names, then FindKey or DeleteTree walks those names down
// from a hive's root. The walk compares names exactly, so a path that was not folded first misses
// existing keys. Nothing here takes a lock, so callers must serialise access to the tree.
KeyNode& RootOf(Hives& hives, Hive hive) {
  return hives.root[hive == Hive::kCurrentUser ? 0 : 1];
}

std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) {
      if (end - start > kMaxKeyNameLength) return std::nullopt;
      names.push_back(FoldCase(path.substr(start, end - start)));
    }
    // After the last name, start becomes size + 1 and ends the loop. An empty path yields an empty
    // list, which FindKey takes as the root itself.
    start = end + 1;
  }
  return names;
}

KeyNode* FindKey(KeyNode& root, const std::vector<std::u16string>& path, bool create) {
  KeyNode* node = &root;
  for (const std::u16string& name : path) {
    auto it = node->children.find(name);
    if (it == node->children.end()) {
      if (!create) return nullptr;
      it = node->children.emplace(name, std::make_unique<KeyNode>()).first;
    }
    node = it->second.get();
  }
  return node;
}

void DeleteTree(KeyNode& root, const std::vector<std::u16string>& path) {
  if (path.empty()) {
    root.children.clear();
    root.values.clear();
    return;
  }
  // Erasing the entry in the parent frees the node and its whole subtree; a missing parent or key
  // changes nothing.
  std::vector<std::u16string> parentPath(path.begin(), path.end() - 1);
  KeyNode* parent = FindKey(root, parentPath, false);
  if (parent != nullptr) parent->children.erase(path.back());
}

Value StringValue(std::u16string_view text) {
  Value value;
  value.type = kRegSz;
  value.data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

Value DwordValue(std::uint32_t number) {
  Value value;
  value.type = kRegDword;
  // Low byte first on any host: 0x12345678 is stored as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) {
    value.data.push_back(static_cast<std::uint8_t>(number >> shift));
  }
  return value;
}

}  // namespace drk::platform::posix
