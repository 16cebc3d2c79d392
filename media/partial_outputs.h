// SPDX-License-Identifier: BSD-2-Clause
// The files a program is writing, so that none is left half-written and none is written through
// a link someone else planted. An output in a folder is written as an unnamed file of that folder
// (O_TMPFILE) and linked under its name only when complete, so that nothing of it remains even
// after SIGKILL or a crash; where the file system has no unnamed files it is written as
// "dir/.NAME.partPID", created new (O_EXCL, O_NOFOLLOW) and held under an open file description
// lock while it is written, and renamed; a later run removes such files that no run holds. Every
// name is created and renamed relative to the folder's descriptor, opened once per run. Standard
// output, named pipes and character devices are written directly, once what was opened is seen to
// be the pipe or device that was at the name. SIGINT, SIGTERM or SIGHUP remove every partial output
// (and the finished PNG frames of an unfinished sequence) before the process exits with 128 + the
// signal's number (130, 143, 129).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

namespace drk::media {

// Blocks the three signals in every thread and starts the thread that waits for them, and ignores
// SIGPIPE and SIGXFSZ (a closed pipe and the file size limit are then write errors, see
// OutputReaderGone). Call it first in main, before any other thread starts.
void RemoveOutputsOnSignals();

// Whether a finished output may replace a file that already has its name (set once the command
// has settled that it may: -y, or the user's answer). Off: an output finding its name taken when
// it is complete is not linked, and the run fails.
void SetReplaceExisting(bool replace);

// The fallback temporary name in the directory of `path`: "dir/.name.partPID".
std::string TemporaryNameFor(const std::string& path);

// Removes the fallback temporary files of the folder of `path` ("dir/.NAME.partPID" of drkplay's
// output kinds, NAME ending in .y4m, .avi, .mkv, .nut, .mp4, .mov, .wav or .png) that no run is
// writing: regular files of this user only, on which no process holds a lock (a run in another PID
// namespace or on another host holds one on its file), and whose PID is not that of a live process
// here (a run of an older drkplay held no lock). Each folder once per run. Answers how many were
// removed.
int RemoveStalePartialFiles(const std::string& path);

// Whether `path` is standard output ("-"), a named pipe or a socket: an output that cannot go
// back over what it has written (checked before opening, which waits for a pipe's reader).
bool IsPipe(const std::string& path);

// One output file being written.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // abandons an output that was not committed

  // Opens `path` for writing: "-" is standard output; an existing named pipe or character device
  // is opened as it is, or through a link to one, and written only when what was opened is that
  // pipe or device (a link in a folder others can write to is followed only when it is the
  // caller's or the folder owner's); anything else becomes an unnamed file of the folder (or the
  // fallback temporary name, recorded for removal on a signal), after the folder's stale partial
  // files are removed. False with `error` ("cannot create: ...", "cannot open: ...") when it cannot
  // be opened or is refused.
  bool Open(const std::string& path, std::string* error);
  // Open for a file completed by going back over it: a pipe, or a device that cannot seek, is
  // refused with "KIND file cannot be written to a pipe: WHY", `kind` naming the file ("an AVI")
  // and `why` the reason, before a pipe is opened (which would wait for its reader).
  bool OpenSeekable(const std::string& path, const std::string& kind, const std::string& why,
                    std::string* error);
  // The stdio stream over the file, "wb".
  std::FILE* Stream() const { return stream_; }
  // Written directly (standard output, a pipe or a device): nothing is linked or removed.
  bool Direct() const { return direct_; }
  // Whether the output can seek back (a regular file, or a device that seeks).
  bool Seekable() const { return seekable_; }

  // Flushes and closes the stream and puts the complete file under its name. With `keepUntilDone`
  // the name stays recorded, to be removed on a signal or by RemoveRecordedOutputs until
  // OutputsComplete. False with a message when the file cannot be completed (it is then removed).
  bool Commit(std::string* error, bool keepUntilDone = false);
  // Closes and removes the unfinished output (a direct output is only closed).
  void Abandon();

 private:
  // Removes the named temporary file, if there is one, and forgets it.
  void RemoveTemporary();
  // Opens the pipe or device at name_ (`entry` as lstat saw the name, `target` the file it names),
  // or refuses it; the descriptor or -1 with `error`.
  int OpenDirect(const struct stat& entry, const struct stat& target, std::string* error);
  // Creates the file being written: unnamed, or the fallback temporary name; the descriptor or -1
  // with `error`.
  int CreateTemporary(std::string* error);

  std::string path_;
  int folder_ = -1;   // the descriptor of path_'s folder, owned by the run's list of folders
  std::string name_;  // path_'s name in it
  std::string temp_;  // the fallback temporary name in folder_, empty for an unnamed file
  std::FILE* stream_ = nullptr;
  bool direct_ = false;
  bool seekable_ = false;
  bool standardOutput_ = false;
};

// The message of a failed write (errno), "cannot write: ..."; notes a reader that closed the pipe.
std::string WriteFailure();
// Whether a write found its pipe closed by the reader (EPIPE): the run then ends quietly.
bool OutputReaderGone();
// Notes errno `code` of a failed write (EPIPE: the reader is gone).
void NoteWriteFailure(int code);

// Removes the finished outputs still recorded (the PNG frames of a run that failed) and forgets
// them.
void RemoveRecordedOutputs();
// The outputs are complete: a signal from now on removes nothing.
void OutputsComplete();

// What a signal that stops the process says on standard error once it has removed the partial
// outputs (which files of a run over several are done): `note` is called then, on the signal's
// thread; none: nothing is said.
void SetStopNote(std::function<std::string()> note);

// In a process just forked from one with threads, before any other call here: starts the record
// of outputs afresh. A thread of the parent may have held the record's lock at the fork (the
// signal thread holds it from a stop to the exit), and in the child no thread would release it.
void ForgetParentAfterFork();

}  // namespace drk::media
