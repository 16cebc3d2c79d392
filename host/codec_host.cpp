// Loading libdrkplay1.so and driving its DriverProc.
#include "host/codec_host.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>

namespace drk::host {
namespace {

using drkabi::LPARAM;

// The fccType that Open puts into its ICOPEN record.
constexpr drkabi::DWORD kVidc = drkabi::MakeFourCC('v', 'i', 'd', 'c');
constexpr const char* kBuildName = "libdrkplay1.so";
// The SONAME: what the installed library is called and what the loader is asked for.
constexpr const char* kInstalledName = "libdrkplay1.so.1";

// "/usr/lib/x.so" gives "/usr/lib", and a name without a slash gives ".". A file directly under
// the root gives an empty string, which still forms a root path once the caller appends "/" and a
// name.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The folder of the file this code was linked into, and whether that is the program itself (the
// plugin is a shared object that a GStreamer program loads).
bool ThisModuleFolder(std::string* folder, bool* isProgram) {
  // The loader is asked which object holds this function's own address. Its link_map has an empty
  // l_name for the main program and the file's path for a shared object, which is how the two
  // cases are told apart.
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ThisModuleFolder), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0 ||
      module == nullptr) {
    return false;
  }
  *isProgram = module->l_name == nullptr || module->l_name[0] == '\0';
  if (!*isProgram) {
    *folder = Folder(module->l_name);
    return true;
  }
  // The main program has no name in the link map, so its path comes from /proc. readlink writes no
  // terminating zero, so the string is built from the returned length.
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  *folder = Folder(std::string(path, static_cast<std::size_t>(n)));
  return true;
}

}  // namespace

std::vector<std::string> CodecLibraryCandidates() {
  std::vector<std::string> candidates;
  const char* chosen = std::getenv("DRKPLAY_LIBRARY");
  // An explicit choice is the sole candidate, so a wrong path ends in an error instead of quietly
  // loading another copy. An empty variable counts as unset.
  if (chosen != nullptr && *chosen != '\0') {
    candidates.emplace_back(chosen);
    return candidates;
  }
  std::string folder;
  bool isProgram = false;
  if (ThisModuleFolder(&folder, &isProgram)) {
    if (isProgram) candidates.push_back(folder + "/" + kBuildName);
    // Installed: the library folder relative to the program's or the plugin's folder.
    candidates.push_back(folder + "/" +
                         (isProgram ? DRKPLAY_PROGRAM_TO_LIBRARY : DRKPLAY_PLUGIN_TO_LIBRARY) +
                         "/" + kInstalledName);
  }
#ifdef DRKPLAY_BUILD_LIBRARY
  candidates.emplace_back(DRKPLAY_BUILD_LIBRARY);
#endif
  // This name has no slash, so Open skips the existence check and leaves the search to dlopen.
  candidates.emplace_back(kInstalledName);
  return candidates;
}

void MakeOutputRecord(const media::NamedOutput& format, int width, int height,
                      FormatRecord* record) {
  *record = FormatRecord{};
  // The record was cleared just above, so header fields not set here and the unused part of the
  // colour table are zero. The RGB565 masks go into extra, directly behind the 40 header bytes,
  // where BI_BITFIELDS expects them.
  drkabi::BITMAPINFOHEADER& h = record->header;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = format.picture->bitCount;
  h.biCompression = format.picture->compression;
  h.biSizeImage = static_cast<std::uint32_t>(media::CodecFrameBytes(format, width, height));
  if (format.picture->compression == drk::msg::kBiBitfields) media::PutRgb565Masks(record->extra);
}

std::string IcmResultText(long result) {
  const char* name = nullptr;
  switch (result) {
    case drk::msg::kIcErrOk:
      name = "ICERR_OK";
      break;
    case drk::msg::kIcErrUnsupported:
      name = "ICERR_UNSUPPORTED";
      break;
    case drk::msg::kIcErrBadFormat:
      name = "ICERR_BADFORMAT";
      break;
    case drk::msg::kIcErrMemory:
      name = "ICERR_MEMORY";
      break;
    case drk::msg::kIcErrInternal:
      name = "ICERR_INTERNAL";
      break;
    case drk::msg::kIcErrBadParam:
      name = "ICERR_BADPARAM";
      break;
    case drk::msg::kIcErrBadHandle:
      name = "ICERR_BADHANDLE";
      break;
    default:
      break;
  }
  // A code without a name keeps its number: 7 becomes "result (7)".
  std::string text = name != nullptr ? name : "result";
  text += " (";
  text += std::to_string(result);
  text += ")";
  return text;
}

CodecHost::~CodecHost() {
  Close();
}

// The message goes to whatever instance_ currently identifies, so callers set that first.
// driverProc_ must already be resolved.
long CodecHost::Send(drkabi::UINT message, const void* lParam1, const void* lParam2) {
  return static_cast<long>(driverProc_(instance_, nullptr, message,
                                       reinterpret_cast<LPARAM>(lParam1),
                                       reinterpret_cast<LPARAM>(lParam2)));
}

