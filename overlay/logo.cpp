// SPDX-License-Identifier: BSD-2-Clause
// Composing the logo path from the registry and reading the logo bitmap file. Only the fields the
// codec needs are read from the file headers; the colour table, planes, compression and image
// size are not looked at, so bit value 1 is a mark pixel whatever colour the file gives it.
#include "overlay/logo.h"

#include <cstddef>
#include <cstring>

#include "overlay/marks.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace drk {
namespace {

constexpr const char16_t* kDefaultInstallDirectory = u"c:\\Program Files\\Dravik Tamsel NT";
constexpr const char16_t* kDefaultLogoName = u"DRAVIK";
constexpr const char16_t* kProductKey = u"Software\\Dravik\\ProductID";
constexpr const char16_t* kCaptureKey = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
constexpr const char16_t* kKeyClass = u"Dravik Global Data";
// The name: 63 characters and the terminator.
constexpr std::size_t kNameCharacters = 64;
// The narrow path: 255 bytes and the terminator.
constexpr std::size_t kNarrowPathBytes = 256;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kBitmapType = 0x4D42;  // "BM"

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Reads a string value of at most `capacity` characters (terminator included) into `text`. False
// when the key cannot be had or the value cannot be read; a value that fills the room without a
// terminator is read but marked `tooLong`.
bool ReadStringValue(platform::Hive hive, const char16_t* keyPath, const char16_t* name,
                     char16_t* text, std::size_t capacity, bool* tooLong) {
  char16_t value[kLogoPathCharacters] = {};
  std::uint32_t size = static_cast<std::uint32_t>(capacity * sizeof(char16_t));
  platform::RegistryKey key = platform::OpenRegistryKey(hive, keyPath, true, kKeyClass);
  if (key == nullptr) return false;
  const bool read = platform::QueryRegistryValue(key, name, value, &size);
  platform::CloseRegistryKey(key);
  if (!read) return false;
  const std::size_t units = size / sizeof(char16_t);
  std::size_t n = 0;
  while (n < units && value[n] != 0) ++n;
  *tooLong = n >= capacity;
  if (*tooLong) return true;
  std::memcpy(text, value, n * sizeof(char16_t));
  text[n] = 0;
  return true;
}

// A name that stays inside the Insignia folder: no separator, no drive colon, no "..".
bool IsPlainFileName(const char16_t* name) {
  if (name[0] == 0) return false;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    const char16_t c = name[i];
    if (c == u'\\' || c == u'/' || c == u':') return false;
    if (c == u'.' && name[i + 1] == u'.') return false;
  }
  return true;
}

std::uint32_t Little32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadWhole(platform::FileHandle file, void* data, std::size_t size) {
  return platform::ReadFromFile(file, data, size) == size;
}

// Reads the headers and rows of an open logo file into `staging`; false on any fault.
bool ReadLogoFile(platform::FileHandle file, std::uint8_t* staging, std::uint32_t* width,
                  std::uint32_t* height) {
  std::uint8_t fileHeader[kFileHeaderBytes];
  if (!ReadWhole(file, fileHeader, sizeof fileHeader)) return false;
  if ((fileHeader[0] | fileHeader[1] << 8) != kBitmapType) return false;
  std::uint8_t info[kInfoHeaderBytes];
  if (!ReadWhole(file, info, sizeof info)) return false;
  // Offsets in the info header: width 4, height 8, bit count 14. Negative sizes wrap to large
  // unsigned values and fail the range tests, top-down files among them.
  const std::uint32_t w = Little32(info + 4);
  const std::uint32_t h = Little32(info + 8);
  const std::uint32_t bitCount = static_cast<std::uint32_t>(info[14] | info[15] << 8);
  if (bitCount != 1) return false;
  if (w - 8 > kLogoMaxWidth - 8 || w % 8 != 0) return false;
  if (h - 2 > kLogoMaxHeight - 2) return false;

  if (!platform::SeekInFile(file, Little32(fileHeader + 10), platform::SeekOrigin::kStart)) {
    return false;
  }
  const std::uint32_t rowBytes = w / 8;
  const std::uint32_t filler = ((rowBytes + 3) & ~3u) - rowBytes;
  for (std::uint32_t r = 0; r < h; ++r) {
    if (!ReadWhole(file, staging + r * rowBytes, rowBytes)) return false;
    if (filler != 0 && !platform::SeekInFile(file, filler, platform::SeekOrigin::kCurrent)) {
      return false;
    }
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool ComposeLogoPath() {
  LogoMark& logo = Logo();
  char16_t* path = logo.path;
  path[0] = 0;

  char16_t install[kLogoPathCharacters];
  std::memcpy(install, kDefaultInstallDirectory,
              (Length(kDefaultInstallDirectory) + 1) * sizeof(char16_t));
  bool tooLong = false;
  // A value that cannot be read (missing, or longer than the field) leaves the default.
  if (ReadStringValue(platform::Hive::kLocalMachine, kProductKey, u"Path", install,
                      kLogoPathCharacters, &tooLong) &&
      tooLong) {
    return false;
  }

  char16_t name[kNameCharacters];
  std::memcpy(name, kDefaultLogoName, (Length(kDefaultLogoName) + 1) * sizeof(char16_t));
  if (ReadStringValue(platform::Hive::kCurrentUser, kCaptureKey, u"LogoFile", name, kNameCharacters,
                      &tooLong) &&
      tooLong) {
    return false;
  }
  if (!IsPlainFileName(name)) return false;

  const char16_t* parts[] = {install, u"\\Insignia\\", name, u".bmp"};
  std::size_t total = 0;
  for (const char16_t* part : parts) total += Length(part);
  if (total + 1 > kLogoPathCharacters) return false;
  std::size_t at = 0;
  for (const char16_t* part : parts) {
    const std::size_t n = Length(part);
    std::memcpy(path + at, part, n * sizeof(char16_t));
    at += n;
  }
  path[at] = 0;
  return true;
}

std::uint32_t LoadLogo() {
  LogoMark& logo = Logo();
  if (logo.loaded.load(std::memory_order_acquire) != 0) return 1;
  if (!ComposeLogoPath()) return 0;
  char narrow[kNarrowPathBytes];
  if (!platform::ToNarrowPath(logo.path, narrow, sizeof narrow)) return 0;
  platform::FileHandle file = platform::OpenFileForReading(narrow);
  if (file == nullptr) return 0;

  std::uint8_t staging[kLogoBitsBytes] = {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const bool read = ReadLogoFile(file, staging, &width, &height);
  platform::CloseFileHandle(file);
  if (!read) return 0;
  std::memcpy(logo.bits, staging, sizeof staging);
  logo.width = width;
  logo.height = height;
  logo.loaded.store(1, std::memory_order_release);
  return 1;
}

void ForgetLogo() {
  LogoMark& logo = Logo();
  logo.loaded.store(0, std::memory_order_relaxed);
  logo.width = 0;
  logo.height = 0;
  std::memset(logo.bits, 0, sizeof logo.bits);
}

}  // namespace drk
