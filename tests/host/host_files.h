// SPDX-License-Identifier: BSD-2-Clause
// What the host test programs share for their file arguments: Unix paths as the Windows programs
// see them in a Wine prefix, and whole files read into memory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace drk::host {

// A Unix path as Windows sees it in a Wine prefix: Z: is the root of the Unix file system. Char is
// wchar_t for the wide entries, char for the ANSI ones.
template <typename Char>
std::basic_string<Char> WindowsPath(const char* path) {
  std::basic_string<Char> out;
  if (path[0] == '/') out = {Char('Z'), Char(':')};
  for (const char* p = path; *p != '\0'; ++p) {
    out += *p == '/' ? Char('\\') : static_cast<Char>(static_cast<unsigned char>(*p));
  }
  return out;
}

// The whole file; empty when it cannot be read.
inline std::vector<unsigned char> ReadFileBytes(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return bytes;
  unsigned char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

}  // namespace drk::host
