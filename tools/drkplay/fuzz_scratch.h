// SPDX-License-Identifier: BSD-2-Clause
// The scratch folder of drkplay's fuzz targets (fuzz_media, fuzz_repair): the files each input is
// written to and converted or repaired into, in a folder of the process's own.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace drk::tool {

// Makes the folder `name`_XXXXXX under the temporary folder, removed with what it holds when the
// process exits, and answers its path; aborts when it cannot be made. Called once a process.
inline std::filesystem::path MakeScratchFolder(const std::string& name) {
  static std::filesystem::path folder;
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace drk::tool
