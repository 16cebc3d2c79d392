#include "media/partial_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace drk::media {
namespace {

// The recorded paths. The signal thread removes them while holding the lock and exits the process
// without releasing it, so no file can be created, linked or renamed between the removal and the
// exit.
struct Outputs {
  std::mutex lock;
  std::set<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> sweptFolders;
  bool replaceExisting = false;
};

// Never destroyed: the signal thread may use it while the process exits.
Outputs& State() {
  static Outputs* outputs = new Outputs;
  return *outputs;
}

constinit std::atomic<bool> readerGone{false};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void WaitForSignals() {
  const sigset_t set = StopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  Outputs& s = State();
  s.lock.lock();
  for (const std::string& path : s.paths) unlink(path.c_str());
  _exit(128 + signal);
}

std::string ErrorText(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}

// The folder of `path` ("." for a bare name) and the name in it.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether `name` is a fallback temporary name of a drkplay output: "." NAME ".part" PID with NAME
// ending in one of the output kinds and PID a positive decimal without leading zeros. Answers the
// PID, or 0.
pid_t PartialFileProcess(const std::string& name) {
  static constexpr const char* kKinds[] = {".y4m", ".avi", ".mkv", ".nut",
                                           ".mp4", ".mov", ".wav", ".png"};
  const std::size_t part = name.rfind(".part");
  if (name[0] != '.' || part == std::string::npos || part < 2) return 0;
  const std::string digits = name.substr(part + 5);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return 0;
  long long pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  if (pid > INT_MAX) return 0;
  const std::string output = name.substr(1, part - 1);
  bool known = false;
  for (const char* kind : kKinds) {
    const std::size_t n = std::strlen(kind);
    if (output.size() <= n) continue;
    std::string end = output.substr(output.size() - n);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    known = known || end == kind;
  }
  return known ? static_cast<pid_t>(pid) : 0;
}

// Links the open unnamed file `fd` as `name`: through /proc, or by the descriptor itself where
// /proc is not mounted (which needs the privilege to do so).
int LinkDescriptor(int fd, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return -1;
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

}  // namespace

void RemoveOutputsOnSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A closed pipe and a file size limit are write errors (EPIPE, EFBIG), handled as such.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::thread(WaitForSignals).detach();
}

void SetReplaceExisting(bool replace) {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.replaceExisting = replace;
}

std::string TemporaryNameFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".part" + std::to_string(static_cast<long>(getpid()));
}

int RemoveStalePartialFiles(const std::string& path) {
  const std::string folder = Split(path).first;
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  struct stat folderStat {};
  Outputs& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (fstat(dirFd, &folderStat) != 0 ||
        !s.sweptFolders.insert({folderStat.st_dev, folderStat.st_ino}).second) {
      close(dirFd);
      return 0;
    }
  }
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t pid = PartialFileProcess(name);
    if (pid == 0 || pid == getpid()) continue;
    // Only a process that does not exist has left it: a live one (even of another user, EPERM)
    // may still be writing.
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat file {};
    if (fstatat(dirfd(dir), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode) || file.st_uid != user) {
      continue;
    }
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

bool IsPipe(const std::string& path) {
  struct stat status {};
  if (path == "-") return fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode);
  return stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

OutputFile::~OutputFile() {
  Abandon();
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  temp_.clear();
  direct_ = false;
  standardOutput_ = path == "-";
  int fd = -1;
  struct stat existing {};
  if (standardOutput_) {
    direct_ = true;
    fd = STDOUT_FILENO;
  } else if (stat(path.c_str(), &existing) == 0 &&
             (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode))) {
    // A pipe's reader or a device takes the bytes as they come; nothing to replace.
    direct_ = true;
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = ErrorText("cannot open", errno);
      return false;
    }
  } else {
    RemoveStalePartialFiles(path);
    fd = open(Split(path).first.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // No unnamed files here: a named temporary file, removed on a signal.
      const std::string temp = TemporaryNameFor(path);
      Outputs& s = State();
      std::lock_guard<std::mutex> guard(s.lock);
      fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) {
        s.paths.insert(temp);
        temp_ = temp;
      }
    }
    if (fd < 0) {
      *error = ErrorText("cannot create", errno);
      return false;
    }
  }
  seekable_ = lseek(fd, 0, SEEK_CUR) >= 0;
  stream_ = standardOutput_ ? stdout : fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = ErrorText("cannot create", errno);
    close(fd);
    RemoveTemporary();
    return false;
  }
  return true;
}

