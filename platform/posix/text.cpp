// SPDX-License-Identifier: BSD-2-Clause
// UTF-8 and UTF-16 conversion and case folding for the Linux stand-ins.
#include "platform/posix/text.h"

#include <cstdint>

namespace drk::platform::posix {

// Converts text between UTF-8 and UTF-16 and folds case unit by unit, with no locale and no state
// kept between calls. Each converter first decodes one code point, then encodes it, and puts
// U+FFFD where the input is malformed, so neither reports failure.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - (u'a' - u'A'));
  // Capitals sit 0x20 below: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and the
  // capital of 0xFF lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    std::uint32_t code = 0xFFFD;
    std::size_t length = 1;
    std::size_t extra = 0;
    // The smallest code point that needs this length; it refuses overlong forms, such as E0 80 80,
    // which decodes to 0.
    std::uint32_t minimum = 0;
    if (b0 < 0x80) {
      code = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, code = b0 & 0x1Fu, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, code = b0 & 0x0Fu, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, code = b0 & 0x07u, minimum = 0x10000;
    } else {
      code = 0xFFFD;
    }
    if (extra > 0) {
      // The last continuation byte must lie inside the text, so a sequence cut off by the end is
      // never read past it.
      bool complete = i + extra < text.size();
      for (std::size_t k = 1; complete && k <= extra; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
          complete = false;
        } else {
          code = code << 6 | (b & 0x3Fu);
        }
      }
      if (complete && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        length = extra + 1;
      } else {
        // length stays 1, so the bytes after a bad lead are examined again: E2 82 41 gives U+FFFD,
        // U+FFFD, 'A'.
        code = 0xFFFD;
      }
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      // The low surrogate is already used; without this step it would be read again as an unpaired
      // one.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u16string_view ViewOf(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace drk::platform::posix
