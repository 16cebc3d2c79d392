// SPDX-License-Identifier: BSD-2-Clause
// The library's string table.
#pragma once

namespace drk {

// Hands the platform the library's string table.
void UseLibraryStrings();

}  // namespace drk
