// SPDX-License-Identifier: BSD-2-Clause
// FFmpeg's own log lines, routed through drkplay's: with -v they are printed as
// "drkplay: FFmpeg: ..." lines on standard error; otherwise (and always with -q) none is printed.
// The last error FFmpeg logged is kept either way, so that a warning or an error can say why
// FFmpeg refused something; so is the text of its error codes.
#pragma once

#include <string>

namespace drk::tool {

// Installs the route (once per process; later calls change only whether lines are shown).
void RouteFfmpegLog(bool show);

// The last error line FFmpeg logged since the previous call, without its context prefix; empty
// when it logged none. Clears it.
std::string TakeFfmpegError();

// FFmpeg's text for the error code `code` (an AVERROR).
std::string AvText(int code);

}  // namespace drk::tool
