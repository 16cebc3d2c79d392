// SPDX-License-Identifier: BSD-2-Clause
// drkplay verify: whether an archive copy (Matroska, QuickTime, AVI or any file FFmpeg reads)
// holds exactly the pictures and sound of the capture it was made from.
#pragma once

#include <string>

#include "tools/drkplay/commands.h"

namespace CLI {
class App;
}  // namespace CLI

namespace drk::tool {

struct VerifyOptions {
  CommonOptions common;
  std::string capture;
  std::string archive;
  std::string streamFlags;  // hexadecimal; empty: the file's
};

// The command's line: `drkplay verify CAPTURE.avi ARCHIVE`.
CLI::App* AddVerify(CLI::App& app, VerifyOptions* options);
// 0 when every picture and sound sample is equal, kExitFile when one differs (said with the first
// of them and how many), the archive is lossy (said with its PSNR) or a file cannot be read.
int RunVerify(const VerifyOptions& options);

}  // namespace drk::tool