bool CodecHost::Open(std::uint32_t handler, std::string* error) {
  std::string tried;
  for (const std::string& candidate : CodecLibraryCandidates()) {
    // A bare name goes to the loader's search path; a path must exist.
    if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0) {
      // A missing file moves on to the next candidate, whereas a file that exists but fails to
      // load ends the search below with the loader's reason.
      tried += (tried.empty() ? "" : ", ") + candidate;
      continue;
    }
    // RTLD_NOW resolves every function symbol here, so an unresolved one fails the load and not a
    // later call. RTLD_LOCAL keeps the codec's symbols from resolving references in libraries
    // loaded afterwards.
    library_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      const char* why = dlerror();
      *error = "cannot load the codec library " + candidate + ": " + (why ? why : "unknown error");
      return false;
    }
    libraryPath_ = candidate;
    break;
  }
  if (library_ == nullptr) {
    *error = std::string("cannot find the codec library ") + kInstalledName + " (tried " + tried +
             "); set DRKPLAY_LIBRARY to its path";
    return false;
  }
  driverProc_ = reinterpret_cast<DriverProcFn>(dlsym(library_, "DriverProc"));
  if (driverProc_ == nullptr) {
    *error = "the codec library " + libraryPath_ + " has no DriverProc";
    return false;
  }
  // No instance exists yet, so the load, enable and open messages carry identifier 0.
  instance_ = 0;
  Send(drk::msg::kDrvLoad, nullptr, nullptr);
  Send(drk::msg::kDrvEnable, nullptr, nullptr);
  // Recorded before the opens, so that Close still sends disable and free if one of them fails.
  loaded_ = true;
  // The open without an ICOPEN record: the driver itself, identifier 1.
  if (Send(drk::msg::kDrvOpen, nullptr, nullptr) != 0) driverOpened_ = true;
  drkabi::ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = kVidc;
  open.fccHandler = handler;
  open.dwVersion = drk::msg::kIcVersion;
  open.dwFlags = drk::msg::kIcModeDecompress;
  const long id = Send(drk::msg::kDrvOpen, nullptr, &open);
  // Zero means refused. instance_ stays 0 while loaded_ and driverOpened_ keep their values, so
  // Close or the destructor undoes just the steps that succeeded.
  if (id == 0) {
    *error = "the codec refuses to open a decompressor for " +
             std::string(reinterpret_cast<const char*>(&handler), 4);
    return false;
  }
  // From here on Send addresses this decompressor, no longer the driver.
  instance_ = static_cast<drkabi::DWORD_PTR>(id);
  return true;
}

long CodecHost::Query(FormatRecord* input, FormatRecord* output) {
  return Send(drk::msg::kIcmDecompressQuery, &input->header, output ? &output->header : nullptr);
}

long CodecHost::ProposeFormat(FormatRecord* input, FormatRecord* output) {
  return Send(drk::msg::kIcmDecompressGetFormat, &input->header,
              output ? &output->header : nullptr);
}

long CodecHost::GetPalette(FormatRecord* input, FormatRecord* output) {
  return Send(drk::msg::kIcmDecompressGetPalette, &input->header, &output->header);
}

long CodecHost::Begin(FormatRecord* input, FormatRecord* output) {
  const long result = Send(drk::msg::kIcmDecompressBegin, &input->header, &output->header);
  // Tracks the latest attempt: a refused Begin clears the flag, and Close then sends no
  // ICM_DECOMPRESS_END.
  begun_ = result == drk::msg::kIcErrOk;
  return result;
}

long CodecHost::Decompress(FormatRecord* input, const void* data, FormatRecord* output,
                           void* buffer) {
  // The message takes one record holding both headers and both buffers. Its second parameter is
  // the record's size and not a pointer, so the call bypasses Send. The buffer must hold a whole
  // frame in the format given to Begin.
  drkabi::ICDECOMPRESS record{};
  record.lpbiInput = &input->header;
  record.lpInput = const_cast<void*>(data);
  record.lpbiOutput = &output->header;
  record.lpOutput = buffer;
  return static_cast<long>(driverProc_(instance_, nullptr, drk::msg::kIcmDecompress,
                                       reinterpret_cast<LPARAM>(&record), sizeof record));
}

long CodecHost::End() {
  // Cleared whatever the codec answers, so a later Close does not end the same sequence twice.
  begun_ = false;
  return Send(drk::msg::kIcmDecompressEnd, nullptr, nullptr);
}

void CodecHost::Close() {
  if (driverProc_ != nullptr) {
    // Teardown mirrors Open in reverse: end decoding, close the decompressor, close the driver,
    // then disable and free. End has to come first, while instance_ still names the decompressor.
    if (begun_) End();
    // Identifier 1 is the driver's own, closed separately below, so just larger values are a
    // decompressor to close here.
    if (instance_ > 1) Send(drk::msg::kDrvClose, nullptr, nullptr);
    instance_ = 1;
    if (driverOpened_) Send(drk::msg::kDrvClose, nullptr, nullptr);
    instance_ = 0;
    if (loaded_) {
      Send(drk::msg::kDrvDisable, nullptr, nullptr);
      Send(drk::msg::kDrvFree, nullptr, nullptr);
    }
    // A null pointer turns a second Close into a no-op, as when the destructor follows an explicit
    // call.
    driverProc_ = nullptr;
    loaded_ = driverOpened_ = false;
  }
  // The library stays loaded until the process ends: the codec keeps process-wide state (the
  // settings, the logo) for the life of the process, as it does inside a Windows player.
  library_ = nullptr;
}

}  // namespace drk::host
