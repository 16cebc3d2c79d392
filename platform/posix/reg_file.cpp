// SPDX-License-Identifier: BSD-2-Clause
// The .reg file reader of the Linux registry (the form is described in
// platform/posix/registry.cpp).
#include "platform/posix/reg_file.h"

#include <vector>

#include "platform/posix/text.h"

namespace drk::platform::posix {

// The byte order mark picks the encoding: FF FE means little-endian UTF-16, anything but FE FF is
// read as UTF-8 with or without its own mark. The casts to uint8_t matter because plain char may
// be signed, and a negative value would never equal 0xFF.
std::optional<std::u16string> DecodeRegFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Starts after the mark and takes whole pairs, low byte first (41 00 gives U+0041); an odd
    // byte at the end is dropped.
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

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Also strips the carriage return, so that files with CRLF line ends parse like those with bare
// line feeds.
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

// Only `s` is folded, so `prefix` must be passed in already folded, upper-case form.
bool StartsWithFolded(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && FoldCase(s.substr(0, prefix.size())) == prefix;
}

// Works through the text line by line. A key line sets section_ and key_, and the value lines
// after it act on them until the next key line. Changes go straight into the hives, so whatever
// came before a bad line stays applied when parsing stops there.
class RegFileParser {
 public:
  explicit RegFileParser(Hives& hives) : hives_(hives) {}

  std::optional<ParseError> Parse(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    // With `<=` an empty text, or one ending in a line feed, still yields a last empty line, so
    // lines[0] below always exists.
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
      // Taken before the joining below moves `i`, so an error in a continued value is reported at
      // the line where the value starts, counted from 1.
      const std::size_t lineNumber = i + 1;
      std::u16string_view line = TrimLeft(lines[i]);
      if (line.empty() || line.front() == u';') continue;
      std::optional<std::string> error;
      if (line.front() == u'[') {
        error = ParseKeyLine(line);
      } else {
        // A value's data may go on over lines that end in a backslash (hex bytes do).
        std::u16string joined(line);
        // The lines were trimmed on the right beforehand, so a trailing blank or carriage return
        // does not hide the backslash. "hex:01,\" followed by "  02" becomes "hex:01,02". A
        // backslash on the very last line has nothing to join and stays in the text.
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
  // kNone holds until the first key line, and a value there is an error. kKey sends values to
  // key_. Under kIgnored they are still checked for form, then dropped.
  enum class Section { kNone, kKey, kIgnored };

  // Handles "[root\path]" and the deleting form "[-root\path]". A lone "[" fails the first test,
  // so the substr after it always has both brackets to cut off.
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
      // The other root names are accepted but have no hive here: `hive` stays empty and the values
      // below them are ignored.
      hive = Hive::kLocalMachine;
    } else if (root != u"HKEY_CLASSES_ROOT" && root != u"HKCR" && root != u"HKEY_USERS" &&
               root != u"HKU" && root != u"HKEY_CURRENT_CONFIG" && root != u"HKCC") {
      return "unknown root key \"" + posix::Utf16ToUtf8(inner.substr(0, slash)) + "\"";
    }
    std::optional<std::vector<std::u16string>> path = SplitKeyPath(rest);
    if (!path) return "key name longer than 255 characters";
    if (deletion && path->empty()) return "a root key cannot be deleted";
    // Set ahead of both the early return and the deletion, so values listed under an unkept root
    // or a deleted key change nothing. It also keeps key_ from being used after DeleteTree may
    // have removed the node it points to.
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
    // On success `pos` ends just past the closing quote, where the caller goes on reading. As in
    // the other helpers, nullopt means success and a string is the error text.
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

  // Appends the bytes of a comma-separated list to `out`: "1,ff," gives 01 and FF. An empty list
  // is valid and adds nothing.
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
      // After the last token this steps past list.size() and ends the loop; after a trailing comma
      // it equals list.size(), giving one more, empty token.
      start = end + 1;
    }
    return std::nullopt;
  }

  // Reads the name, the equals sign and the data, and touches the key only once the whole line has
  // proved well-formed. "@" leaves the name empty, which is how the key's default value is stored.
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
      // Indexes `data`, not `line`, and so starts at 0 on the opening quote.
      std::size_t at = 0;
      if (std::optional<std::string> error = ParseQuoted(data, at, text)) return error;
      if (!OnlyBlanksFrom(data, at)) return "unexpected text after the closing quote";
      value = StringValue(text);
    } else if (StartsWithFolded(data, u"DWORD:")) {
      std::u16string_view digits = TrimRight(data.substr(6));
      // Eight hex digits are the most that fit 32 bits, so the shifts below lose nothing;
      // "dword:1f" gives 31.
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
      // An optional type in brackets, itself in hex, replaces the binary default: "hex(7):" has
      // its closing bracket at 5, so the type is 7 and the colon is expected at 6.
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
    // Placed after all the checks, so a malformed value stops the parse even in an ignored
    // section.
    if (section_ != Section::kKey) return std::nullopt;
    // Values are keyed by folded name, so names differing only in case are one value and the later
    // line wins. Erasing a name that is not there does nothing.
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
  // Points into hives_ without owning the node; use it only while section_ is kKey.
  KeyNode* key_ = nullptr;
};

}  // namespace

// Returns nullopt on success or the first error with its line number. `hives` is edited in place
// with no rollback, so a caller needing all or nothing must parse into a copy.
std::optional<ParseError> ParseRegFile(std::u16string_view text, Hives& hives) {
  RegFileParser parser(hives);
  return parser.Parse(text);
}

}  // namespace drk::platform::posix
