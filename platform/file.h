// SPDX-License-Identifier: BSD-2-Clause
// File input service: reading a file byte for byte, as the logo bitmap is read. Paths are Windows
// paths in the process's narrow character set (the ANSI code page on Windows, UTF-8 on Linux). The
// Linux build maps a drive-letter path onto its file system the way Wine's dosdevices do: drive X:
// is the directory named by DRKPLAY_DRIVE_X (C: defaults to $HOME/.local/share/drkplay/drive_c,
// Z: to /), backslashes become slashes, and file names are taken as given, case and all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk::platform {

struct FileRecord;
using FileHandle = FileRecord*;

// Converts a wide path to the narrow character set into `narrow`, which has room for `capacity`
// bytes including the terminator. False when the path does not convert whole or does not fit;
// `narrow` is then not a usable path.
bool ToNarrowPath(const char16_t* path, char* narrow, std::size_t capacity);

// Opens an existing file for reading without text translation; nullptr when it cannot be opened.
FileHandle OpenFileForReading(const char* narrowPath);

// Reads up to `size` bytes at the current position; answers the number read (short at the end of
// the file or on an error).
std::size_t ReadFromFile(FileHandle file, void* data, std::size_t size);

enum class SeekOrigin { kStart, kCurrent };
// Moves the position; false when it cannot be moved there (a position past the end is allowed, as
// the platform allows it: the next read then comes up short).
bool SeekInFile(FileHandle file, std::int64_t offset, SeekOrigin origin);

// Closes the file; nullptr is ignored.
void CloseFileHandle(FileHandle file);

}  // namespace drk::platform
