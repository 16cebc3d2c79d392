// SPDX-License-Identifier: BSD-2-Clause
// What every drkplay command shares: the exit statuses and the one-line error messages, the
// parsers of sizes and frame ranges, the codec's settings file, the progress line, and the values
// the commands agree on (the frame rate of a stream that states none, the RIFF segment size).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/fields.h"

namespace drk::tool {

using media::AviFile;

inline constexpr int kExitFile = 1;
inline constexpr int kExitUsage = 2;
// The reader of the output (standard output or a named pipe) closed it before the end: the run
// stops without a message; what was written is what the reader took.
inline constexpr int kExitOutputClosed = 3;

struct CommonOptions;

// Prints "drkplay: FILE: problem" and answers kExitFile; once the output's reader has gone, prints
// nothing and answers kExitOutputClosed.
int Fail(const std::string& file, const std::string& problem);
// Prints "drkplay: problem (see --help)" and answers kExitUsage.
int UsageFail(const std::string& problem);
// The last error Fail or UsageFail said ("FILE: problem", or the usage problem), and forgets it;
// empty when none was said since.
std::string TakeLastError();

// Settles, before anything is written, that the outputs may be written: none is one of the
// inputs (the same file under any name: "OUT: same file as the input IN"), and an existing one is
// replaced only with -y, or when the user answers yes to "File 'NAME' already exists. Overwrite?
// [y/N]" on a terminal; with -n, or without a terminal to ask on, it is kept and the command
// refused. Standard output, named pipes and character devices are written as they are. Answers
// 0, or the exit status after the one-line message.
int CheckOutputs(const CommonOptions& common, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs);

// Whether `text` ends with `tail` (lower case), whatever the case of `text`.
bool EndsWith(const std::string& text, const std::string& tail);
// "1 frame", "2 frames": `count` and `noun`, plural unless the count is 1.
std::string CountText(std::uint64_t count, const std::string& noun);
// "WIDTHxHEIGHT", each 1 to 16384.
bool ParseSize(const std::string& text, int* width, int* height);
// "A-B", "A-" (to the end, `last` = UINT64_MAX) or "A", frame numbers from 0.
bool ParseFrameRange(const std::string& text, std::uint64_t* first, std::uint64_t* last);

// Points the codec at a .reg settings file (in place of DRKPLAY_REGISTRY's); nothing when
// `registry` is empty. A file the codec cannot use is said on standard error.
void SetRegistry(const std::string& registry);

// The stream's rate as rate / scale, or the default rate when the file states none.
void StreamRate(const AviFile& avi, std::uint32_t* rate, std::uint32_t* scale);
// The display aspect of the stream: its vprp chunk's, else its capture size's standard pixel
// aspect (media::DefaultPixelAspect) over the whole picture.
media::Ratio StreamDisplayAspect(const AviFile& avi);
// The size at which an AVI writer closes a RIFF segment: DRKPLAY_RIFF_LIMIT (at least 4096) when
// set, else the writer's own default.
std::uint64_t RiffLimit();

// One line on standard error while a long job runs: frames done, frames per second, time left.
// Shown only on a terminal and without -q.
class Progress {
 public:
  Progress(bool quiet, std::uint64_t total);
  void Update(std::uint64_t done);
  void Done();

 private:
  bool enabled_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

// In a process that converts one file of a run over several: every Progress sends its frames
// done and its total, two 64-bit numbers, to the pipe `fd` instead of drawing a line.
void ReportProgressTo(int fd);

// The one progress line of a run over several files: files done and converted, frames written,
// frames per second, and the time left by the bytes of the inputs still to convert. Shown only on
// a terminal and without -q.
class BatchProgress {
 public:
  BatchProgress(bool quiet, std::size_t files, std::uint64_t bytes);
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // `ended` files done (converted, skipped or failed), `converted` of them converted, `frames`
  // written in all, the files in progress counted by their share of frames in `bytesDone`.
  void Show(std::size_t ended, std::size_t converted, std::uint64_t frames, double bytesDone);
  // Takes the line off the terminal, so that a message has a line of its own.
  void Clear();

 private:
  bool enabled_;
  std::size_t files_;
  std::uint64_t bytes_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

}  // namespace drk::tool
