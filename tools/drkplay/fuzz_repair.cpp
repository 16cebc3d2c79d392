// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target of drkplay repair (built with the others in fuzz/, its inputs in
// fuzz/corpus/fuzz_repair; it lives here, beside the command it drives). The input is a whole AVI
// file; repair writes its copy in a scratch folder, in RIFF segments of 4 KB so that the rebuilt
// copies span several. The property, beside no crash: a repair that succeeds writes a copy that
// holds every whole chunk of the input's movi lists in order and reads back clean
// (tests/tools/repair_property.h); one that fails leaves no file behind.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/avi.h"
#include "tests/tools/repair_property.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/fuzz_scratch.h"

// The sanitizers' runtime call, there only in their builds: it sends their reports to another
// descriptor than standard error.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

// Runs `run` with standard error sent to /dev/null: repair names every refused input there.
template <typename Run>
int Quietly(Run&& run) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
    std::perror("fuzz_repair: standard error");
    std::abort();
  }
  close(null);
  const int status = run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = drk::tool::MakeScratchFolder("fuzz_repair");
  setenv("DRKPLAY_RIFF_LIMIT", "4096", 1);
  // Repair's messages go to /dev/null while it runs (Quietly), a sanitizer's report of a fault in
  // it to the real standard error.
  if (__sanitizer_set_report_fd != nullptr) {
    const int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report >= 0)
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report)));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = (g_dir / "in.avi").string();
  const std::string output = (g_dir / "out.avi").string();
  std::FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror("fuzz_repair: the input");
    std::abort();
  }
  // Each input is repaired as it is, then marked with a field order and an aspect, which writes
  // every copy anew with a vprp chunk; both copies must keep every whole chunk.
  for (const bool marked : {false, true}) {
    drk::tool::RepairOptions options;
    options.common.quiet = true;
    options.common.overwrite = true;
    options.input = input;
    options.output = output;
    if (marked) {
      options.fieldOrder = size % 2 == 0 ? "bff" : "tff";
      options.aspect = "16:9";
      options.topDown = size % 3 == 0;
    }
    const int status = Quietly([&] { return drk::tool::RunRepair(options); });
    std::error_code ignored;
    if (status != 0) {
      if (fs::exists(output, ignored)) {
        std::fprintf(stderr, "fuzz_repair: a failed repair (status %d%s) left its output\n", status,
                     marked ? ", marked" : "");
        std::abort();
      }
      continue;
    }
    drk::media::AviFile avi;
    drk::media::FilePtr handle;
    std::string error;
    if (!drk::media::ReadAvi(input, &avi, &handle, &error)) {
      std::fprintf(stderr, "fuzz_repair: repair copied an input its reader refuses: %s\n",
                   error.c_str());
      std::abort();
    }
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string problem = drk::tool::test::WholeCopyProblem(bytes, avi, output);
    if (!problem.empty()) {
      std::fprintf(stderr, "fuzz_repair: %s%s\n", marked ? "marked: " : "", problem.c_str());
      std::abort();
    }
    fs::remove(output, ignored);
  }
  std::error_code ignored;
  fs::remove(input, ignored);
  fs::remove(output, ignored);
  return 0;
}
