// The files a program is writing, so that none is left half-written. An output in a folder is
// written as an unnamed file of that folder (O_TMPFILE) and linked under its name only when
// complete, so that nothing of it remains even after SIGKILL or a crash; where the file system has
// no unnamed files it is written as "dir/.NAME.partPID" and renamed, and a later run removes such
// files of processes that no longer exist. Standard output, named pipes and character devices are
// written directly. SIGINT, SIGTERM or SIGHUP remove every partial output (and the finished PNG
// frames of an unfinished sequence) before the process exits with 128 + the signal's number (130,
// 143, 129).
#pragma once

#include <cstdio>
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
// output kinds, NAME ending in .y4m, .avi, .mkv, .nut, .mp4, .mov, .wav or .png) whose process no
// longer exists: regular files of this user only, each folder once per run. Answers how many were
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
  // is opened as it is; anything else becomes an unnamed file of the folder (or the fallback
  // temporary name, recorded for removal on a signal), after the folder's stale partial files are
  // removed. False with `error` ("cannot create: ...") when it cannot be opened.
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

  std::string path_;
  std::string temp_;  // the fallback temporary name, empty for an unnamed file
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

}  // namespace drk::media
