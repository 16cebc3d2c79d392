// SPDX-License-Identifier: BSD-2-Clause
// The kernel checker's tools, in the manner of dav1d's checkasm: the walk over one entry's forms
// (each form once, at the lowest level that has it), seeded random inputs rich in the values where
// the arithmetic turns (0, 16, 127, 128, 235, 255 ...), sources whose last byte is the last byte
// before an inaccessible page, outputs with guard bytes on both sides, one comparison that names
// the routine, the level, the width and the first differing byte, and the closing report of the
// levels this processor could not run.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/level_tables.h"
#include "platform/testing.h"

namespace drk::kernel_check {

// The highest level checked: the detected one, unless DRKPLAY_CPU caps the process below it (which
// shows the report of the levels not run on any machine).
inline platform::CpuLevel CheckedLevel() {
  return platform::ActiveCpuLevel();
}

// The levels above C the checker runs, lowest first.
inline std::vector<platform::CpuLevel> VectorLevels() {
  std::vector<platform::CpuLevel> levels;
  for (std::uint32_t i = 1; i <= static_cast<std::uint32_t>(CheckedLevel()); ++i) {
    levels.push_back(static_cast<platform::CpuLevel>(i));
  }
  return levels;
}

// Unit counts for a row: 1 to 2 x 32 + 3 (twice the widest step and three more, so every step,
// tail length and step-plus-tail mix occurs), and a 1280-pixel row.
inline std::vector<std::uint32_t> RowCounts(std::uint32_t unitsOf1280) {
  std::vector<std::uint32_t> counts;
  for (std::uint32_t n = 1; n <= 2 * 32 + 3; ++n) counts.push_back(n);
  counts.push_back(unitsOf1280);
  return counts;
}

// Random bytes, one in four taken from the values where the codec's arithmetic turns.
inline void FillRandom(std::mt19937& random, std::uint8_t* p, std::size_t n) {
  static constexpr std::uint8_t kEdges[] = {0,   1,   15,  16,  17,  127, 128, 129,
                                            234, 235, 236, 253, 254, 255, 8,   247};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = random();
    p[i] = (r & 3) == 0 ? kEdges[(r >> 2) % sizeof kEdges] : static_cast<std::uint8_t>(r >> 8);
  }
}

// Bytes that end on the last byte before an inaccessible page.
class PageEndBytes {
 public:
  explicit PageEndBytes(std::size_t n) : n_(n), p_(platform::testing::AllocateGuarded(n)) {}
  // The same, filled by FillRandom from `random` once it is allocated.
  PageEndBytes(std::size_t n, std::mt19937& random) : PageEndBytes(n) {
    if (p_ != nullptr) FillRandom(random, p_, n_);
  }
  ~PageEndBytes() { platform::testing::FreeGuarded(p_, n_); }
  PageEndBytes(const PageEndBytes&) = delete;
  PageEndBytes& operator=(const PageEndBytes&) = delete;
  std::uint8_t* data() const { return p_; }
  bool ok() const { return p_ != nullptr; }

 private:
  std::size_t n_;
  std::uint8_t* p_;
};

// An output of `n` bytes with kGuard guard bytes before and after; two outputs made from the same
// random state start with the same bytes everywhere.
class GuardedOutput {
 public:
  static constexpr std::size_t kGuard = 64;
  GuardedOutput(std::size_t n, std::uint32_t seed) : bytes_(n + 2 * kGuard) {
    std::mt19937 random(seed);
    FillRandom(random, bytes_.data(), bytes_.size());
  }
  std::uint8_t* data() { return bytes_.data() + kGuard; }
  const std::vector<std::uint8_t>& all() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Empty when the outputs agree in every byte, guards included; otherwise where they first differ.
inline std::string FirstDifference(const GuardedOutput& expected, const GuardedOutput& actual) {
  const std::vector<std::uint8_t>& a = expected.all();
  const std::vector<std::uint8_t>& b = actual.all();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const auto offset = static_cast<long long>(i) - static_cast<long long>(GuardedOutput::kGuard);
    const long long size = static_cast<long long>(a.size() - 2 * GuardedOutput::kGuard);
    char text[160];
    std::snprintf(text, sizeof text, "first differing byte %lld%s: C 0x%02x, vector 0x%02x", offset,
                  offset < 0 ? " (guard before)" : (offset >= size ? " (guard after)" : ""), a[i],
                  b[i]);
    return text;
  }
  return {};
}

// The failure text: routine, level, width, then the difference.
inline std::string Describe(const char* routine, platform::CpuLevel level, const char* width,
                            std::uint32_t count, const std::string& difference) {
  return std::string(routine) + " at " + platform::CpuLevelName(level) + ", " + width + " " +
         std::to_string(count) + ": " + difference;
}

// One entry's walk: `check(reference, form, level)` runs the entry's cases for every vector form
// `at(level)` gives that is not the C form `at(kC)`, once, at the lowest level that has it (a
// level without its own form keeps the one below, which has run already). Stops at the first fatal
// failure; `*checked` counts the forms run.
template <typename At, typename Check>
void CheckEntry(At at, Check check, std::uint32_t* checked) {
  const auto reference = at(platform::CpuLevel::kC);
  for (platform::CpuLevel level : platform::LevelsWhereChanged(at)) {
    const auto form = at(level);
    if (level == platform::CpuLevel::kC || level > CheckedLevel() || form == reference) continue;
    check(reference, form, level);
    ++*checked;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Once per process, the levels the checker runs, then a line for each level above them saying it
// was not run and why: a level this processor or its operating system lacks is never passed
// silently. Every checker test also records the levels not run as a property of its result.
inline void ReportLevelsNotRun() {
  static const bool printed = [] {
    std::string run;
    for (platform::CpuLevel level : VectorLevels()) {
      run += std::string(" ") + platform::CpuLevelName(level);
    }
    std::printf("[  LEVELS  ] kernel forms checked at:%s\n", run.empty() ? " none" : run.c_str());
    for (std::uint32_t i = static_cast<std::uint32_t>(CheckedLevel()) + 1;
         i < platform::kCpuLevelCount; ++i) {
      const auto level = static_cast<platform::CpuLevel>(i);
      std::printf(
          "[  NOT RUN ] %s forms: %s\n", platform::CpuLevelName(level),
          level > platform::DetectedCpuLevel()
              ? "this processor or its operating system lacks the level"
              : "the environment (DRKPLAY_CPU, DRKPLAY_DISABLE_SIMD) caps the level below it");
    }
    return true;
  }();
  static_cast<void>(printed);
  for (std::uint32_t i = static_cast<std::uint32_t>(CheckedLevel()) + 1;
       i < platform::kCpuLevelCount; ++i) {
    const char* name = platform::CpuLevelName(static_cast<platform::CpuLevel>(i));
    ::testing::Test::RecordProperty(std::string("not_run_") + name, "level not run");
  }
}

// The end of a checker test: the levels not run are reported, and on x86 a processor at `needed`
// or above has vector forms, so some case must have run (an empty table would pass every
// comparison).
inline void ExpectSomeChecked(std::uint32_t checked,
                              platform::CpuLevel needed = platform::CpuLevel::kC) {
  ReportLevelsNotRun();
#if defined(__i386__) || defined(__x86_64__)
  if (CheckedLevel() >= needed) {
    EXPECT_GT(checked, 0u) << "no vector form was checked at " << platform::CpuLevelName(needed)
                           << " or above";
  }
#else
  static_cast<void>(checked);
  static_cast<void>(needed);
#endif
}

}  // namespace drk::kernel_check
