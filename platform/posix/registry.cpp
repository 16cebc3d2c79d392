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
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/standins.h"
#include "platform/posix/text.h"
#include "platform/registry.h"
#include "platform/testing.h"

namespace drk::platform {

struct RegistryKeyRecord {
  Hive hive;
  std::vector<std::u16string> path;  // folded names of the key and its parents, root first
};

namespace {

using posix::FoldCase;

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

// Function-local so that it is built on first use: the library's load-time entry reads the
// registry before the static objects of this file would have been constructed.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  Hives hives;
};

Store& TheStore() {
  static Store store;
  return store;
}

KeyNode& RootOf(Hives& hives, Hive hive) {
  return hives.root[hive == Hive::kCurrentUser ? 0 : 1];
}

// Splits a key path at its backslashes into folded names; empty names (a trailing backslash, a
// doubled one) are skipped. Fails when a name is longer than the registry allows.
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
  for (int shift = 0; shift < 32; shift += 8) {
    value.data.push_back(static_cast<std::uint8_t>(number >> shift));
  }
  return value;
}

// ---- The .reg file -------------------------------------------------------------------------

struct ParseError {
  std::size_t line;
  std::string message;
};

// The file's bytes as UTF-16 text: UTF-16LE after a byte-order mark FF FE, otherwise UTF-8 (with
// or without its own mark). A trailing odd byte of UTF-16 text is dropped.
std::optional<std::u16string> DecodeFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                           static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    return text;
  }
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
    return std::nullopt;  // big-endian UTF-16: the registry editor never writes it
  }
  std::string_view view(bytes);
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return posix::Utf8ToUtf16(view);
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool StartsWithFolded(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && FoldCase(s.substr(0, prefix.size())) == prefix;
}

class RegFileParser {
 public:
  explicit RegFileParser(Hives& hives) : hives_(hives) {}

