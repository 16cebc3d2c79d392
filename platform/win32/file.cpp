// SPDX-License-Identifier: BSD-2-Clause
// The file input service on Windows: the path converted to the ANSI code page, read through the C
// library's buffered streams in binary mode.
#include <cstdio>
#include <new>

#include "platform/file.h"
#include "platform/win32/win32.h"

namespace drk::platform {

struct FileRecord {
  std::FILE* stream;
};

bool ToNarrowPath(const char16_t* path, char* narrow, std::size_t capacity) {
  if (path == nullptr || narrow == nullptr || capacity == 0 || capacity > 0x7FFFFFFF) return false;
  const int room = static_cast<int>(capacity);
  // 0 also when the path does not fit. A character without a form in the code page would name
  // another file, so a lossy conversion fails too; UTF-8 converts every character and takes
  // neither the flag nor the report.
  if (GetACP() == CP_UTF8) {
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, win32::Wide(path), -1, narrow, room, nullptr, nullptr);
    return written > 0;
  }
  BOOL lossy = FALSE;
  const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, win32::Wide(path), -1,
                                          narrow, room, nullptr, &lossy);
  return written > 0 && !lossy;
}

FileHandle OpenFileForReading(const char* narrowPath) {
  if (narrowPath == nullptr) return nullptr;
  std::FILE* stream = std::fopen(narrowPath, "rb");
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
  return _fseeki64(file->stream, offset, origin == SeekOrigin::kStart ? SEEK_SET : SEEK_CUR) == 0;
}

void CloseFileHandle(FileHandle file) {
  if (file == nullptr) return;
  std::fclose(file->stream);
  delete file;
}

}  // namespace drk::platform
