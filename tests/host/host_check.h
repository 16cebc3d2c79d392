// SPDX-License-Identifier: BSD-2-Clause
// The checks of the host test programs: each failed check prints one line, and Report prints the
// closing "N passed, N failed" line that run_host_test.sh looks for and gives the exit status.
#pragma once

#include <cstdio>

namespace drk::host {

inline int passed = 0;
inline int failed = 0;

inline void Check(bool ok, const char* what, long long got = 0, long long want = 0) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s (got %lld, want %lld)\n", what, got, want);
  }
}

inline void CheckEq(long long got, long long want, const char* what) {
  Check(got == want, what, got, want);
}

inline int Report() {
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace drk::host
