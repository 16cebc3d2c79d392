// SPDX-License-Identifier: BSD-2-Clause
// The .reg file reader of the Linux registry: a registry editor export, as UTF-16 text, into a
// tree of hives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/registry_tree.h"

namespace drk::platform::posix {

struct ParseError {
  std::size_t line;
  std::string message;
};

// The file's bytes as UTF-16 text: UTF-16LE after a byte-order mark FF FE, otherwise UTF-8 (with
// or without its own mark). A trailing odd byte of UTF-16 text is dropped. Fails on UTF-16
// big-endian text.
std::optional<std::u16string> DecodeRegFile(const std::string& bytes);

// Reads the text of a .reg file into `hives`; the first line that does not follow the form, or
// nothing.
std::optional<ParseError> ParseRegFile(std::u16string_view text, Hives& hives);

}  // namespace drk::platform::posix
