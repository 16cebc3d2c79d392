// SPDX-License-Identifier: BSD-2-Clause
// The Linux stand-in for a display: its depth comes from DRKPLAY_SCREEN_BITS and its system
// palette from the JASC-PAL file named by DRKPLAY_SYSTEM_PALETTE, both read again at every call so
// that tests and users can change them while the library runs. As on a real display, only a
// palette screen (8 bits) has a system palette, unless a palette file is named. Palette objects
// and the nearest colour search are our own.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/display.h"
#include "platform/posix/standin_state.h"

// The handle types are opaque in the interface; here they get their bodies.
namespace drkabi {
struct HDC__ {
  int unused;
};
struct HPALETTE__ {
  std::uint32_t count;
  PALETTEENTRY entries[256];
};
}  // namespace drkabi

namespace drk::platform {

namespace {

constexpr std::uint16_t kDefaultScreenBits = 32;
constexpr std::uint16_t kPaletteScreenBits = 8;  // the one depth with a system palette
constexpr std::uint32_t kSystemPaletteSize = 256;
constexpr std::uint32_t kInvalidColour = 0xFFFFFFFFu;  // CLR_INVALID

// The one display context of the desktop window; its address is all that callers see.
drkabi::HDC__ desktopContext{};

struct SystemPalette {
  PALETTEENTRY entries[kSystemPaletteSize];
};

// A 256-colour display keeps 20 static colours, 10 at each end of its palette; the middle 236
// entries belong to applications and are black here.
SystemPalette DefaultSystemPalette() {
  struct StaticColour {
    std::uint32_t index;
    BYTE red, green, blue;
  };
  static constexpr StaticColour kStatic[] = {
      {0, 0, 0, 0},         {1, 128, 0, 0},     {2, 0, 128, 0},       {3, 128, 128, 0},
      {4, 0, 0, 128},       {5, 128, 0, 128},   {6, 0, 128, 128},     {7, 192, 192, 192},
      {8, 192, 220, 192},   {9, 166, 202, 240}, {246, 255, 251, 240}, {247, 160, 160, 164},
      {248, 128, 128, 128}, {249, 255, 0, 0},   {250, 0, 255, 0},     {251, 255, 255, 0},
      {252, 0, 0, 255},     {253, 255, 0, 255}, {254, 0, 255, 255},   {255, 255, 255, 255},
  };
  SystemPalette palette{};
  for (const StaticColour& c : kStatic) palette.entries[c.index] = {c.red, c.green, c.blue, 0};
  return palette;
}

// Reads one decimal number in 0..`maximum` from `text` at `pos`, after blanks.
bool ReadNumber(const std::string& text, std::size_t& pos, unsigned maximum, unsigned& number) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::size_t start = pos;
  number = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6) {
    number = number * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
  }
  return pos > start && number <= maximum;
}

bool OnlyBlanksFrom(const std::string& text, std::size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (text[pos] != ' ' && text[pos] != '\t') return false;
  }
  return true;
}

// Parses a JASC-PAL file: "JASC-PAL", "0100", the colour count (1 to 256), then one "r g b" line
// per colour. Entries after the count stay black; lines after the last colour are ignored.
// Answers an error text, or nullptr.
const char* ParseJascPalette(std::FILE* file, SystemPalette& palette, int& lineNumber) {
  std::string line;
  auto nextLine = [&]() {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (line.size() < 256) line.push_back(static_cast<char>(c));
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    ++lineNumber;
    return any;
  };
  if (!nextLine()) return "empty file";
  if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (line != "JASC-PAL") return "expected \"JASC-PAL\"";
  if (!nextLine() || line != "0100") return "expected the version \"0100\"";
  unsigned count = 0;
  std::size_t pos = 0;
  if (!nextLine() || !ReadNumber(line, pos, kSystemPaletteSize, count) || count == 0 ||
      !OnlyBlanksFrom(line, pos)) {
    return "expected a colour count from 1 to 256";
  }
  for (unsigned i = 0; i < count; ++i) {
    if (!nextLine()) return "fewer colours than the count says";
    unsigned rgb[3] = {};
    pos = 0;
    for (unsigned& component : rgb) {
      if (!ReadNumber(line, pos, 255, component))
        return "expected \"red green blue\" from 0 to 255";
    }
    if (!OnlyBlanksFrom(line, pos)) return "expected \"red green blue\" from 0 to 255";
    palette.entries[i] = {static_cast<BYTE>(rgb[0]), static_cast<BYTE>(rgb[1]),
                          static_cast<BYTE>(rgb[2]), 0};
  }
  return nullptr;
}

