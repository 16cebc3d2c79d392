// SPDX-License-Identifier: BSD-2-Clause
// Test entry: runs the library's load-time entry once, as the loader does for the shared library.
#include <gtest/gtest.h>

#include "driver/instance.h"
#include "driver/library_entry.h"
#include "platform/module.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  drk::OnLibraryNotification(drk::platform::ExecutableModule(), 1);
  return RUN_ALL_TESTS();
}