  std::optional<ParseError> Parse(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(u'\n', start);
      if (end == std::u16string_view::npos) end = text.size();
      lines.push_back(TrimRight(text.substr(start, end - start)));
      start = end + 1;
    }
    std::u16string_view header = TrimLeft(lines[0]);
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
      return ParseError{1, "expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""};
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::size_t lineNumber = i + 1;
      std::u16string_view line = TrimLeft(lines[i]);
      if (line.empty() || line.front() == u';') continue;
      std::optional<std::string> error;
      if (line.front() == u'[') {
        error = ParseKeyLine(line);
      } else {
        // A value's data may go on over lines that end in a backslash (hex bytes do).
        std::u16string joined(line);
        while (!joined.empty() && joined.back() == u'\\' && i + 1 < lines.size()) {
          joined.pop_back();
          joined += TrimLeft(lines[++i]);
        }
        error = ParseValueLine(joined);
      }
      if (error) return ParseError{lineNumber, *error};
    }
    return std::nullopt;
  }

 private:
  enum class Section { kNone, kKey, kIgnored };

  std::optional<std::string> ParseKeyLine(std::u16string_view line) {
    if (line.back() != u']') return "expected \"]\" at the end of the key line";
    std::u16string_view inner = line.substr(1, line.size() - 2);
    const bool deletion = !inner.empty() && inner.front() == u'-';
    if (deletion) inner.remove_prefix(1);
    const std::size_t slash = inner.find(u'\\');
    const std::u16string root = FoldCase(inner.substr(0, slash));
    std::u16string_view rest =
        slash == std::u16string_view::npos ? std::u16string_view() : inner.substr(slash + 1);
    std::optional<Hive> hive;
    if (root == u"HKEY_CURRENT_USER" || root == u"HKCU") {
      hive = Hive::kCurrentUser;
    } else if (root == u"HKEY_LOCAL_MACHINE" || root == u"HKLM") {
      hive = Hive::kLocalMachine;
    } else if (root != u"HKEY_CLASSES_ROOT" && root != u"HKCR" && root != u"HKEY_USERS" &&
               root != u"HKU" && root != u"HKEY_CURRENT_CONFIG" && root != u"HKCC") {
      return "unknown root key \"" + posix::Utf16ToUtf8(inner.substr(0, slash)) + "\"";
    }
    std::optional<std::vector<std::u16string>> path = SplitKeyPath(rest);
    if (!path) return "key name longer than 255 characters";
    if (deletion && path->empty()) return "a root key cannot be deleted";
    section_ = Section::kIgnored;
    if (!hive) return std::nullopt;
    if (deletion) {
      DeleteTree(RootOf(hives_, *hive), *path);
    } else {
      key_ = FindKey(RootOf(hives_, *hive), *path, true);
      section_ = Section::kKey;
    }
    return std::nullopt;
  }

  // Reads a quoted text at `pos` (which holds the opening quote) with the escapes \\ and \".
  static std::optional<std::string> ParseQuoted(std::u16string_view line, std::size_t& pos,
                                                std::u16string& out) {
    ++pos;
    while (pos < line.size()) {
      char16_t c = line[pos++];
      if (c == u'"') return std::nullopt;
      if (c == u'\\') {
        if (pos >= line.size() || (line[pos] != u'\\' && line[pos] != u'"')) {
          return "bad escape in a quoted name or string (only \\\\ and \\\" are allowed)";
        }
        c = line[pos++];
      }
      out.push_back(c);
    }
    return "unterminated quoted name or string";
  }

  static bool OnlyBlanksFrom(std::u16string_view line, std::size_t pos) {
    return TrimLeft(line.substr(pos)).empty();
  }

  static std::optional<std::string> ParseHexBytes(std::u16string_view list,
                                                  std::vector<std::uint8_t>& out) {
    list = TrimLeft(list);
    if (list.empty()) return std::nullopt;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(u',', start);
      if (end == std::u16string_view::npos) end = list.size();
      std::u16string_view token = TrimRight(TrimLeft(list.substr(start, end - start)));
      const bool last = end == list.size();
      if (token.empty()) {
        if (!last) return "empty byte in a hex list";  // a trailing comma is allowed
      } else {
        if (token.size() > 2) return "hex byte with more than two digits";
        int byte = 0;
        for (char16_t c : token) {
          const int digit = HexDigit(c);
          if (digit < 0) return "bad hex byte";
          byte = byte * 16 + digit;
        }
        out.push_back(static_cast<std::uint8_t>(byte));
      }
      start = end + 1;
    }
    return std::nullopt;
  }

  std::optional<std::string> ParseValueLine(std::u16string_view line) {
    static const std::string kExpected = "expected \"name\"=value";
    std::u16string name;
    std::size_t pos = 0;
    if (line.front() == u'@') {
      pos = 1;
    } else if (line.front() == u'"') {
      if (ParseQuoted(line, pos, name)) return kExpected;
    } else {
      return kExpected;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != u'=') return kExpected;
    ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (section_ == Section::kNone) return "value before the first key section";
    std::u16string_view data = line.substr(pos);

    std::optional<Value> value;  // nullopt: delete the value
    if (!data.empty() && data.front() == u'-' && OnlyBlanksFrom(data, 1)) {
      // deletion
    } else if (!data.empty() && data.front() == u'"') {
      std::u16string text;
      std::size_t at = 0;
      if (std::optional<std::string> error = ParseQuoted(data, at, text)) return error;
      if (!OnlyBlanksFrom(data, at)) return "unexpected text after the closing quote";
      value = StringValue(text);
    } else if (StartsWithFolded(data, u"DWORD:")) {
      std::u16string_view digits = TrimRight(data.substr(6));
      if (digits.empty() || digits.size() > 8) return "expected dword: and 1 to 8 hex digits";
      std::uint32_t number = 0;
      for (char16_t c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) return "expected dword: and 1 to 8 hex digits";
        number = number << 4 | static_cast<std::uint32_t>(digit);
      }
      value = DwordValue(number);
    } else if (StartsWithFolded(data, u"HEX")) {
      Value binary;
      binary.type = kRegBinary;
      std::size_t at = 3;
      if (at < data.size() && data[at] == u'(') {
        const std::size_t close = data.find(u')', at);
        if (close == std::u16string_view::npos || close == at + 1 || close - at - 1 > 8) {
          return "expected hex(type): with a hex type";
        }
        std::uint32_t type = 0;
        for (std::size_t k = at + 1; k < close; ++k) {
          const int digit = HexDigit(data[k]);
          if (digit < 0) return "expected hex(type): with a hex type";
          type = type << 4 | static_cast<std::uint32_t>(digit);
        }
        binary.type = type;
        at = close + 1;
      }
      if (at >= data.size() || data[at] != u':') return "expected \":\" after hex";
      if (std::optional<std::string> error = ParseHexBytes(data.substr(at + 1), binary.data)) {
        return error;
      }
      value = std::move(binary);
    } else {
      return "expected a string, dword:, hex: or - after \"name\"=";
    }
    if (section_ != Section::kKey) return std::nullopt;
    const std::u16string folded = FoldCase(name);
    if (value) {
      key_->values[folded] = std::move(*value);
    } else {
      key_->values.erase(folded);
    }
    return std::nullopt;
  }

  Hives& hives_;
  Section section_ = Section::kNone;
  KeyNode* key_ = nullptr;
};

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

