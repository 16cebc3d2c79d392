// SPDX-License-Identifier: BSD-2-Clause
// Text helpers shared by the Linux stand-ins: UTF-8 and UTF-16 conversion, and the case-blind
// comparison that registry names and library paths use.
#pragma once

#include <string>
#include <string_view>

namespace drk::platform::posix {

// Upper case of a UTF-16 unit for case-blind comparison: a-z and the Latin-1 letters (U+00E0 to
// U+00FE, but not U+00F7) map to their capitals, every other unit to itself.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

// UTF-8 to UTF-16. A byte that does not begin a well-formed sequence becomes U+FFFD, so any bytes
// convert.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// A terminated UTF-16 string as a view; nullptr gives an empty view.
std::u16string_view ViewOf(const char16_t* text);

}  // namespace drk::platform::posix
