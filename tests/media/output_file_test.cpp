// SPDX-License-Identifier: BSD-2-Clause
// An output file appears under its name only whole, leaves nothing in its folder while it is
// written or when it is abandoned, and takes the place of a file that appeared meanwhile only
// when replacing was allowed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/partial_outputs.h"

namespace drk::media {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `text` into a new output at `path`; false when it cannot be opened or written.
bool Begin(OutputFile& out, const fs::path& path, const std::string& text) {
  std::string error;
  return out.Open(path.string(), &error) &&
         std::fwrite(text.data(), 1, text.size(), out.Stream()) == text.size();
}

TEST(OutputFile, AppearsWholeAndNeverOverAFileUnasked) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("drk_output_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "out.y4m";
  std::string error;
  {
    OutputFile abandoned;
    ASSERT_TRUE(Begin(abandoned, path, "lost"));
    EXPECT_TRUE(Listing(dir).empty()) << "a name is visible while writing";
  }
  EXPECT_TRUE(Listing(dir).empty()) << "an abandoned output is left";

  struct Case {
    bool replace;
    bool committed;
    const char* left;
  };
  for (const Case c : {Case{false, false, "theirs"}, Case{true, true, "ours"}}) {
    SetReplaceExisting(c.replace);
    OutputFile out;
    ASSERT_TRUE(Begin(out, path, "ours"));
    std::ofstream(path) << "theirs";  // another program takes the name meanwhile
    EXPECT_EQ(out.Commit(&error), c.committed) << error;
    EXPECT_EQ(Contents(path), c.left);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.y4m"});
    fs::remove(path);
  }
  SetReplaceExisting(false);
  fs::remove_all(dir);
}

// A process number that names no process: a child's, once it has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A fallback temporary file is stale only when no run holds it: a lock decides, not the process
// number alone (a run in another PID namespace has a number that names no process here, or
// this process's own), and a live process of that number here keeps it as well.
TEST(OutputFile, StaleTemporaryFilesByTheirLock) {
  const fs::path base = fs::path(::testing::TempDir()) / ("drk_stale_" + std::to_string(getpid()));
  fs::remove_all(base);
  const pid_t ended = EndedProcess();
  struct Case {
    const char* what;
    pid_t pid;
    bool locked;
    bool kept;
  };
  const Case cases[] = {
      {"an ended process's, unlocked", ended, false, false},
      {"an ended process's, locked by a live run", ended, true, true},
      {"this process's number, unlocked", getpid(), false, false},
      {"this process's number, locked by a live run", getpid(), true, true},
      {"a live process's, unlocked", getppid(), false, true},
  };
  int folder = 0;
  for (const Case& c : cases) {
    // A folder each: a folder is swept once per run.
    const fs::path dir = base / std::to_string(folder++);
    fs::create_directories(dir);
    const fs::path file = dir / (".out.y4m.part" + std::to_string(c.pid));
    std::ofstream(file) << "partial";
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (c.locked) {
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &whole), 0);
    }
    EXPECT_EQ(RemoveStalePartialFiles((dir / "new.y4m").string()), c.kept ? 0 : 1) << c.what;
    EXPECT_EQ(fs::exists(file), c.kept) << c.what;
    close(fd);
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace drk::media
