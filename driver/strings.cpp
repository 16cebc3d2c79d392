// SPDX-License-Identifier: BSD-2-Clause
// The library's string table, handed to the platform at load. The Windows build also compiles the
// same strings into its resource script (driver/resources.rc), where Windows reads them.
#include <iterator>

#include "driver/strings.h"
#include "platform/ui.h"

namespace drk {
namespace {

constexpr platform::StringResource kStrings[] = {
#define DRK_STRING(id, text) {id, u"" text},
#include "driver/strings.inc"
#undef DRK_STRING
};

}  // namespace

void UseLibraryStrings() {
  platform::UseStringTable(kStrings, std::size(kStrings));
}

}  // namespace drk
