// A host of the codec, as drkplay and the element are: it loads libdrkplay1.so at run time and
// drives its DriverProc with the messages a video compression manager sends, in the same order:
// DRV_LOAD, DRV_ENABLE, DRV_OPEN without and then with an ICOPEN record, the format questions,
// ICM_DECOMPRESS_BEGIN, one ICM_DECOMPRESS per frame, ICM_DECOMPRESS_END, DRV_CLOSE, DRV_DISABLE
// and DRV_FREE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/pixels.h"
#include "platform/abi_records.h"

namespace drk::host {

// Where the library is looked for, in this order: DRKPLAY_LIBRARY (alone, when set); for a
// program, libdrkplay1.so in its own folder (the build tree's layout); the installed
// libdrkplay1.so.1 in the library folder relative to the program's folder (../lib/<multiarch>) or
// to the plugin's (the folder above it); the build tree that made the program, unless it was
// built for installing only; then the dynamic loader's search path.
std::vector<std::string> CodecLibraryCandidates();

// "ICERR_BADFORMAT (-2)" and the like.
std::string IcmResultText(long result);

// A header with a colour table: the 40-byte header, then up to three masks or 256 RGBQUADs.
struct FormatRecord {
  drkabi::BITMAPINFOHEADER header{};
  std::uint8_t extra[256 * 4] = {};
};

// The output record for `format` at `width` x `height`, as the codec is asked for it (with the
// RGB565 masks for BI_BITFIELDS).
void MakeOutputRecord(const media::NamedOutput& format, int width, int height,
                      FormatRecord* record);

class CodecHost {
 public:
  CodecHost() = default;
  CodecHost(const CodecHost&) = delete;
  CodecHost& operator=(const CodecHost&) = delete;
  ~CodecHost();

  // Loads the library and opens a decompressor instance for `handler` (DRK1 or YUY2).
  bool Open(std::uint32_t handler, std::string* error);
  const std::string& LibraryPath() const { return libraryPath_; }

  long Query(FormatRecord* input, FormatRecord* output);
  long ProposeFormat(FormatRecord* input, FormatRecord* output);
  long GetPalette(FormatRecord* input, FormatRecord* output);
  long Begin(FormatRecord* input, FormatRecord* output);
  long Decompress(FormatRecord* input, const void* data, FormatRecord* output, void* buffer);
  long End();
  // Closes the instance and the driver; the library stays loaded.
  void Close();

 private:
  using DriverProcFn = drkabi::LRESULT (*)(drkabi::DWORD_PTR, drkabi::HDRVR, drkabi::UINT,
                                           drkabi::LPARAM, drkabi::LPARAM);
  long Send(drkabi::UINT message, const void* lParam1, const void* lParam2);

  void* library_ = nullptr;
  DriverProcFn driverProc_ = nullptr;
  std::string libraryPath_;
  bool loaded_ = false;
  bool driverOpened_ = false;  // the open without ICOPEN
  drkabi::DWORD_PTR instance_ = 0;
  bool begun_ = false;
};

}  // namespace drk::host
