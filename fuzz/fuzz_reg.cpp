// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: the .reg file that stands in for the registry on Linux. The input is the file; it
// is loaded as the codec loads it (through the registry service, after a reset), then the codec's
// own settings readers and a few reads of every value type run against what was loaded.
//
// The loader reports a malformed file on stderr; that report is sent to /dev/null while the target
// runs, so that the fuzzer's own output stays readable.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "driver/instance.h"
#include "driver/settings_readers.h"
#include "fuzz/memory_file.h"
#include "platform/posix/standins.h"
#include "platform/registry.h"

namespace {

drk::fuzz::MemoryFile& RegistryFile() {
  static drk::fuzz::MemoryFile file;
  return file;
}

class QuietStderr {
 public:
  QuietStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

 private:
  int saved_;
};

void ReadValues(drk::platform::Hive hive, const char16_t* key) {
  static constexpr const char16_t* kNames[] = {u"Split3D", u"MicrosoftYUY2", u"ChromaAlwaysEnabled",
                                               u"", u"x"};
  for (const char16_t* name : kNames) {
    std::uint8_t data[64];
    std::uint32_t size = sizeof data;
    drk::platform::ReadRegistryValue(hive, key, false, nullptr, name, data, &size);
    drk::platform::RegistryKey handle = drk::platform::OpenRegistryKey(hive, key, false, nullptr);
    std::uint32_t length = 0;
    drk::platform::QueryRegistryValue(handle, name, nullptr, &length);
    drk::platform::CloseRegistryKey(handle);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("DRKPLAY_REGISTRY", RegistryFile().path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RegistryFile().Fill(data, size);
  QuietStderr quiet;
  drk::platform::standins::ResetRegistry();
  drk::ReadChromaSetting();
  drk::ReadSplit3D();
  drk::ReadMicrosoftYuy2();
  using drk::platform::Hive;
  ReadValues(Hive::kCurrentUser, u"Software\\Dravik\\Tamsel\\Private\\DrkPlay1");
  ReadValues(Hive::kLocalMachine, u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1");
  ReadValues(Hive::kCurrentUser, u"A\\B");
  return 0;
}