bool OutputFile::OpenSeekable(const std::string& path, const std::string& kind,
                              const std::string& why, std::string* error) {
  const std::string refusal = kind + " file cannot be written to a pipe: " + why;
  if (IsPipe(path)) {
    *error = refusal;
    return false;
  }
  if (!Open(path, error)) return false;
  if (seekable_) return true;
  Abandon();
  *error = refusal;
  return false;
}

bool OutputFile::Commit(std::string* error, bool keepUntilDone) {
  if (stream_ == nullptr) {
    *error = "internal: no output is open";
    return false;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const int flushError = errno;
  if (direct_) {
    const bool closed = standardOutput_ || std::fclose(stream) == 0;
    if (!flushed || !closed) {
      NoteWriteFailure(flushed ? errno : flushError);
      *error = ErrorText("cannot write", flushed ? errno : flushError);
      return false;
    }
    return true;
  }
  if (!flushed) {
    NoteWriteFailure(flushError);
    *error = ErrorText("cannot write", flushError);
    std::fclose(stream);
    Abandon();
    return false;
  }
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  int failure = 0;
  if (temp_.empty()) {
    // The unnamed file gets its name: directly where the name is free, which no other file can
    // take meanwhile; by a temporary name and a rename where it replaces a file.
    if (LinkDescriptor(fileno(stream), path_) != 0) {
      failure = errno;
      if (failure == EEXIST && s.replaceExisting) {
        const std::string temp = TemporaryNameFor(path_);
        unlink(temp.c_str());
        failure = LinkDescriptor(fileno(stream), temp) == 0 ? 0 : errno;
        if (failure == 0) {
          s.paths.insert(temp);
          if (rename(temp.c_str(), path_.c_str()) != 0) {
            failure = errno;
            unlink(temp.c_str());
          }
          s.paths.erase(temp);
        }
      }
    }
  } else {
    struct stat existing {};
    if (!s.replaceExisting && lstat(path_.c_str(), &existing) == 0) {
      failure = EEXIST;
    } else if (rename(temp_.c_str(), path_.c_str()) != 0) {
      failure = errno;
    }
    if (failure != 0) unlink(temp_.c_str());
    s.paths.erase(temp_);
    temp_.clear();
  }
  if (std::fclose(stream) != 0 && failure == 0) {
    failure = errno;
    unlink(path_.c_str());
  }
  if (failure != 0) {
    *error = failure == EEXIST
                 ? "another file of this name appeared while it was written; it is kept"
                 : ErrorText("cannot put the finished file in place", failure);
    return false;
  }
  if (keepUntilDone) s.paths.insert(path_);
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) {
    if (!standardOutput_) std::fclose(stream_);
    stream_ = nullptr;
  }
  RemoveTemporary();
}

void OutputFile::RemoveTemporary() {
  if (temp_.empty()) return;
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  unlink(temp_.c_str());
  s.paths.erase(temp_);
  temp_.clear();
}

void NoteWriteFailure(int code) {
  if (code == EPIPE) readerGone.store(true, std::memory_order_relaxed);
}

std::string WriteFailure() {
  const int code = errno;
  NoteWriteFailure(code);
  return ErrorText("cannot write", code);
}

bool OutputReaderGone() {
  return readerGone.load(std::memory_order_relaxed);
}

void RemoveRecordedOutputs() {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const std::string& path : s.paths) unlink(path.c_str());
  s.paths.clear();
}

void OutputsComplete() {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.paths.clear();
}

}  // namespace drk::media
