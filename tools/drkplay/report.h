// SPDX-License-Identifier: BSD-2-Clause
// drkplay report: what is on a capture and where it went wrong, without playing it through. The
// facts of `info`, the signal figures of every frame as FFmpeg's signalstats filter measures them,
// the sound's levels per channel (astats), a contact sheet and the worst moments, written as one
// self-contained HTML page or, with --json, as the same figures in JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "media/avi.h"
#include "tools/drkplay/commands.h"

namespace drk::tool {

// The description `drkplay info --json` prints of `avi` (read from `file`, named `path`).
nlohmann::ordered_json InfoJson(const std::string& path, const media::AviFile& avi,
                                std::FILE* file);

struct ReportOptions {
  CommonOptions common;
  std::string input;
  std::string output;
  bool json = false;  // the figures as JSON in place of the page
  double every = 0;   // seconds between the contact sheet's pictures; 0: about 24 over the capture
};

int RunReport(const ReportOptions& options);

}  // namespace drk::tool
