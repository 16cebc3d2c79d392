#include "media/partial_outputs.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace drk::media {
namespace {

// The recorded paths. The signal thread removes them while holding the lock and exits the process
// without releasing it, so no file can be created or renamed between the removal and the exit.
struct Outputs {
  std::mutex lock;
  std::set<std::string> paths;
};

// Never destroyed: the signal thread may use it while the process exits.
Outputs& State() {
  static Outputs* outputs = new Outputs;
  return *outputs;
}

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

}  // namespace

void RemoveOutputsOnSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForSignals).detach();
}

std::string TemporaryNameFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".part" + std::to_string(static_cast<long>(getpid()));
}

std::FILE* CreatePartialFile(const std::string& temp) {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file != nullptr) s.paths.insert(temp);
  return file;
}

void RemovePartialFile(const std::string& temp) {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::remove(temp.c_str());
  s.paths.erase(temp);
}

bool RenameInto(const std::string& from, const std::string& to, std::string* error,
                bool keepUntilDone) {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.paths.erase(from);
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *error = std::string("cannot rename the finished file into place: ") + std::strerror(errno);
    std::remove(from.c_str());
    return false;
  }
  if (keepUntilDone) s.paths.insert(to);
  return true;
}

void OutputsComplete() {
  Outputs& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.paths.clear();
}

}  // namespace drk::media
