// SPDX-License-Identifier: BSD-2-Clause
// The Linux file input: Windows drive-letter paths mapped onto the file system as Wine maps its
// drives (see platform/file.h), read through the C library's buffered streams.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/file.h"
#include "platform/posix/text.h"

namespace drk::platform {

struct FileRecord {
  std::FILE* stream;
};

namespace {

// The directory a drive letter stands for, or "" when the drive is not mapped.
std::string DriveDirectory(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string variable = std::string("DRKPLAY_DRIVE_") + upper;
  const char* given = std::getenv(variable.c_str());
  if (given != nullptr && *given != '\0') return given;
  if (upper == 'Z') return "/";
  if (upper == 'C') {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
      return std::string(home) + "/.local/share/drkplay/drive_c";
  }
  return "";
}

// "x:\rest" becomes the drive's directory followed by rest with slashes. Anything that does not
// start with a drive letter and a colon has no place in the file system ("" is answered).
std::string UnixPathOf(const char* windowsPath) {
  if (!std::isalpha(static_cast<unsigned char>(windowsPath[0])) || windowsPath[1] != ':') {
    return "";
  }
  std::string directory = DriveDirectory(windowsPath[0]);
  if (directory.empty()) return "";
  std::string rest = windowsPath + 2;
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
  return directory + rest;
}

}  // namespace

bool ToNarrowPath(const char16_t* path, char* narrow, std::size_t capacity) {
  if (path == nullptr || narrow == nullptr || capacity == 0) return false;
  const std::string text = posix::Utf16ToUtf8(posix::ViewOf(path));
  if (text.size() + 1 > capacity) return false;
  std::memcpy(narrow, text.c_str(), text.size() + 1);
  return true;
}

FileHandle OpenFileForReading(const char* narrowPath) {
  if (narrowPath == nullptr) return nullptr;
  const std::string unixPath = UnixPathOf(narrowPath);
  if (unixPath.empty()) return nullptr;
  std::FILE* stream = std::fopen(unixPath.c_str(), "rb");
  if (stream == nullptr) return nullptr;
  auto* file = new (std::nothrow) FileRecord{stream};
  if (file == nullptr) std::fclose(stream);
  return file;
}

std::size_t ReadFromFile(FileHandle file, void* data, std::size_t size) {
  if (file == nullptr || size == 0) return 0;
  return std::fread(data, 1, size, file->stream);
}

bool SeekInFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file == nullptr) return false;
  return fseeko(file->stream, static_cast<off_t>(offset),
                origin == SeekOrigin::kStart ? SEEK_SET : SEEK_CUR) == 0;
}

void CloseFileHandle(FileHandle file) {
  if (file == nullptr) return;
  std::fclose(file->stream);
  delete file;
}

}  // namespace drk::platform
