// An output file appears under its name only whole, leaves nothing in its folder while it is
// written or when it is abandoned, and takes the place of a file that appeared meanwhile only
// when replacing was allowed.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace drk::media
