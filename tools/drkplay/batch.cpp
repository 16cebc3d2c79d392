// SPDX-License-Identifier: BSD-2-Clause
// drkplay convert over a shelf of captures: several inputs, each to its name in an output folder
// (NAME.avi to FOLDER/NAME.mkv, Matroska with FFV1) or in a pattern ("archive/%s.mkv", %s the
// input's name without its extension). The names are settled before anything is written: two
// inputs to one output, or an output that is one of the inputs, is a usage error. The files are
// then converted one after another, each by the one-file conversion with every thread: a file that
// fails leaves no partial output and the others go on; with -n an output already there is skipped.
// One progress line covers the run; a summary closes it (converted, skipped, failed and why), and
// the status is 1 when any failed. A signal removes the output in progress and says which are done.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/partial_outputs.h"
#include "media/picture_files.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/sinks.h"

namespace drk::tool {
namespace {

// The container of an output folder: drkplay's archival default, FFV1 in Matroska.
constexpr const char* kFolderExtension = ".mkv";

// The input's file name without its folder and its last extension ("shelf/tape 1.avi": "tape 1").
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Where each input goes: the output folder, or the pattern with every %s replaced.
struct Naming {
  bool folder = false;   // -o FOLDER/ or an existing folder
  bool pattern = false;  // -o with %s
  std::string Output(const std::string& output, const std::string& input) const {
    const std::string base = BaseName(input);
    if (folder) {
      return output + (output.back() == '/' ? "" : "/") + base + kFolderExtension;
    }
    std::string name;
    for (std::size_t i = 0; i < output.size(); ++i) {
      if (output.compare(i, 2, "%s") == 0) {
        name += base;
        ++i;
      } else {
        name += output[i];
      }
    }
    return name;
  }
};

struct Job {
  std::string input;
  std::string output;
  std::uint64_t bytes = 0;
  bool skip = false;  // -n and the output is already there
};

// The name that shows whether an output is there: the output, or the first PNG frame it writes.
std::string FirstOutputName(const ConvertOptions& o, const std::string& output) {
  SinkKind kind{};
  if (!SinkKindFor(output, &kind) || kind != SinkKind::kPng) return output;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (o.frames.empty() || !ParseFrameRange(o.frames, &first, &last)) first = 0;
  return media::FrameFileName(output, first);
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The usage errors of the names: answers 0 or kExitUsage.
int CheckNames(const std::vector<Job>& jobs) {
  std::map<std::string, const Job*> byName;
  for (const Job& job : jobs) {
    const auto [at, fresh] = byName.emplace(job.output, &job);
    if (!fresh) {
      return UsageFail("\"" + at->second->input + "\" and \"" + job.input + "\" would both be " +
                       "converted to \"" + job.output + "\"");
    }
  }
  // An output that is one of the inputs, under any name.
  std::vector<std::pair<std::string, struct stat>> inputs;
  for (const Job& job : jobs) {
    struct stat status {};
    if (stat(job.input.c_str(), &status) == 0) inputs.emplace_back(job.input, status);
  }
  for (const Job& job : jobs) {
    struct stat status {};
    if (stat(job.output.c_str(), &status) != 0) continue;
    for (const auto& [name, in] : inputs) {
      if (in.st_dev == status.st_dev && in.st_ino == status.st_ino) {
        return UsageFail("the output \"" + job.output + "\" of \"" + job.input +
                         "\" is the input \"" + name + "\"");
      }
    }
  }
  return 0;
}

// The identity of the file at `path` now: another one, or none, once an output replaces it.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  static FileIdentity Of(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return {};
    return {true, status.st_dev, status.st_ino};
  }
  bool operator==(const FileIdentity&) const = default;
};

// What a signal says while file `current` converts: which files are done. The file in progress
// is done when its output was put in place before the signal came (its name then holds another
// file than at its start), else its partial output is removed.
std::function<std::string()> StopNote(const std::vector<Job>& jobs, std::size_t current,
                                      const std::vector<std::string>& converted,
                                      std::size_t skipped, std::size_t failed) {
  const Job job = jobs[current];
  const FileIdentity before = FileIdentity::Of(job.output);
  const std::size_t notStarted = jobs.size() - current - 1;
  return [job, before, converted, skipped, failed, notStarted] {
    std::vector<std::string> done = converted;
    const bool finished = !(FileIdentity::Of(job.output) == before);
    if (finished) done.push_back(job.input + " -> " + job.output);
    std::string note = "\ndrkplay: stopped ";
    note += finished ? "after converting " + job.input
                     : "while converting " + job.input + " (its partial output is removed)";
    note += "; " + CountText(done.size(), "file") + " converted, " + std::to_string(skipped) +
            " skipped, " + std::to_string(failed) + " failed, " + std::to_string(notStarted) +
            " not started\n";
    for (const std::string& name : done) note += "drkplay: converted: " + name + "\n";
    return note;
  };
}

}  // namespace