// Remembers the last palette file complained about, so that a bad file is reported once and not
// at every read.
bool FirstComplaintAbout(const char* path) {
  static std::mutex mutex;
  static std::string lastPath;
  std::lock_guard<std::mutex> guard(mutex);
  if (lastPath == path) return false;
  lastPath = path;
  return true;
}

SystemPalette CurrentSystemPalette() {
  const char* path = std::getenv("DRKPLAY_SYSTEM_PALETTE");
  if (path == nullptr || *path == '\0') return DefaultSystemPalette();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    if (FirstComplaintAbout(path)) {
      std::fprintf(stderr, "drkplay1: %s: cannot read the system palette: %s\n", path,
                   std::strerror(errno));
    }
    return DefaultSystemPalette();
  }
  SystemPalette palette{};
  int lineNumber = 0;
  const char* error = ParseJascPalette(file, palette, lineNumber);
  std::fclose(file);
  if (error != nullptr) {
    if (FirstComplaintAbout(path)) {
      std::fprintf(stderr, "drkplay1: %s:%d: %s\n", path, lineNumber, error);
    }
    return DefaultSystemPalette();
  }
  return palette;
}

}  // namespace

// DRKPLAY_SCREEN_BITS: a decimal depth from 1 to 32; anything else (unset, empty, text, out of
// range) gives 32.
std::uint16_t ScreenBitsPerPixel() {
  const char* text = std::getenv("DRKPLAY_SCREEN_BITS");
  if (text == nullptr || *text == '\0') return kDefaultScreenBits;
  unsigned bits = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || bits > 32) return kDefaultScreenBits;
    bits = bits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (bits < 1 || bits > 32) return kDefaultScreenBits;
  return static_cast<std::uint16_t>(bits);
}

HDC GetDesktopContext() {
  return &desktopContext;
}

void ReleaseDesktopContext(HDC /*dc*/) {}

// As the platform's call: any display context reads the one system palette; the range is clipped
// to its 256 entries; no context, or a first index past the end, reads nothing. With no entries
// array, answers the size of the system palette. A screen that is not a palette screen (any depth
// but 8 bits) has none and reads nothing, as Windows answers there, unless DRKPLAY_SYSTEM_PALETTE
// names a palette file.
std::uint32_t ReadSystemPaletteEntries(HDC dc, std::uint32_t first, std::uint32_t count,
                                       PALETTEENTRY* entries) {
  if (dc == nullptr) return 0;
  const char* file = std::getenv("DRKPLAY_SYSTEM_PALETTE");
  const bool named = file != nullptr && *file != '\0';
  if (!named && ScreenBitsPerPixel() != kPaletteScreenBits) return 0;
  if (entries == nullptr) return kSystemPaletteSize;
  if (first >= kSystemPaletteSize) return 0;
  if (count > kSystemPaletteSize - first) count = kSystemPaletteSize - first;
  if (count == 0) return 0;
  const SystemPalette palette = CurrentSystemPalette();
  std::memcpy(entries, palette.entries + first, count * sizeof(PALETTEENTRY));
  return count;
}

// Takes palNumEntries entries (1 to 256); other counts make no object. The version is not checked.
HPALETTE CreatePaletteObject(const LOGPALETTE256* palette) {
  if (palette == nullptr || palette->palNumEntries == 0 ||
      palette->palNumEntries > kSystemPaletteSize) {
    return nullptr;
  }
  auto* object = new (std::nothrow) drkabi::HPALETTE__{};
  if (object == nullptr) return nullptr;
  object->count = palette->palNumEntries;
  std::memcpy(object->entries, palette->palPalEntry, object->count * sizeof(PALETTEENTRY));
  posix::livePaletteObjects.fetch_add(1, std::memory_order_relaxed);
  return object;
}

// The entry with the least squared distance in red, green and blue; of equally near entries the
// lowest index. The flags byte of the colour is ignored. No palette: CLR_INVALID.
std::uint32_t NearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  if (palette == nullptr) return kInvalidColour;
  const int red = static_cast<int>(colour & 0xFF);
  const int green = static_cast<int>(colour >> 8 & 0xFF);
  const int blue = static_cast<int>(colour >> 16 & 0xFF);
  std::uint32_t best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (std::uint32_t i = 0; i < palette->count; ++i) {
    const PALETTEENTRY& e = palette->entries[i];
    const int dr = e.peRed - red;
    const int dg = e.peGreen - green;
    const int db = e.peBlue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

void DeletePaletteObject(HPALETTE palette) {
  if (palette == nullptr) return;
  posix::livePaletteObjects.fetch_sub(1, std::memory_order_relaxed);
  delete palette;
}

namespace posix {

constinit std::atomic<long> livePaletteObjects{0};

}  // namespace posix

}  // namespace drk::platform
