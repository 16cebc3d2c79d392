// SPDX-License-Identifier: BSD-2-Clause
// drkplay convert over a shelf of captures: several inputs, each to its name in an output folder
// (NAME.avi to FOLDER/NAME.mkv, Matroska with FFV1) or in a pattern ("archive/%s.mkv", %s the
// input's name without its extension). The names are settled before anything is written: two
// inputs to one output, or an output that is one of the inputs, is a usage error. The files are
// then converted several at once (--jobs), each by the one-file conversion in a process of its
// own with its share of --threads: a file that fails leaves no partial output and the others go
// on; with -n an output already there is skipped.
// One progress line covers the run; a summary closes it (converted, skipped, failed and why), and
// the status is 1 when any failed. A signal removes the output in progress and says which are done.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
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
  std::string framemd5;  // --framemd5 with its %s replaced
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

// A process converting one file.
struct Child {
  pid_t pid = -1;
  std::size_t job = 0;
  FileIdentity before;  // the output's name at the start
  int report = -1;      // its frames, then its error
  int messages = -1;    // its standard error
  std::string reportData;
  std::string text;  // of standard error, not yet a whole line
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// What the run has done so far, read by the signal's thread too.
struct RunState {
  std::mutex lock;
  std::vector<Child> running;
  std::vector<std::string> converted;  // "IN -> OUT"
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t notStarted = 0;
};

// What a signal says: the processes converting are stopped first (each removes its partial
// output) and then counted done when their output was put in place before they stopped.
std::function<std::string()> StopNote(RunState* state, const std::vector<Job>* jobs) {
  return [state, jobs] {
    // The run ends with this note: the signal's thread ends the process once it is written, which
    // can wait (standard error a pipe read later), and the lock stays held until then, so that no
    // conversion starts or ends uncounted after the note.
    state->lock.lock();
    for (const Child& child : state->running) kill(child.pid, SIGTERM);
    std::vector<std::string> done = state->converted;
    std::size_t stopped = 0;
    for (const Child& child : state->running) {
      while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      const Job& job = (*jobs)[child.job];
      if (FileIdentity::Of(job.output) == child.before) {
        ++stopped;
      } else {
        done.push_back(job.input + " -> " + job.output);
      }
    }
    std::string note = "\ndrkplay: stopped: " + CountText(done.size(), "file") + " converted, " +
                       std::to_string(state->skipped) + " skipped, " +
                       std::to_string(state->failed) + " failed, " +
                       std::to_string(stopped + state->notStarted) + " not converted";
    if (stopped > 0) note += " (the partial output of " + CountText(stopped, "file") + " removed)";
    note += "\n";
    for (const std::string& name : done) note += "drkplay: converted: " + name + "\n";
    return note;
  };
}

// In the new process: converts job `job` with its standard error and its report going to the
// pipes, and ends with its status.
[[noreturn]] void ConvertInChild(const ConvertOptions& o, const Job& job, int threads, int report,
                                 int messages) {
  dup2(messages, STDERR_FILENO);
  close(messages);
  // Nothing to ask on: an existing output is refused as where there is no terminal.
  const int nothing = open("/dev/null", O_RDONLY);
  if (nothing >= 0) dup2(nothing, STDIN_FILENO);
  // Threads do not survive fork: a record of outputs and a signal thread of its own, which
  // removes its partial output.
  media::ForgetParentAfterFork();
  media::SetStopNote(nullptr);
  media::RemoveOutputsOnSignals();
  ReportProgressTo(report);
  ConvertOptions one = o;
  one.input = job.input;
  one.output = job.output;
  one.framemd5 = job.framemd5;
  one.threads = threads;
  TakeLastError();
  const int status = RunConvert(one);
  media::OutputsComplete();
  ReportProgressTo(-1);
  const std::string error = TakeLastError();
  const std::uint64_t head[2] = {UINT64_MAX, error.size()};
  std::string record(reinterpret_cast<const char*>(head), sizeof head);
  record += error;
  for (std::size_t at = 0; at < record.size();) {
    const ssize_t n = write(report, record.data() + at, record.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  std::fflush(nullptr);
  _exit(status);
}

// Writes the whole lines a conversion said on standard error; with -q its notes are left out (a
// note per file says what the user chose, such as a container without the sound), so that the
// failures, the warnings and the summary remain.
void ForwardLines(const std::string& lines, bool quiet) {
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    const std::string one = lines.substr(at, end - at + 1);
    at = end + 1;
    if (quiet && one.rfind("drkplay: ", 0) == 0 && one.find(": note: ") != std::string::npos) {
      continue;
    }
    std::fwrite(one.data(), 1, one.size(), stderr);
  }
}

// Reads what is there on `fd` into `data`; false at its end.
bool ReadSome(int fd, std::string* data) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data->append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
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
    Job job;
    job.input = input;
    job.output = naming.Output(out, input);
    jobs.push_back(job);
  }
  // --framemd5 names a file for each input by its %s, as -o does.
  if (!o.framemd5.empty()) {
    if (o.framemd5.find("%s") == std::string::npos && jobs.size() > 1) {
      return UsageFail(
          "--framemd5 with several inputs needs %s in its name (such as "
          "'archive/%s.framemd5')");
    }
    Naming hashes;
    hashes.pattern = true;
    std::map<std::string, const Job*> byName;
    for (Job& job : jobs) {
      job.framemd5 = hashes.Output(o.framemd5, job.input);
      const auto [at, fresh] = byName.emplace(job.framemd5, &job);
      if (!fresh) {
        return UsageFail("\"" + at->second->input + "\" and \"" + job.input +
                         "\" would both have their hashes in \"" + job.framemd5 + "\"");
      }
    }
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
  std::size_t toConvert = 0;
  for (const Job& job : jobs) toConvert += job.skip ? 0 : 1;
  // Several at once: FFV1 codes one picture at a time, so one conversion leaves processors idle
  // that another keeps busy (see drkplay(1)).
  int at = o.jobs;
  if (at <= 0) at = std::min(4, std::max(1, o.threads / 2));
  at = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(at, toConvert)));
  const int threads = std::max(1, o.threads / at);

  RunState state;
  std::vector<std::string> failures;
  state.notStarted = toConvert;
  media::SetStopNote(StopNote(&state, &jobs));
  std::uint64_t framesBefore = 0;
  double bytesBefore = 0;
  std::size_t ended = 0;
  BatchProgress line(o.common.quiet, jobs.size(), bytes);
  std::size_t next = 0;
  while (next < jobs.size() || !state.running.empty()) {
    while (next < jobs.size() && state.running.size() < static_cast<std::size_t>(at)) {
      const Job& job = jobs[next];
      if (job.skip) {
        if (!o.common.quiet) {
          line.Clear();
          std::fprintf(stderr, "drkplay: %s: already there; skipped (-n)\n", job.output.c_str());
        }
        std::lock_guard<std::mutex> guard(state.lock);
        ++state.skipped;
        ++ended;
        ++next;
        continue;
      }
      int report[2];
      int messages[2];
      if (pipe2(report, O_CLOEXEC) != 0) return Fail(job.input, std::strerror(errno));
      if (pipe2(messages, O_CLOEXEC) != 0) return Fail(job.input, std::strerror(errno));
      Child child;
      child.job = next;
      child.before = FileIdentity::Of(job.output);
      child.report = report[0];
      child.messages = messages[0];
      std::fflush(nullptr);
      std::lock_guard<std::mutex> guard(state.lock);
      child.pid = fork();
      if (child.pid == 0) {
        close(report[0]);
        close(messages[0]);
        ConvertInChild(o, job, threads, report[1], messages[1]);
      }
      close(report[1]);
      close(messages[1]);
      if (child.pid < 0) {
        close(report[0]);
        close(messages[0]);
        return Fail(job.input, std::string("cannot start a process: ") + std::strerror(errno));
      }
      state.running.push_back(std::move(child));
      --state.notStarted;
      ++next;
    }
    std::vector<pollfd> polled;
    for (const Child& child : state.running) {
      polled.push_back({child.report, POLLIN, 0});
      polled.push_back({child.messages, POLLIN, 0});
    }
    if (!polled.empty() && poll(polled.data(), polled.size(), 200) < 0 && errno != EINTR) {
      return Fail("drkplay", std::string("poll: ") + std::strerror(errno));
    }
    for (std::size_t c = 0; c < state.running.size(); ++c) {
      Child& child = state.running[c];
      if (child.messages >= 0 && polled[2 * c + 1].revents != 0) {
        const bool more = ReadSome(child.messages, &child.text);
        const std::size_t end = more ? child.text.rfind('\n') : child.text.size();
        if (end != std::string::npos && end > 0) {
          const std::size_t take = more ? end + 1 : end;
          line.Clear();
          std::string lines = child.text.substr(0, take);
          if (lines.back() != '\n') lines += '\n';
          child.text.erase(0, take);
          ForwardLines(lines, o.common.quiet);
        }
        if (!more) {
          close(child.messages);
          child.messages = -1;
        }
      }
      if (child.report >= 0 && polled[2 * c].revents != 0) {
        if (!ReadSome(child.report, &child.reportData)) {
          close(child.report);
          child.report = -1;
        }
        // Progress records until the closing one, which brings the error said.
        while (child.reportData.size() >= 16) {
          std::uint64_t head[2];
          std::memcpy(head, child.reportData.data(), sizeof head);
          if (head[0] == UINT64_MAX) break;
          child.done = head[0];
          child.total = head[1];
          child.reportData.erase(0, 16);
        }
      }
    }
    // The processes that have ended.
    for (std::size_t c = 0; c < state.running.size();) {
      Child& child = state.running[c];
      if (child.report >= 0 || child.messages >= 0) {
        ++c;
        continue;
      }
      // Waited for, then reaped under the lock: the signal's thread stops the processes on the
      // list, and the ID of one reaped may be another process's by then.
      siginfo_t exited{};
      while (waitid(P_PID, child.pid, &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      std::lock_guard<std::mutex> guard(state.lock);
      int how = 0;
      while (waitpid(child.pid, &how, 0) < 0 && errno == EINTR) {
      }
      const Job& job = jobs[child.job];
      const int status = WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
      std::string error;
      if (child.reportData.size() >= 16) {
        std::uint64_t head[2];
        std::memcpy(head, child.reportData.data(), sizeof head);
        error = child.reportData.substr(16, head[1]);
      }
      if (status == 0) {
        state.converted.push_back(job.input + " -> " + job.output);
      } else {
        ++state.failed;
        if (error.empty()) {
          error =
              job.input + (WIFSIGNALED(how) ? ": stopped by signal " + std::to_string(WTERMSIG(how))
                                            : ": status " + std::to_string(status));
        }
        failures.push_back(error);
      }
      framesBefore += child.done;
      bytesBefore += static_cast<double>(job.bytes);
      ++ended;
      state.running.erase(state.running.begin() + static_cast<std::ptrdiff_t>(c));
    }
    std::uint64_t frames = framesBefore;
    double bytesDone = bytesBefore;
    for (const Child& child : state.running) {
      frames += child.done;
      if (child.total > 0) {
        bytesDone += static_cast<double>(jobs[child.job].bytes) * static_cast<double>(child.done) /
                     static_cast<double>(child.total);
      }
    }
    line.Show(ended, state.converted.size(), frames, bytesDone);
  }
  line.Clear();
  media::SetStopNote(nullptr);
  std::fprintf(stderr, "drkplay: %s: %zu converted, %zu skipped, %zu failed\n",
               CountText(jobs.size(), "file").c_str(), state.converted.size(), state.skipped,
               failures.size());
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "drkplay: failed: %s\n", failure.c_str());
  }
  return failures.empty() ? 0 : kExitFile;
}

}  // namespace drk::tool
