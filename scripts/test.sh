#!/usr/bin/env bash
# Runs the whole test suite: native, native under AddressSanitizer, and both Windows builds under
# Wine (unit tests against the real Win32 platform layer, and the host tests through Wine's video
# compression manager). Builds first when needed.
# Usage: scripts/test.sh [PRESET ...]   (default: all six; linux-fuzz replays each fuzz target's
# inputs and runs it a fixed number of times from a fixed seed, linux-tsan runs the thread soak,
# drkplay's threads and the GStreamer element's under ThreadSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux linux-asan linux-fuzz linux-tsan win32 win64)
scripts/setup.sh "${presets[@]}"
export WINEDEBUG=-all
status=0
for preset in "${presets[@]}"; do
  echo "== test $preset"
  ctest --preset "$preset" -j 2 || status=1
done
exit $status
