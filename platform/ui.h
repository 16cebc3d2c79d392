// SPDX-License-Identifier: BSD-2-Clause
// String resources and the message box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/records.h"

namespace drk::platform {

// One string of the library's string table.
struct StringResource {
  std::uint32_t id;
  const char16_t* text;
};

// Hands the platform the library's string table, the same strings its Windows resource script
// holds. The Linux stand-in answers LoadStringResource from it; the Windows build reads the
// module's resources and keeps nothing. The table must last as long as the process.
void UseStringTable(const StringResource* table, std::size_t count);

// Copies string resource `id` of `module` into `text` (at most capacity - 1 characters and the
// terminator); answers the number of characters copied, 0 when there is no such string.
int LoadStringResource(HMODULE module, std::uint32_t id, char16_t* text, int capacity);

// Shows a message box with no owner window and waits until it is closed.
void ShowMessageBox(const char16_t* text, const char16_t* caption, std::uint32_t style);

}  // namespace drk::platform
