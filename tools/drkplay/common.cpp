// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/common.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "drkplay1/drkplay1.h"
#include "media/partial_outputs.h"
#include "tools/drkplay/commands.h"

namespace drk::tool {

using media::AviFile;
using media::AviWriterOptions;
using media::kDefaultFrameRate;

namespace {

// The last error said, for the summary of a run over several files.
std::string& LastError() {
  static std::string error;
  return error;
}

// Where every Progress sends its frames in a process converting one file of a run over several;
// -1: nowhere, it draws its own line.
int progressReport = -1;

}  // namespace

int Fail(const std::string& file, const std::string& problem) {
  // Leaving here keeps LastError as it was, so TakeLastError then gives an earlier problem or
  // nothing, not one caused by the closed output.
  if (media::OutputReaderGone()) return kExitOutputClosed;
  std::fprintf(stderr, "drkplay: %s: %s\n", file.c_str(), problem.c_str());
  LastError() = file + ": " + problem;
  return kExitFile;
}

int UsageFail(const std::string& problem) {
  std::fprintf(stderr, "drkplay: %s (see --help)\n", problem.c_str());
  LastError() = problem;
  return kExitUsage;
}

std::string TakeLastError() {
  std::string error;
  // The swap leaves the stored text empty in the same step, so one problem is not handed out
  // twice.
  error.swap(LastError());
  return error;
}

namespace {

// ffmpeg's question, answered on standard input: yes for a line starting with y or Y.
bool AnswerIsYes(const std::string& name) {
  std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", name.c_str());
  std::fflush(stderr);
  char line[256];
  // End of input counts as no. The user typed no newline to end the question's line, so one is
  // printed here.
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    std::fputc('\n', stderr);
    return false;
  }
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == 'y' || *p == 'Y';
}

}  // namespace

// Inputs are examined first, then each output against them. An output that is an input or a
// directory is refused at once, even with -y. Other existing names are only remembered, and are
// settled after the loop, so nothing is asked while a later output could still be refused.
int CheckOutputs(const CommonOptions& common, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs) {
  struct InputFile {
    std::string name;
    struct stat status;
  };
  std::vector<InputFile> files;
  bool stdinIsInput = false;  // standard input carries data, so it cannot answer
  for (const std::string& name : inputs) {
    if (name.empty()) continue;
    InputFile f{name, {}};
    // Standard input is examined through its descriptor, so a file redirected into it is also
    // recognised when it is named as an output.
    const bool found =
        name == "-" ? fstat(STDIN_FILENO, &f.status) == 0 : stat(name.c_str(), &f.status) == 0;
    stdinIsInput = stdinIsInput || name == "-";
    // An input that cannot be examined raises no error here; it has no device and inode to
    // compare.
    if (found) files.push_back(f);
  }
  // -y lets an output replace whatever has its name when it is complete, also a file that appears
  // while it is written.
  media::SetReplaceExisting(common.overwrite);
  std::string firstExisting;
  for (const std::string& out : outputs) {
    if (out == "-") continue;
    struct stat status {};
    if (stat(out.c_str(), &status) != 0) {
      // A new file: nothing to compare; a link to nowhere is still a name taken.
      if (lstat(out.c_str(), &status) == 0 && firstExisting.empty()) firstExisting = out;
      continue;
    }
    for (const InputFile& in : files) {
      // Inode numbers repeat between file systems, so the device must match too. As stat follows
      // links, symbolic and hard links to an input are both caught.
      if (in.status.st_dev == status.st_dev && in.status.st_ino == status.st_ino) {
        return Fail(out,
                    "same file as the input " + in.name + " (drkplay cannot edit a file in place)");
      }
    }
    if (S_ISDIR(status.st_mode)) return Fail(out, "is a directory");
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) continue;
    // Only the first name is kept: one question or refusal stands for all outputs, which may be
    // hundreds of PNG frames.
    if (firstExisting.empty()) firstExisting = out;
  }
  if (firstExisting.empty() || common.overwrite) return 0;
  // Reached only without -y, so -y wins when both options are set.
  if (common.noOverwrite) return Fail(firstExisting, "already exists; not overwritten (-n)");
  if (stdinIsInput || isatty(STDIN_FILENO) == 0) {
    return Fail(firstExisting, "already exists; not overwritten (-y overwrites it)");
  }
  if (!AnswerIsYes(firstExisting)) return Fail(firstExisting, "not overwritten");
  media::SetReplaceExisting(true);
  return 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  std::string end = text.substr(text.size() - tail.size());
  // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
  // first. `tail` is compared as given: one with capitals never matches.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == tail;
}