int RunConvertFiles(ConvertOptions o) {
  Naming naming;
  const std::string& out = o.output;
  naming.pattern = out.find("%s") != std::string::npos;
  naming.folder = !naming.pattern && !out.empty() && (out.back() == '/' || IsFolder(out));
  if (!naming.pattern && !naming.folder) {
    if (o.inputs.size() != 1) {
      return UsageFail("several inputs are converted to an output folder (-o FOLDER/) or to a " +
                       std::string("name pattern with %s (-o 'FOLDER/%s.mkv'), not to \"") + out +
                       "\"");
    }
    o.input = o.inputs.front();
    return RunConvert(o);
  }
  if (naming.folder && out.back() == '/' && !IsFolder(out) &&
      Exists(out.substr(0, out.size() - 1))) {
    return UsageFail("-o " + out + ": not a folder");
  }
  std::vector<Job> jobs;
  for (const std::string& input : o.inputs) {
    if (input == "-") return UsageFail("several inputs are files: - (standard input) is not one");
    jobs.push_back({input, naming.Output(out, input)});
  }
  // The options as the first output takes them: the same for every output of the folder or
  // pattern.
  ConvertOptions first = o;
  first.input = jobs.front().input;
  first.output = jobs.front().output;
  if (const int status = CheckConvertOptions(first)) return status;
  if (const int status = CheckNames(jobs)) return status;
  if (naming.folder && !IsFolder(out) && mkdir(out.c_str(), 0777) != 0) {
    return Fail(out, "cannot create the folder: " + std::string(std::strerror(errno)));
  }

  std::uint64_t bytes = 0;
  for (Job& job : jobs) {
    job.skip = o.common.noOverwrite && Exists(FirstOutputName(o, job.output));
    struct stat status {};
    if (!job.skip && stat(job.input.c_str(), &status) == 0) job.bytes = status.st_size;
    bytes += job.bytes;
  }
  std::vector<std::string> converted;
  std::vector<std::string> failures;
  std::size_t skipped = 0;
  {
    BatchProgress line(o.common.quiet, jobs.size(), bytes);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const Job& job = jobs[i];
      if (job.skip) {
        ++skipped;
        if (!o.common.quiet) {
          line.Clear();
          std::fprintf(stderr, "drkplay: %s: already there; skipped (-n)\n", job.output.c_str());
        }
        continue;
      }
      media::SetStopNote(StopNote(jobs, i, converted, skipped, failures.size()));
      line.StartFile(job.bytes);
      ConvertOptions one = o;
      one.input = job.input;
      one.output = job.output;
      TakeLastError();
      const int status = RunConvert(one);
      // What the file left stays from now on; the next file's outputs are recorded afresh.
      media::OutputsComplete();
      line.EndFile(status == 0);
      if (status == 0) {
        converted.push_back(job.input + " -> " + job.output);
      } else {
        const std::string error = TakeLastError();
        failures.push_back(error.empty() ? job.input + ": status " + std::to_string(status)
                                         : error);
      }
    }
  }
  media::SetStopNote(nullptr);
  std::fprintf(stderr, "drkplay: %s: %zu converted, %zu skipped, %zu failed\n",
               CountText(jobs.size(), "file").c_str(), converted.size(), skipped, failures.size());
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "drkplay: failed: %s\n", failure.c_str());
  }
  return failures.empty() ? 0 : kExitFile;
}

}  // namespace drk::tool
