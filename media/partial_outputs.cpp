// SPDX-License-Identifier: BSD-2-Clause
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace drk::media {
namespace {

// The recorded outputs, each a folder's descriptor and a name in it. The signal thread removes
// them while holding the lock and exits the process without releasing it, so no file can be
// created, linked or renamed between the removal and the exit.
struct Outputs {
  std::mutex lock;
  std::set<std::pair<int, std::string>> paths;
  // The folders outputs are made in, by device and inode: each opened once and kept open for the
  // run, so that every name is made and removed in the folder that was checked, and swept once.
  std::map<std::pair<dev_t, ino_t>, int> folders;
  std::set<int> sweptFolders;  // of those, the ones swept of stale temporary files
  bool replaceExisting = false;
  std::function<std::string()> stopNote;
};

// Never destroyed: the signal thread may use it while the process exits.
Outputs*& Record() {
  static Outputs* outputs = new Outputs;
  return outputs;
}

Outputs& State() {
  return *Record();
}

constinit std::atomic<bool> readerGone{false};

// How often a fallback temporary file is created again when a sweeping run took it between its
// creation and its lock (that run removes it at once), a millisecond apart.
constexpr int kCreateAttempts = 50;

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
  for (const auto& [folder, name] : s.paths) unlinkat(folder, name.c_str(), 0);
  const std::string note = s.stopNote ? s.stopNote() : std::string();
  for (std::size_t at = 0; at < note.size();) {
    const ssize_t n = write(STDERR_FILENO, note.data() + at, note.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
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

// The fallback temporary name of `name` in its folder: ".name.partPID".
std::string TemporaryName(const std::string& name) {
  return "." + name + ".part" + std::to_string(static_cast<long>(getpid()));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Takes an open file description lock of `type` on the whole file `fd`: 0, or the errno. The lock
// goes with the last descriptor of the file's opening, so it is held exactly while the run that
// writes the file lives, and other PID namespaces and (on NFS) other hosts see it.
int LockWhole(int fd, short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
}

// Whether a lock failed because another holds one (rather than for want of locks).
bool Held(int code) {
  return code == EAGAIN || code == EACCES;
}

// Removes the fallback temporary file `name` of the folder `folder`, left by process `pid`, when
// no run is writing it: a regular file of this user that no process holds locked, whose PID is
// not that of a live process here (an older drkplay held no lock). Where the file system has no
// locks, the PID alone decides. The file is held locked while it is checked and removed, so that a
// run creating it meanwhile sees it taken and creates it again.
bool RemoveIfStale(int folder, const std::string& name, pid_t pid) {
  const bool own = pid == getpid();
  if (!own && (kill(pid, 0) == 0 || errno != ESRCH)) return false;
  struct stat seen {};
  if (fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      seen.st_uid != geteuid()) {
    return false;
  }
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  short type = F_WRLCK;
  int fd = openat(folder, name.c_str(), O_RDWR | kFlags);
  if (fd < 0 && errno == EACCES) {
    // A file without write permission takes a read lock, which a writer's lock excludes as well.
    type = F_RDLCK;
    fd = openat(folder, name.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && SameFile(opened, seen)) {
    const int locked = LockWhole(fd, type);
    struct stat now {};
    removed = (locked == 0 || (!Held(locked) && !own)) &&
              fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
              SameFile(now, opened) && unlinkat(folder, name.c_str(), 0) == 0;
  }
  close(fd);
  return removed;
}

// Removes the stale fallback temporary files of the folder `folder`; answers how many.
int SweepFolder(int folder) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t pid = PartialFileProcess(name);
    if (pid != 0 && RemoveIfStale(folder, name, pid)) ++removed;
  }
  closedir(dir);
  return removed;
}

// The descriptor of the folder `folder`, opened the first time it is named in this run and kept;
// -1 with errno when it cannot be opened.
int OpenFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  const auto [at, inserted] = s.folders.emplace(std::make_pair(status.st_dev, status.st_ino), fd);
  if (!inserted) close(fd);
  return at->second;
}

// Removes the stale fallback temporary files of the folder `folder` the first time it is asked in
// this run; answers how many.
int SweepFolderOnce(int folder) {
  {
    Outputs& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.sweptFolders.insert(folder).second) return 0;
  }
  return SweepFolder(folder);
}

// Links the open unnamed file `fd` as `name` of the folder `folder`: through /proc, or by the
// descriptor itself where /proc is not mounted (which needs the privilege to do so). A name that
// exists, a link included, is never replaced (EEXIST).
int LinkDescriptor(int fd, int folder, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return -1;
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

// Renames `from` to `to` in the folder `folder` unless `to` exists: 0, or the errno (EEXIST when
// it does). Where the file system cannot rename without replacing, a hard link does the same;
// where it has no hard links either (FAT), the name is checked just before the rename.
int RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    unlinkat(folder, from.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat existing {};
  if (fstatat(folder, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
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
  return dir + TemporaryName(name);
}

int RemoveStalePartialFiles(const std::string& path) {
  const int folder = OpenFolder(Split(path).first);
  return folder >= 0 ? SweepFolderOnce(folder) : 0;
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
  folder_ = -1;
  name_.clear();
  temp_.clear();
  direct_ = false;
  standardOutput_ = path == "-";
  int fd = -1;
  if (standardOutput_) {
    direct_ = true;
    fd = STDOUT_FILENO;
  } else {
    const auto [folder, name] = Split(path);
    folder_ = OpenFolder(folder);
    if (folder_ < 0 || name.empty()) {
      *error = ErrorText("cannot create", folder_ < 0 ? errno : EISDIR);
      folder_ = -1;
      return false;
    }
    name_ = name;
    struct stat entry {};
    struct stat target {};
    const bool exists = fstatat(folder_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    target = entry;
    if (exists && S_ISLNK(entry.st_mode) && fstatat(folder_, name_.c_str(), &target, 0) != 0) {
      target = entry;  // a link to nowhere is a name taken, replaced only when complete
    }
    if (exists && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))) {
      // A pipe's reader or a device takes the bytes as they come; nothing to replace.
      direct_ = true;
      fd = OpenDirect(entry, target, error);
    } else {
      SweepFolderOnce(folder_);
      fd = CreateTemporary(error);
    }
    if (fd < 0) return false;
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

int OutputFile::OpenDirect(const struct stat& entry, const struct stat& target,
                           std::string* error) {
  const bool link = S_ISLNK(entry.st_mode);
  struct stat folder {};
  if (link && fstat(folder_, &folder) != 0) {
    *error = ErrorText("cannot open", errno);
    return -1;
  }
  // As the kernel's protected_symlinks rule has it for sticky world-writable folders, and for any
  // folder others can write to: a link is followed only when it is the caller's own or the folder
  // owner's, not one another user may have planted.
  if (link && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && entry.st_uid != geteuid() &&
      entry.st_uid != folder.st_uid) {
    *error =
        "cannot open: it is a link of another user in a folder others can write to; not followed";
    return -1;
  }
  const int fd =
      openat(folder_, name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    *error = errno == ELOOP ? "cannot open: it became a link while it was opened; not written"
                            : ErrorText("cannot open", errno);
    return -1;
  }
  // What was opened must be the pipe or device that was seen: the name (or the link) may have been
  // turned to another file meanwhile. Opening without O_TRUNC changed nothing of that file.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !SameFile(opened, target) ||
      (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode))) {
    close(fd);
    *error = std::string("cannot open: ") +
             (S_ISREG(opened.st_mode) ? "a regular file" : "another file") +
             " took the place of the pipe or device while it was opened; not written";
    return -1;
  }
  return fd;
}

int OutputFile::CreateTemporary(std::string* error) {
  int fd = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // Locked as well: linked under the temporary name to replace a file, it is seen as live.
    LockWhole(fd, F_WRLCK);
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = ErrorText("cannot create", errno);
    return -1;
  }
  // No unnamed files here: a named temporary file, made new (never a name that exists, nor through
  // a link), locked while it is written and removed on a signal.
  const std::string temp = TemporaryName(name_);
  Outputs& s = State();
  int failure = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (attempt > 0) usleep(1000);
    {
      std::lock_guard<std::mutex> guard(s.lock);
      fd = openat(folder_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) s.paths.insert({folder_, temp});
    }
    if (fd < 0) {
      failure = errno;
      // A file of this run's name that no run holds is removed; anything else is left as it is.
      struct stat existing {};
      if (failure == EEXIST && !RemoveIfStale(folder_, temp, getpid()) &&
          fstatat(folder_, temp.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
          (!S_ISREG(existing.st_mode) || existing.st_uid != geteuid())) {
        break;  // not this user's file: another's, or a link
      }
      if (failure == EEXIST) continue;
      break;
    }
    const int locked = LockWhole(fd, F_WRLCK);
    struct stat opened {};
    struct stat now {};
    if (!Held(locked) && fstat(fd, &opened) == 0 &&
        fstatat(folder_, temp.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened)) {
      temp_ = temp;
      return fd;
    }
    // A sweeping run took the new file before its lock, and removes it.
    close(fd);
    fd = -1;
    failure = EEXIST;
    std::lock_guard<std::mutex> guard(s.lock);
    s.paths.erase({folder_, temp});
  }
  if (failure == EEXIST) {
    *error = "cannot create the temporary file " + TemporaryNameFor(path_) +
             ": another file or link has its name; it is left as it is";
  } else {
    *error = ErrorText("cannot create", failure);
  }
  return -1;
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
  bool temporaryTaken = false;  // the temporary name of a replacement has another file
  if (temp_.empty()) {
    // The unnamed file gets its name: directly where the name is free, which no other file can
    // take meanwhile; by a temporary name and a rename where it replaces a file.
    if (LinkDescriptor(fileno(stream), folder_, name_) != 0) {
      failure = errno;
      if (failure == EEXIST && s.replaceExisting) {
        // A file of that name is removed only when it is a stale one of this user's.
        const std::string temp = TemporaryName(name_);
        failure = LinkDescriptor(fileno(stream), folder_, temp) == 0 ? 0 : errno;
        if (failure == EEXIST && RemoveIfStale(folder_, temp, getpid())) {
          failure = LinkDescriptor(fileno(stream), folder_, temp) == 0 ? 0 : errno;
        }
        temporaryTaken = failure == EEXIST;
        if (failure == 0) {
          s.paths.insert({folder_, temp});
          if (renameat(folder_, temp.c_str(), folder_, name_.c_str()) != 0) {
            failure = errno;
            unlinkat(folder_, temp.c_str(), 0);
          }
          s.paths.erase({folder_, temp});
        }
      }
    }
  } else {
    failure = s.replaceExisting
                  ? (renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0 ? 0 : errno)
                  : RenameWithoutReplacing(folder_, temp_, name_);
    if (failure != 0) unlinkat(folder_, temp_.c_str(), 0);
    s.paths.erase({folder_, temp_});
    temp_.clear();
  }
  if (std::fclose(stream) != 0 && failure == 0) {
    failure = errno;
    unlinkat(folder_, name_.c_str(), 0);
  }
  if (temporaryTaken) {
    *error = "cannot put the finished file in place: the temporary name " +
             TemporaryNameFor(path_) + " has another file or link; it is left as it is";
    return false;
  }
  if (failure != 0) {
    *error = failure == EEXIST
                 ? "another file of this name appeared while it was written; it is kept"
                 : ErrorText("cannot put the finished file in place", failure);
    return false;
  }
  if (keepUntilDone) s.paths.insert({folder_, name_});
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
  unlinkat(folder_, temp_.c_str(), 0);
  s.paths.erase({folder_, temp_});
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
  for (const auto& [folder, name] : s.paths) unlinkat(folder, name.c_str(), 0);
  s.paths.clear();
}

void OutputsComplete() {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.paths.clear();
}

void ForgetParentAfterFork() {
  // The parent's record is left as it is: its lock may be held for good, and its folders and
  // names are the parent's to remove.
  Record() = new Outputs;
}

void SetStopNote(std::function<std::string()> note) {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.stopNote = std::move(note);
}

}  // namespace drk::media