std::string CountText(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  char* end = nullptr;
  const long w = std::strtol(text.c_str(), &end, 10);
  // The width must end exactly at the x: "720x576" stops at index 3 and passes, "720 x576" stops
  // at the space and is refused. "x576" passes here as width 0 and falls to the range check below.
  if (end != text.c_str() + x) return false;
  const long h = std::strtol(text.c_str() + x + 1, &end, 10);
  // The range is checked on the long values, before they are narrowed to int. An overflowing
  // number comes back from strtol as its largest or smallest long, so it is refused here too.
  if (*end != '\0' || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool ParseFrameRange(const std::string& text, std::uint64_t* first, std::uint64_t* last) {
  char* end = nullptr;
  // strtoull would skip spaces and take a sign, turning "-5" into a huge number, so a digit is
  // required first. The same holds for the second number.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  *first = std::strtoull(text.c_str(), &end, 10);
  if (*end == '\0') {
    *last = *first;
    return true;
  }
  if (*end != '-') return false;
  if (end[1] == '\0') {
    *last = UINT64_MAX;
    return true;
  }
  if (!std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  *last = std::strtoull(end + 1, &end, 10);
  // Both ends belong to the range: "5-5" is one frame, "20-10" is refused. By now both results
  // have been written, so callers must not use them after false.
  return *end == '\0' && *last >= *first;
}

int DefaultThreads() {
  // The processors this process may run on (taskset, cgroups' cpusets), not all the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may answer 0 when it cannot tell, which becomes 1; 64 allowed processors
  // give 16.
  return std::clamp(processors, 1, 16);
}

void SetRegistry(const std::string& registry) {
  if (registry.empty()) return;
  char problem[512] = {};
  if (drkplay1_set_settings_file(registry.c_str(), problem, sizeof problem) != DRKPLAY1_OK) {
    std::fprintf(stderr, "drkplay: warning: %s; the codec decodes without its settings\n", problem);
  }
}

// A zero scale becomes 1, so 25/0 is read as 25/1 and callers can divide by it. With a zero rate
// the stated scale is ignored.
void StreamRate(const AviFile& avi, std::uint32_t* rate, std::uint32_t* scale) {
  *rate = avi.rate != 0 ? avi.rate : kDefaultFrameRate;
  *scale = avi.rate != 0 ? std::max<std::uint32_t>(avi.scale, 1) : 1;
}

media::Ratio StreamDisplayAspect(const AviFile& avi) {
  if (avi.displayAspect.num != 0 && avi.displayAspect.den != 0) return avi.displayAspect;
  const int width = avi.header.width;
  // A bitmap header's height is negative for rows stored top down; the aspect needs only its size.
  const int height = std::abs(avi.header.height);
  const media::Ratio pixel = media::DefaultPixelAspect(width, height);
  return media::Reduced(static_cast<std::int64_t>(pixel.num) * width,
                        static_cast<std::int64_t>(pixel.den) * height);
}

std::uint64_t RiffLimit() {
  if (const char* limit = std::getenv("DRKPLAY_RIFF_LIMIT")) {
    // Text that is not a number parses as 0 and so gives 4096, not the default.
    return std::max<std::uint64_t>(std::strtoull(limit, nullptr, 10), 4096);
  }
  return AviWriterOptions{}.riffLimit;
}

Progress::Progress(bool quiet, std::uint64_t total)
    : enabled_(!quiet && isatty(STDERR_FILENO) != 0),
      total_(total),
      start_(std::chrono::steady_clock::now()) {}

void Progress::Update(std::uint64_t done) {
  // Tested before enabled_, so frames are reported even when quiet or without a terminal. If a
  // write fails, reporting ends and later calls go on to the enabled_ test.
  if (progressReport >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const std::uint64_t frames[2] = {done, total_};
    // Whole records: a pipe takes a write this short at once.
    if (write(progressReport, frames, sizeof frames) < 0) progressReport = -1;
    return;
  }
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The last frame skips the wait, so the line ends on the full count.
  if (done != total_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // `done` must not exceed total_, as the unsigned difference would wrap. With 500 of 2000 frames
  // done in 10 seconds, the rate is 50 and 1500 / 50 leaves 0:30.
  const double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0;
  std::fprintf(stderr, "\rframe %llu of %llu, %.1f frames/s, %d:%02d left   ",
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), fps,
               static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  shown_ = true;
}

void Progress::Done() {
  if (shown_) std::fputc('\n', stderr);
  shown_ = false;
}

void ReportProgressTo(int fd) {
  progressReport = fd;
}

BatchProgress::BatchProgress(bool quiet, std::size_t files, std::uint64_t bytes)
    : enabled_(!quiet && isatty(STDERR_FILENO) != 0),
      files_(files),
      bytes_(bytes),
      start_(std::chrono::steady_clock::now()) {}

BatchProgress::~BatchProgress() {
  Clear();
}

void BatchProgress::Show(std::size_t ended, std::size_t converted, std::uint64_t frames,
                         double bytesDone) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // After Clear, shown_ is false, so the line returns at the next call without waiting.
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double share = bytes_ > 0 ? bytesDone / static_cast<double>(bytes_) : 0;
  // A quarter of the bytes done in 60 seconds gives 60 * 0.75 / 0.25 = 180, shown as 3:00. Nothing
  // done yet shows 0:00.
  const double left = share > 0 ? seconds * (1 - share) / share : 0;
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  std::fprintf(stderr,
               "\r%zu of %zu files done (%zu converted), %s, %.1f frames/s, %d:%02d left   ", ended,
               files_, converted, CountText(frames, "frame").c_str(), fps,
               static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  shown_ = true;
}

void BatchProgress::Clear() {
  // Back to the start of an emptied line, so that the next message has the line to itself.
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace drk::tool