// Loads the file named by DRKPLAY_REGISTRY into the store, once per reset. Called with the lock
// held.
void EnsureLoaded(Store& store) {
  if (store.loaded) return;
  store.loaded = true;
  store.hives = Hives{};
  const char* path = std::getenv("DRKPLAY_REGISTRY");
  if (path == nullptr || *path == '\0') return;
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, bytes, error)) {
    std::fprintf(stderr, "drkplay1: %s: cannot read the registry file: %s\n", path,
                 std::strerror(error));
    return;
  }
  std::optional<std::u16string> text = DecodeFile(bytes);
  if (!text) {
    std::fprintf(stderr, "drkplay1: %s:1: UTF-16 big-endian text is not supported\n", path);
    return;
  }
  Hives loaded;
  RegFileParser parser(loaded);
  if (std::optional<ParseError> failure = parser.Parse(*text)) {
    std::fprintf(stderr, "drkplay1: %s:%zu: %s\n", path, failure->line, failure->message.c_str());
    return;
  }
  store.hives = std::move(loaded);
}

// Runs `action`(hive root) under the lock, the file loaded.
template <typename Action>
auto WithHive(Hive hive, Action action) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  EnsureLoaded(store);
  return action(RootOf(store.hives, hive));
}

void SetValue(Hive hive, const char16_t* key, const char16_t* name, Value value) {
  std::optional<std::vector<std::u16string>> path = SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  WithHive(hive, [&](KeyNode& root) {
    FindKey(root, *path, true)->values[FoldCase(posix::ViewOf(name))] = std::move(value);
  });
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

namespace testing {

void SetRegistryDword(Hive hive, const char16_t* key, const char16_t* name, std::uint32_t value) {
  SetValue(hive, key, name, DwordValue(value));
}

void SetRegistryString(Hive hive, const char16_t* key, const char16_t* name,
                       const char16_t* value) {
  SetValue(hive, key, name, StringValue(posix::ViewOf(value)));
}

void SetRegistryBinary(Hive hive, const char16_t* key, const char16_t* name, const void* data,
                       std::uint32_t size) {
  Value value;
  value.type = kRegBinary;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (bytes != nullptr) value.data.assign(bytes, bytes + size);
  SetValue(hive, key, name, std::move(value));
}

void DeleteRegistryValue(Hive hive, const char16_t* key, const char16_t* name) {
  std::optional<std::vector<std::u16string>> path = SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  WithHive(hive, [&](KeyNode& root) {
    if (KeyNode* node = FindKey(root, *path, false)) {
      node->values.erase(FoldCase(posix::ViewOf(name)));
    }
  });
}

void DeleteRegistryTree(Hive hive, const char16_t* key) {
  std::optional<std::vector<std::u16string>> path = SplitKeyPath(posix::ViewOf(key));
  if (!path) return;
  WithHive(hive, [&](KeyNode& root) { DeleteTree(root, *path); });
}

}  // namespace testing

namespace standins {

void ResetRegistry() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.mutex);
  store.loaded = false;
  store.hives = Hives{};
}

}  // namespace standins

}  // namespace drk::platform
