// The files drkplay is writing, so that none is left half-written: each output is written under a
// temporary name in its directory and renamed when complete, and SIGINT, SIGTERM or SIGHUP
// remove every partial output (and the PNG frames of an unfinished sequence) before the process
// exits with 128 + the signal's number (130, 143, 129).
#pragma once

#include <cstdio>
#include <string>

namespace drk::media {

// Blocks the three signals in every thread and starts the thread that waits for them. Call it
// first in main, before any other thread starts.
void RemoveOutputsOnSignals();

// A temporary name in the directory of `path`: "dir/.name.partPID".
std::string TemporaryNameFor(const std::string& path);

// Creates `temp` for writing ("wb") and records it as a partial output; nullptr with errno set
// when it cannot be created.
std::FILE* CreatePartialFile(const std::string& temp);
// Removes a partial output (already closed) and forgets it.
void RemovePartialFile(const std::string& temp);
// Renames the finished `from` to `to` and forgets `from`. With `keepUntilDone` the final name
// stays recorded, to be removed on a signal until OutputsComplete. False with a message when the
// rename fails (`from` is then removed).
bool RenameInto(const std::string& from, const std::string& to, std::string* error,
                bool keepUntilDone = false);
// The outputs are complete: a signal from now on removes nothing.
void OutputsComplete();

}  // namespace drk::media
