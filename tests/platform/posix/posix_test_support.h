// SPDX-License-Identifier: BSD-2-Clause
// Helpers of the stand-in tests: a temporary file and byte views of registry values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace drk::posix_test {

// A file in the test's temporary directory, removed at the end of the scope.
class TempFile {
 public:
  TempFile(const std::string& stem, const std::string& bytes) {
    static int counter = 0;
    path_ = ::testing::TempDir() + "drkplay1_" + stem + "_" + std::to_string(counter++);
    Write(bytes);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(const std::string& bytes) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path_;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Little-endian UTF-16 bytes of `text`, with a terminator when asked (as a string value reads).
inline std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool terminator) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

inline int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace drk::posix_test
